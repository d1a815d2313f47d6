include(${CMAKE_CURRENT_LIST_DIR}/thread_safety.cmake)

# qn_subsystem(<target> [FLAT] [DEPS <targets and libraries>...] [TEST_DEPS <extra test libraries>...])
#
# One library per subsystem folder: every .cpp below the folder except *_test.cpp and main.cpp
# (with FLAT, only the folder's own files, not those of its sub-folders).
# The *_test.cpp files beside the code make one test executable, <target>_tests, whose cases
# CTest discovers one by one.
function(qn_subsystem name)
  cmake_parse_arguments(A "FLAT" "" "DEPS;TEST_DEPS" ${ARGN})
  if(A_FLAT)
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
  if(QUARN_BUILD_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${A_TEST_DEPS} qn_test_main)
    # The tests themselves are most of the build and run briefly: they compile without
    # optimisation (about 40% less compile time), while the code they test keeps the build's.
    target_compile_options(${name}_tests PRIVATE -O0)
    gtest_discover_tests(${name}_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()
