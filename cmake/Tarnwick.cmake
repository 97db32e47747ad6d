# Helpers shared by every library folder.

set(TARNWICK_WARNINGS -Wall -Wextra)
if(TARNWICK_WERROR)
  list(APPEND TARNWICK_WARNINGS -Werror)
endif()

# Test-only code (test binaries, their helpers, fuzz replays): line tables
# without full debug info cut a test file's compile time by about a third; a
# Debug build keeps everything.
set(TARNWICK_TEST_OPTIONS ${TARNWICK_WARNINGS} $<$<NOT:$<CONFIG:Debug>>:-g1>)

# tarnwick_library(<target> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# One static library from every .cpp below the calling folder, tests/ excluded.
# Target and namespace share the name (e.g. pdf_syntax); includes are rooted at libs/.
function(tarnwick_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/libs)
  target_compile_options(${target} PRIVATE ${TARNWICK_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# tarnwick_tests(<library target> [DEPS <targets>...])
# One GoogleTest binary per library from tests/*.cpp, run by ctest as one test.
# The binary runs with the source tree as working directory and TARNWICK_CORPUS
# pointing at the shared corpus (absent in a plain clone: corpus tests skip).
# Its main (cmake/test_main.cpp) fails on any skip under CI=true and otherwise
# records skips under <build>/skipped-tests/ for `make test` to list.
function(tarnwick_tests target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(NOT TARGET tarnwick_test_main)
    add_library(tarnwick_test_main STATIC ${CMAKE_SOURCE_DIR}/cmake/test_main.cpp)
    target_compile_options(tarnwick_test_main PRIVATE ${TARNWICK_TEST_OPTIONS})
    target_link_libraries(tarnwick_test_main PUBLIC GTest::gtest)
  endif()
  add_executable(${target}_tests ${srcs})
  target_compile_options(${target}_tests PRIVATE ${TARNWICK_TEST_OPTIONS})
  target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_DEPS} test_support GTest::gtest
                        tarnwick_test_main)
  add_test(NAME ${target}_tests COMMAND ${target}_tests --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${target}_tests PROPERTIES
    ENVIRONMENT "TARNWICK_CORPUS=${CMAKE_SOURCE_DIR}/../shared/corpus;TARNWICK_SOURCE=${CMAKE_SOURCE_DIR};TARNWICK_SKIP_DIR=${CMAKE_BINARY_DIR}/skipped-tests")
endfunction()
