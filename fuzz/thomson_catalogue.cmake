kvr_add_fuzzer(thomson_catalogue_fuzz ${CMAKE_CURRENT_LIST_DIR}/thomson_catalogue_fuzz.cpp
  LIBS kvr_volume kvr_test_drive)
