# Content interpreter: pages of BENCH.txt run against a device that does nothing.
if(TARGET pdf_interpret)
  add_executable(bench_interpret ${CMAKE_CURRENT_LIST_DIR}/bench_interpret.cpp)
  target_link_libraries(bench_interpret PRIVATE pdf_interpret benchmark::benchmark)
  target_compile_definitions(bench_interpret PRIVATE
    TARNWICK_DEFAULT_CORPUS="${CMAKE_SOURCE_DIR}/../shared/corpus")
endif()
