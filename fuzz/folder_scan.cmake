kvr_add_fuzzer(folder_scan_fuzz ${CMAKE_CURRENT_LIST_DIR}/folder_scan_fuzz.cpp
  LIBS kvr_pcfiles kvr_volume)
