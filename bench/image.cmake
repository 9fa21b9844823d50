# Whole-disk image: compaction and decompaction of a full disk, each as a whole process, beside a
# plain copy of the disk image file.
add_executable(image_bench ${CMAKE_CURRENT_LIST_DIR}/image_bench.cpp)
target_link_libraries(image_bench PRIVATE kvr_shell kvr_test_drive)
set_target_properties(image_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
