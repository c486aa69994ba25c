add_executable(publish_bench ${CMAKE_CURRENT_LIST_DIR}/publish_bench.cpp)
target_link_libraries(publish_bench PRIVATE kv_platform_live PkgConfig::FFMPEG benchmark::benchmark)
# The loopback port helpers are header only.
target_include_directories(publish_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
