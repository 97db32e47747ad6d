# PDF function evaluation (pdf-interpret).
add_executable(bench_functions ${CMAKE_CURRENT_LIST_DIR}/functions_bench.cpp)
target_link_libraries(bench_functions PRIVATE pdf_interpret benchmark::benchmark benchmark::benchmark_main)
