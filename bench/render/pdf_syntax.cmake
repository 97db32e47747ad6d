# Object layer benchmark (lexing, opening and resolving the corpus).
if(TARGET pdf_syntax)
  add_executable(bench_pdf_syntax ${CMAKE_CURRENT_LIST_DIR}/pdf_syntax_bench.cpp)
  target_link_libraries(bench_pdf_syntax PRIVATE pdf_syntax benchmark::benchmark)
endif()
