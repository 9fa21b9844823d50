kvr_add_fuzzer(sap_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/sap_reader_fuzz.cpp LIBS kvr_media)
