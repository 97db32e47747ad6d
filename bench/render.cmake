# Page rendering: a one-page renderer the fidelity script compares with peer engines.
if(TARGET pdf_engine)
  add_executable(bench_render_page ${CMAKE_CURRENT_SOURCE_DIR}/bench_render_page.cpp)
  target_link_libraries(bench_render_page PRIVATE pdf_engine)
endif()
