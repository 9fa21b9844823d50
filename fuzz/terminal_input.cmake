kvr_add_fuzzer(terminal_input_fuzz ${CMAKE_CURRENT_LIST_DIR}/terminal_input_fuzz.cpp
  LIBS kvr_terminal kvr_console)
