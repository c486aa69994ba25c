add_executable(publish_bench ${CMAKE_CURRENT_LIST_DIR}/publish_bench.cpp)
target_link_libraries(publish_bench PRIVATE kv_platform_live PkgConfig::FFMPEG benchmark::benchmark)
