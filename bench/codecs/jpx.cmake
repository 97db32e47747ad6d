# The JPEG 2000 decoder as a command: bench_jpx_speed.sh times it against opj_decompress,
# jpx_compare.py compares its component planes with opj_decompress's.
if(TARGET tarnwick_jpeg2000)
  add_executable(jpx_tool ${CMAKE_CURRENT_LIST_DIR}/jpx_tool.cpp)
  target_link_libraries(jpx_tool PRIVATE tarnwick_jpeg2000 test_support)
endif()
