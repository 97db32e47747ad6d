# Inflate and content decoding of a file's page contents and forms, timed
# apart from everything else (content_decode_tool FILE [rounds]).
if(TARGET tarnwick_mardo)
  add_executable(content_decode_tool ${CMAKE_CURRENT_LIST_DIR}/content_decode_tool.cpp)
  target_link_libraries(content_decode_tool PRIVATE tarnwick_mardo)
endif()
