# Plain text of every page of the corpus benchmark set (BENCH.txt), single-threaded;
# bench_text.py times PyMuPDF's get_text() on the same pages for the ratio.
if(TARGET pdf_engine)
  add_executable(bench_text ${CMAKE_CURRENT_LIST_DIR}/bench_text.cpp)
  target_link_libraries(bench_text PRIVATE pdf_engine)
  target_compile_definitions(bench_text PRIVATE
    TARNWICK_DEFAULT_CORPUS="${CMAKE_SOURCE_DIR}/../shared/corpus")
endif()

# The page text tool of text_order.py and text_unicode_compare.py (not a bench_* executable).
if(TARGET pdf_engine)
  add_executable(text_pages ${CMAKE_CURRENT_LIST_DIR}/text_pages.cpp)
  target_link_libraries(text_pages PRIVATE pdf_engine)
endif()
