kvr_add_fuzzer(launcher_fuzz ${CMAKE_CURRENT_LIST_DIR}/launcher_fuzz.cpp LIBS kvr_shell)
