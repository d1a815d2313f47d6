# The thread-safety check: the marks of platform/thread_safety.h (which lock guards what, which
# functions need the UI thread or a lock) checked by clang's -Wthread-safety as an error, over the
# program's own sources (the tests reach into guarded state freely and are not checked).
#
# Built with clang (scripts/build's choice), the product libraries compile with the analysis on,
# and the target qn_thread_safety, which scripts/test runs, has nothing left to do.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_custom_target(qn_thread_safety)
  function(qn_thread_safety_sources target)
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror=thread-safety)
  endfunction()
  return()
endif()

# Built with another compiler, clang parses every product source once more and builds nothing.
# Only sources that include the marks are parsed (cmake/thread_safety_check.sh), and a source is
# looked at again only when it or a header it includes changed.
find_program(QN_CLANG_CXX NAMES clang++ clang++-14)
if(QN_CLANG_CXX AND CMAKE_GENERATOR MATCHES "Ninja")
  add_custom_target(qn_thread_safety)
else()
  message(STATUS "Thread-safety check unavailable: it needs clang++ and the Ninja generator")
endif()

# qn_thread_safety_sources(<target> <sources>...): the target's sources, parsed with its own
# definitions and include folders.
function(qn_thread_safety_sources target)
  if(NOT TARGET qn_thread_safety)
    return()
  endif()
  set(options "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>")
  set(definitions "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  set(stamps)
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${source})
    set(stamp ${CMAKE_BINARY_DIR}/thread_safety/${name}.checked)
    add_custom_command(
      OUTPUT ${stamp}
      # The build's own options first; the script leaves only the thread-safety warnings on.
      COMMAND ${PROJECT_SOURCE_DIR}/cmake/thread_safety_check.sh ${stamp} ${stamp}.d
              ${QN_CLANG_CXX} ${options} -std=c++20
              "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
              "$<$<BOOL:${includes}>:-I$<JOIN:$<REMOVE_DUPLICATES:${includes}>,;-I>>"
              ${source}
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/thread_safety_check.sh
      DEPFILE ${stamp}.d
      COMMENT "Checking thread safety of ${name}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${target}_thread_safety DEPENDS ${stamps})
  add_dependencies(qn_thread_safety ${target}_thread_safety)
endfunction()
