# Flate: the FlateDecode filter against a bare zlib inflate of the same streams.
if(TARGET pdf_syntax)
  find_package(ZLIB REQUIRED)
  add_executable(bench_flate ${CMAKE_CURRENT_LIST_DIR}/bench_flate.cpp)
  target_link_libraries(bench_flate PRIVATE pdf_syntax benchmark::benchmark ZLIB::ZLIB)
  target_compile_definitions(bench_flate PRIVATE
    TARNWICK_DEFAULT_CORPUS="${CMAKE_SOURCE_DIR}/../shared/corpus")
endif()
