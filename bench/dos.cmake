# The PC file selector over a large host folder: time per page and peak memory.
add_executable(dos_bench ${CMAKE_CURRENT_LIST_DIR}/dos_bench.cpp)
target_link_libraries(dos_bench PRIVATE kvr_pcfiles kvr_volume)
