kvr_add_fuzzer(transcode_tokenize_fuzz ${CMAKE_CURRENT_LIST_DIR}/transcode_tokenize_fuzz.cpp
  LIBS kvr_basic)
