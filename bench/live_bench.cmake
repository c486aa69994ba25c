add_executable(live_bench ${CMAKE_CURRENT_LIST_DIR}/live_bench.cpp)
target_link_libraries(live_bench PRIVATE kv_medialive PkgConfig::YUV benchmark::benchmark)
