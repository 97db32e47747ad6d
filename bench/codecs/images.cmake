# Image filter adapters: JPEG through the adapter against the JPEG library alone.
find_package(JPEG QUIET)
if(TARGET pdf_syntax AND JPEG_FOUND)
  add_executable(bench_images ${CMAKE_CURRENT_LIST_DIR}/bench_images.cpp)
  target_link_libraries(bench_images PRIVATE pdf_syntax JPEG::JPEG benchmark::benchmark)
endif()
