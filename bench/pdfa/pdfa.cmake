# The PDF/A validator as a command (pdfa_validate), run over the PDF/A test
# files and the corpus by bench_pdfa.py.
if(TARGET pdf_compliance)
  add_executable(pdfa_validate ${CMAKE_CURRENT_LIST_DIR}/pdfa_validate.cpp)
  target_compile_options(pdfa_validate PRIVATE ${TARNWICK_WARNINGS})
  target_link_libraries(pdfa_validate PRIVATE pdf_compliance)
endif()
