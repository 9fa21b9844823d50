kvr_add_fuzzer(transcode_detokenize_fuzz ${CMAKE_CURRENT_LIST_DIR}/transcode_detokenize_fuzz.cpp
  LIBS kvr_basic)
