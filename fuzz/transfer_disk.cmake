kvr_add_fuzzer(transfer_disk_fuzz ${CMAKE_CURRENT_LIST_DIR}/transfer_disk_fuzz.cpp
  LIBS kvr_shell kvr_test_drive)
# Coverage feedback from the code under test, not only from the target.
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/transfer/to_write.cpp
  ${PROJECT_SOURCE_DIR}/src/transfer/to_pc.cpp
  DIRECTORY ${PROJECT_SOURCE_DIR}/src/transfer
  PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/volume/catalogue.cpp
  ${PROJECT_SOURCE_DIR}/src/volume/layout.cpp
  ${PROJECT_SOURCE_DIR}/src/volume/write.cpp
  DIRECTORY ${PROJECT_SOURCE_DIR}/src/volume
  PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
