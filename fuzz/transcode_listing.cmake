kvr_add_fuzzer(transcode_listing_fuzz ${CMAKE_CURRENT_LIST_DIR}/transcode_listing_fuzz.cpp
  LIBS kvr_transcode kvr_volume)
