# The client's player alone for bench/watch_cost (run by that script; scripts/bench runs only *_bench).
add_executable(watch_cost_player ${CMAKE_CURRENT_LIST_DIR}/watch_cost_player.cpp)
target_link_libraries(watch_cost_player PRIVATE kv_platform_live kv_os PkgConfig::X11LIBS Threads::Threads)
