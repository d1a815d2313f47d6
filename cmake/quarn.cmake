include(${CMAKE_CURRENT_LIST_DIR}/thread_safety.cmake)

# qn_subsystem(<target> [FLAT] [FOLDERS <sub-folders>...] [DEPS <targets and libraries>...]
#              [TEST_DEPS <extra test libraries>...] [TEST_WORLDS <regex>] [TEST_MOUNTS <regex>])
#
# One library per subsystem folder: every .cpp below the folder except *_test.cpp and main.cpp
# (with FLAT, only the folder's own files, not those of its sub-folders, but for the FOLDERS named,
# whose own files belong to the same library and tests).
# The *_test.cpp files beside the code make one test executable, <target>_tests, whose cases
# CTest discovers one by one. What only tests use (fixtures, fakes, fuzz loops) lives in the
# folder's test_support/, never beside the product code: it builds <target>_test_support, which
# the tests link (a test_support/ with a CMakeLists.txt of its own defines that target itself).
# TEST_WORLDS: the tests whose names match run each in a world of its own; TEST_MOUNTS: those that
# mount file systems of their own (qn_test_executable).
function(qn_subsystem name)
  cmake_parse_arguments(A "FLAT" "TEST_WORLDS;TEST_MOUNTS" "FOLDERS;DEPS;TEST_DEPS" ${ARGN})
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
    set(worlds)
    if(A_TEST_WORLDS)
      set(worlds WORLDS ${A_TEST_WORLDS})
    endif()
    if(A_TEST_MOUNTS)
      list(APPEND worlds MOUNTS ${A_TEST_MOUNTS})
    endif()
    qn_test_executable(${name}_tests ${tests} LIBS ${name} ${A_TEST_DEPS} ${worlds})
  endif()
endfunction()

# The tests that bind the streaming host's fixed ports run each in a world of its own
# (testing/test_world.sh): a network namespace, an X server and a sound server of its own, so they
# run side by side. They are the longest of the run: CTest starts the costliest tests first, and
# with no times of an earlier run (a fresh clone) it would start them in the order they were found,
# to run at the end on an otherwise idle machine. Marked costly, they start first. Each keeps two
# cores busy (the host's capture and encoding, the X server, the guests it plays to): CTest counts
# two of the jobs it was given for each. They carry the label "world" (./scripts/test -L world).
set(qn_test_world ${PROJECT_SOURCE_DIR}/testing/test_world.sh)
set(qn_test_world_cost 100)
set(qn_test_world_processors 2)

# qn_test_executable(<target> <sources>... LIBS <libraries>... [WORLDS <regex>] [MOUNTS <regex>]
#                    [PROPERTIES <test properties>...])
#
# A test executable linked with the test main, whose cases CTest discovers one by one (each with
# the test properties given, and a time-out of 300 s unless they name one). WORLDS: each case whose
# name (Suite.Name) matches the expression runs in a world of its own ("." for every case). MOUNTS:
# each case whose name matches mounts file systems of its own (a small disk, a folder that answers
# slowly), which an ordinary user may do only in a user namespace: the world's script runs it in one
# of its own, with a mount namespace and nothing else of a world.
function(qn_test_executable name)
  cmake_parse_arguments(A "" "WORLDS;MOUNTS" "LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} qn_test_main)
  # The tests are most of the build and run briefly: they compile without optimisation (about 40%
  # less compile time), while the code they test keeps the build's.
  target_compile_options(${name} PRIVATE -O0)
  # The headers every test reads, from one precompiled header made with the same options
  # (testing/CMakeLists.txt). -pthread for all, as the compiler wants it the same for both: the
  # system's thread library gives it to some only.
  target_compile_options(${name} PRIVATE -pthread)
  target_precompile_headers(${name} REUSE_FROM qn_test_pch)
  # Editors take each of its sources' own command from the compile-alone check's entries, not the
  # unit's, which names this header.
  set_target_properties(${name} PROPERTIES EXPORT_COMPILE_COMMANDS OFF)
  if(A_WORLDS OR A_MOUNTS)
    # The world's script starts each case of the program (and lists them as they are).
    set(emulator ${qn_test_world})
    if(A_WORLDS)
      list(APPEND emulator --matching ${A_WORLDS})
    endif()
    if(A_MOUNTS)
      list(APPEND emulator --mounting ${A_MOUNTS})
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${A_PROPERTIES})
  if(A_WORLDS)
    qn_test_properties(${name} "${A_WORLDS}" COST ${qn_test_world_cost} PROCESSORS ${qn_test_world_processors}
      LABELS world)
  endif()
endfunction()

# qn_test_properties(<test target> <regex> <test properties>...)
#
# Sets the properties of the discovered tests of <test target> whose names match, once CTest has
# listed them (later calls replace what earlier ones set).
function(qn_test_properties target regex)
  if(NOT TARGET ${target})
    return()
  endif()
  string(MD5 key "${regex};${ARGN}")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties_${key}.cmake)
  file(WRITE ${script}
    "foreach(t IN LISTS ${target}_TESTS)\n"
    "  if(t MATCHES \"${regex}\")\n"
    "    set_tests_properties(\${t} PROPERTIES ${ARGN})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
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
