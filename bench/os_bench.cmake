add_executable(os_bench ${CMAKE_CURRENT_LIST_DIR}/os_bench.cpp)
target_link_libraries(os_bench PRIVATE kv_os benchmark::benchmark)
