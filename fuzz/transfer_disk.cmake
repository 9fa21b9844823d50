kvr_add_fuzzer(transfer_disk_fuzz ${CMAKE_CURRENT_LIST_DIR}/transfer_disk_fuzz.cpp
  LIBS kvr_shell kvr_test_drive)
