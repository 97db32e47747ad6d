# CFF outlines against FreeType (pdf-font).
pkg_check_modules(BENCH_CFF_FREETYPE QUIET IMPORTED_TARGET freetype2)
if(BENCH_CFF_FREETYPE_FOUND)
  add_executable(bench_cff_outlines ${CMAKE_CURRENT_LIST_DIR}/cff_outline_bench.cpp)
  target_link_libraries(bench_cff_outlines PRIVATE pdf_font test_support PkgConfig::BENCH_CFF_FREETYPE
                        benchmark::benchmark)
endif()
