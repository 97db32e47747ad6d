# Content tokenizer: typed operators over the decoded page content of the corpus.
if(TARGET pdf_syntax)
  add_executable(bench_content ${CMAKE_CURRENT_LIST_DIR}/bench_content.cpp)
  target_link_libraries(bench_content PRIVATE pdf_syntax benchmark::benchmark)
  target_compile_definitions(bench_content PRIVATE
    TARNWICK_DEFAULT_CORPUS="${CMAKE_SOURCE_DIR}/../shared/corpus")
endif()
