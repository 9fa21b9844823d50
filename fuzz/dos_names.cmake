kvr_add_fuzzer(dos_names_fuzz ${CMAKE_CURRENT_LIST_DIR}/dos_names_fuzz.cpp LIBS kvr_pc)
kvr_add_fuzzer(dos_confine_fuzz ${CMAKE_CURRENT_LIST_DIR}/dos_confine_fuzz.cpp LIBS kvr_pc)
