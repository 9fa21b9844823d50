# The test drive (request log, fault injection) for tests, benchmarks and fuzzers; it needs no
# test framework, so it is built also without the tests.
add_library(kvr_test_drive STATIC ${CMAKE_CURRENT_LIST_DIR}/test_drive.cpp)
target_include_directories(kvr_test_drive PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(kvr_test_drive PUBLIC kvr_pc)
