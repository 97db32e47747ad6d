# Decoded image planes of every image XObject of a PDF, for image_compare.py.
if(TARGET pdf_interpret)
  add_executable(image_dump ${CMAKE_CURRENT_LIST_DIR}/image_dump.cpp)
  target_link_libraries(image_dump PRIVATE pdf_interpret)
endif()
