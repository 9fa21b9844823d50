# Diskette service and THOMSON disk access: formatting and committing image files, loading a full
# catalogue, opening images.
add_executable(floppy_bench ${CMAKE_CURRENT_LIST_DIR}/floppy_bench.cpp)
target_link_libraries(floppy_bench PRIVATE kvr_shell kvr_test_drive)
set_target_properties(floppy_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
