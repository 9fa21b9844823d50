kvr_add_fuzzer(sap_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/sap_reader_fuzz.cpp LIBS kvr_platform)
# Coverage feedback from the code under test, not only from the target; whole images are
# large, so that code is optimised even in a debug build.
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/platform/floppy_image.cpp
  DIRECTORY ${PROJECT_SOURCE_DIR}/src/platform
  PROPERTIES COMPILE_OPTIONS "-fsanitize=fuzzer-no-link;-O1")
