# The test drive (request log, fault injection) for tests, benchmarks and fuzzers; it needs no
# test framework, so it is built also without the tests.
add_library(kvr_test_drive STATIC ${CMAKE_CURRENT_LIST_DIR}/test_drive.cpp)
target_include_directories(kvr_test_drive PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(kvr_test_drive PUBLIC kvr_pc)

# A file system in memory behind the system-call seam, for the fuzz targets that write whole
# files and the tests that check it against the host's.
add_library(kvr_memory_syscalls STATIC ${CMAKE_CURRENT_LIST_DIR}/memory_syscalls.cpp)
target_include_directories(kvr_memory_syscalls PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(kvr_memory_syscalls PUBLIC kvr_host)
