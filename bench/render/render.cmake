# Page rendering: the page renderer that render_fidelity.py compares with peer
# engines (not a bench_* executable: run.py does not run it on its own).
if(TARGET pdf_engine)
  add_executable(render_page_ppm ${CMAKE_CURRENT_LIST_DIR}/render_page_ppm.cpp)
  target_link_libraries(render_page_ppm PRIVATE pdf_engine)
endif()
