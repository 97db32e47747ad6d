# Editable model: load + save of the benchmark files, and the command-line tool
# the corpus round-trip script and the peer comparison (bench_mardo.py) drive.
if(TARGET tarnwick_mardo)
  find_package(TBB REQUIRED)
  add_executable(mardo_tool ${CMAKE_CURRENT_LIST_DIR}/mardo_tool.cpp)
  target_link_libraries(mardo_tool PRIVATE tarnwick_mardo TBB::tbb test_support)
endif()
