find_package(spdlog REQUIRED)
add_executable(log_bench ${CMAKE_CURRENT_LIST_DIR}/log_bench.cpp)
target_link_libraries(log_bench PRIVATE kv_base benchmark::benchmark spdlog::spdlog Qt5::Core)
