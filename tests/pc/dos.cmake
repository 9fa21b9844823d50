kvr_add_test(dos_tests
  dos_files_test.cpp
  dos_kill_test.cpp
  dos_names_test.cpp
  dos_dirs_test.cpp)
