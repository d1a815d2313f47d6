include(${CMAKE_CURRENT_LIST_DIR}/thread_safety.cmake)

# qn_subsystem(<target> [FLAT] [FOLDERS <sub-folders>...] [DEPS <targets and libraries>...]
#              [TEST_DEPS <extra test libraries>...])
#
# One library per subsystem folder: every .cpp below the folder except *_test.cpp and main.cpp
# (with FLAT, only the folder's own files, not those of its sub-folders, but for the FOLDERS named,
# whose own files belong to the same library and tests).
# The *_test.cpp files beside the code make one test executable, <target>_tests, whose cases
# CTest discovers one by one. What only tests use (fixtures, fakes, fuzz loops) lives in the
# folder's test_support/, never beside the product code: it builds <target>_test_support, which
# the tests link (a test_support/ with a CMakeLists.txt of its own defines that target itself).
function(qn_subsystem name)
  cmake_parse_arguments(A "FLAT" "" "FOLDERS;DEPS;TEST_DEPS" ${ARGN})
  if(A_FLAT)
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(folder ${A_FOLDERS})
      file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
      list(APPEND all ${more})
    endforeach()
  else()
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER all EXCLUDE REGEX "/test_support/")
  endif()
  set(srcs ${all})
  set(tests ${all})
  list(FILTER srcs EXCLUDE REGEX "(_test\\.cpp|/main\\.cpp)$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    qn_thread_safety_sources(${name} ${srcs})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
  set(support_dir ${CMAKE_CURRENT_SOURCE_DIR}/test_support)
  if(QUARN_BUILD_TESTS AND IS_DIRECTORY ${support_dir} AND NOT EXISTS ${support_dir}/CMakeLists.txt)
    file(GLOB support CONFIGURE_DEPENDS ${support_dir}/*.cpp)
    if(support)
      add_library(${name}_test_support STATIC ${support})
      target_link_libraries(${name}_test_support PUBLIC ${name} qn_test_support)
    else()
      add_library(${name}_test_support INTERFACE)
      target_link_libraries(${name}_test_support INTERFACE ${name})
    endif()
    list(APPEND A_TEST_DEPS ${name}_test_support)
  endif()
  if(QUARN_BUILD_TESTS AND tests)
    qn_test_executable(${name}_tests ${tests} LIBS ${name} ${A_TEST_DEPS})
  endif()
endfunction()

# The tests that take turns on the streaming ports (below) run one at a time, and together they are
# a good part of the whole run. CTest starts the costliest tests first; with no times of an earlier
# run (a fresh clone), it would start them in the order they were found, and they would run one
# after another at the end on an otherwise idle machine. Marked costly, they start first and their
# turns overlap the rest of the run.
set(qn_streaming_ports_cost 100)

# qn_test_executable(<target> <sources>... LIBS <libraries>... [PROPERTIES <test properties>...])
#
# A test executable linked with the test main, whose cases CTest discovers one by one (each with
# the test properties given, and a time-out of 300 s unless they name one).
function(qn_test_executable name)
  cmake_parse_arguments(A "" "" "LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} qn_test_main)
  # The tests are most of the build and run briefly: they compile without optimisation (about 40%
  # less compile time), while the code they test keeps the build's.
  target_compile_options(${name} PRIVATE -O0)
  set(properties ${A_PROPERTIES})
  if("streaming_ports" IN_LIST properties)
    list(APPEND properties COST ${qn_streaming_ports_cost})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${properties})
endfunction()

# qn_streaming_ports_lock(<test target>)
#
# The tests of <test target> whose suite name begins with "StreamingPorts" bind the streaming host's
# fixed ports: they take the CTest resource lock "streaming_ports" that every such test takes, so
# they run in turns. With MATCHING, the tests whose names match the expression take it instead.
function(qn_streaming_ports_lock target)
  cmake_parse_arguments(A "" "MATCHING" "" ${ARGN})
  if(NOT A_MATCHING)
    set(A_MATCHING "^StreamingPorts")
  endif()
  if(NOT TARGET ${target})
    return()
  endif()
  set(lock_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_streaming_ports_lock.cmake)
  file(WRITE ${lock_script}
    "foreach(t IN LISTS ${target}_TESTS)\n"
    "  if(t MATCHES \"${A_MATCHING}\")\n"
    "    set_tests_properties(\${t} PROPERTIES RESOURCE_LOCK streaming_ports COST ${qn_streaming_ports_cost})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lock_script})
endfunction()

# qn_fuzz_executable(<target>)
#
# A random-input run: the target and the code it builds from source get the address and
# undefined-behaviour sanitizers, which stop the run on the first fault. It compiles at -O1 with
# line tables only, which keeps file:line in the sanitizers' reports and takes half the compile
# time of the build's -O2 -g; the runs are bounded by time, not by a number of inputs.
function(qn_fuzz_executable name)
  set(flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(${name} PRIVATE ${flags} -O1 -g1)
  target_link_options(${name} PRIVATE ${flags})
endfunction()
