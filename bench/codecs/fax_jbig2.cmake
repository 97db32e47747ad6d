# Fax and JBIG2 decoders: a 300-dpi A4 text page as Group 4 and Group 3 (1-D, 2-D) against
# libtiff and as a JBIG2 generic region against jbig2dec's library, in one run.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(BENCH_TIFF QUIET IMPORTED_TARGET libtiff-4)
endif()
find_library(BENCH_JBIG2DEC jbig2dec)
find_path(BENCH_JBIG2DEC_INCLUDE jbig2.h)
if(TARGET pdf_syntax AND BENCH_TIFF_FOUND AND BENCH_JBIG2DEC AND BENCH_JBIG2DEC_INCLUDE)
  add_executable(bench_fax_jbig2 ${CMAKE_CURRENT_LIST_DIR}/bench_fax_jbig2.cpp)
  target_include_directories(bench_fax_jbig2 PRIVATE ${BENCH_JBIG2DEC_INCLUDE})
  target_compile_definitions(bench_fax_jbig2 PRIVATE
    TARNWICK_CODECS="${CMAKE_SOURCE_DIR}/../shared/codecs")
  target_link_libraries(bench_fax_jbig2 PRIVATE pdf_syntax tarnwick_ccitt tarnwick_jbig2 test_support
                        PkgConfig::BENCH_TIFF ${BENCH_JBIG2DEC} benchmark::benchmark)
endif()
