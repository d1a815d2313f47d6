# The compile-alone check: every C++ source of every target compiled on its own, as an editor or
# a build without the unity unit compiles it, so that a source that builds only inside its target's
# unit (a header it uses but never includes) is found. Each target <t> gets <t>_alone, an object
# library of the same sources and options outside the unity build and outside `all`; the target
# qn_compile_alone, which scripts/test builds, builds them all. A source is only parsed
# (cmake/compile_alone.sh), with the standard library and the third-party headers (GoogleTest,
# nlohmann/json, Dear ImGui) read from one precompiled header, so the project's own includes are
# still checked; the build tool checks again only the sources that changed or whose headers did.
# compile_commands.json gets one entry per source from these targets, for editors: the launcher,
# not the target, adds the precompiled header, so an entry holds only the source's own options
# (the header is built at -O0 for the check, and an editor reading it with the entry's -O2 would
# refuse it and report an error in a source that has none).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_GENERATOR MATCHES "Ninja")
  message(STATUS "Compile-alone check unavailable: it needs clang and the Ninja generator")
  return()
endif()

find_package(nlohmann_json REQUIRED)
pkg_check_modules(QN_ALONE_IMGUI REQUIRED IMPORTED_TARGET imgui)

add_custom_target(qn_compile_alone)

set(QN_ALONE_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/compile_alone.sh)
# Where CMake's Ninja generator writes the target's precompiled header.
set(QN_ALONE_PCH_HEADER ${CMAKE_BINARY_DIR}/CMakeFiles/qn_compile_alone_pch.dir/cmake_pch.hxx)
set(QN_ALONE_PCH_SOURCE ${CMAKE_BINARY_DIR}/compile_alone/pch.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/compile_alone)
file(CONFIGURE OUTPUT ${QN_ALONE_PCH_SOURCE} CONTENT "// The precompiled header's own source.\n")
add_library(qn_compile_alone_pch OBJECT EXCLUDE_FROM_ALL ${QN_ALONE_PCH_SOURCE})
target_link_libraries(qn_compile_alone_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json
  PkgConfig::QN_ALONE_IMGUI Threads::Threads)
# The header's own source is no file of the project's: editors get no entry for it.
set_target_properties(qn_compile_alone_pch PROPERTIES UNITY_BUILD OFF CXX_COMPILER_LAUNCHER ${QN_ALONE_LAUNCHER}
  EXPORT_COMPILE_COMMANDS OFF)
target_precompile_headers(qn_compile_alone_pch PRIVATE
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <optional> <set>
  <sstream> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <imgui.h>)

# The header itself, made before any source is read with it: Ninja orders the sources of a target
# that depends on a library only after that library's own order-only steps, not after what it
# builds, so in a fresh build they were read before the header existed (and failed to).
add_custom_target(qn_compile_alone_header DEPENDS ${QN_ALONE_PCH_HEADER}.pch)
add_dependencies(qn_compile_alone_header qn_compile_alone_pch)

# qn_compile_alone_targets(): the check for every target made so far below the source folder.
function(qn_compile_alone_targets)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
         OR target MATCHES "^qn_compile_alone")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      set(own)
      foreach(source ${sources})
        if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR source MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE inside)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} NORMALIZE generated)
        if(inside AND NOT generated)
          list(APPEND own ${path})
        endif()
      endforeach()
      if(NOT own)
        continue()
      endif()
      set(alone ${target}_alone)
      add_library(${alone} OBJECT EXCLUDE_FROM_ALL ${own})
      set_target_properties(${alone} PROPERTIES UNITY_BUILD OFF
        CXX_COMPILER_LAUNCHER "${QN_ALONE_LAUNCHER};--pch;${QN_ALONE_PCH_HEADER}")
      target_include_directories(${alone} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
      target_compile_definitions(${alone} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
      target_compile_options(${alone} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
      add_dependencies(${alone} qn_compile_alone_header)
      add_dependencies(qn_compile_alone ${alone})
    endforeach()
  endwhile()
endfunction()
qn_compile_alone_targets()
target_compile_definitions(qn_layering_tests PRIVATE QUARN_COMPILE_COMMANDS="${CMAKE_BINARY_DIR}/compile_commands.json")
