kvr_add_fuzzer(image_commit_fuzz ${CMAKE_CURRENT_LIST_DIR}/image_commit_fuzz.cpp
  LIBS kvr_volume kvr_pc kvr_memory_syscalls)
