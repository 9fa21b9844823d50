kvr_add_fuzzer(decompact_fuzz ${CMAKE_CURRENT_LIST_DIR}/decompact_fuzz.cpp
  LIBS kvr_image kvr_test_drive)
