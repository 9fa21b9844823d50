# Whole-image commit against write-through: a format and a full-disk copy on a .fd image.
add_executable(commit_bench ${CMAKE_CURRENT_LIST_DIR}/commit_bench.cpp)
target_link_libraries(commit_bench PRIVATE kvr_shell)
set_target_properties(commit_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
