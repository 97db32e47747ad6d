# JPEG 2000 decoder: comparison and timing against opj_decompress (bench/jpx_compare.py).
if(TARGET tarnwick_jpeg2000)
  add_executable(bench_jpx ${CMAKE_CURRENT_SOURCE_DIR}/bench_jpx.cpp)
  target_link_libraries(bench_jpx PRIVATE tarnwick_jpeg2000 test_support)
endif()
