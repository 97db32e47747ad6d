# The positioned-text decoder over whole files (redact_extract_compare.py,
# bench_redact_extract.py); not a bench_* executable itself.
if(TARGET pdf_redact)
  add_executable(redact_extract_tool ${CMAKE_CURRENT_LIST_DIR}/redact_extract_tool.cpp)
  target_link_libraries(redact_extract_tool PRIVATE pdf_redact pdf_font)
endif()
# Area redaction from the command line (redact_areas.py).
if(TARGET pdf_redact)
  add_executable(redact_tool ${CMAKE_CURRENT_LIST_DIR}/redact_tool.cpp)
  target_link_libraries(redact_tool PRIVATE pdf_redact pdf_manip)
endif()
