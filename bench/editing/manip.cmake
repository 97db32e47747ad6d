# Content editor and text runs: the command-line tool the corpus sweeps
# (manip_roundtrip.py, manip_runs.py) and the peer comparison (bench_manip.py) drive.
if(TARGET pdf_manip)
  add_executable(manip_tool ${CMAKE_CURRENT_LIST_DIR}/manip_tool.cpp)
  target_link_libraries(manip_tool PRIVATE pdf_manip test_support)
endif()
