# Colour conversion of 8-bit ICC image rows (pdf-interpret) against lcms2 called directly.
pkg_check_modules(BENCH_LCMS2 QUIET IMPORTED_TARGET lcms2)
if(BENCH_LCMS2_FOUND)
  add_executable(bench_color ${CMAKE_CURRENT_LIST_DIR}/color_bench.cpp)
  target_link_libraries(bench_color PRIVATE pdf_interpret PkgConfig::BENCH_LCMS2
                        benchmark::benchmark benchmark::benchmark_main)
endif()
