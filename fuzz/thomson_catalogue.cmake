kvr_add_fuzzer(thomson_catalogue_fuzz ${CMAKE_CURRENT_LIST_DIR}/thomson_catalogue_fuzz.cpp
  LIBS kvr_volume kvr_test_drive)
# Coverage feedback from the code under test, not only from the target.
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/volume/catalogue.cpp
  ${PROJECT_SOURCE_DIR}/src/volume/floppy_access.cpp
  ${PROJECT_SOURCE_DIR}/src/volume/layout.cpp
  DIRECTORY ${PROJECT_SOURCE_DIR}/src/volume
  PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
