kvr_add_fuzzer(system_track_fuzz ${CMAKE_CURRENT_LIST_DIR}/system_track_fuzz.cpp LIBS kvr_volume)
