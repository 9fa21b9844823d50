kvr_add_fuzzer(image_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/image_reader_fuzz.cpp LIBS kvr_volume)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/volume/image_file.cpp
  DIRECTORY ${PROJECT_SOURCE_DIR}/src/volume
  PROPERTIES COMPILE_OPTIONS "-fsanitize=fuzzer-no-link")
