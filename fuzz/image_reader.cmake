kvr_add_fuzzer(image_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/image_reader_fuzz.cpp LIBS kvr_volume)
