# A measuring program, run on its own (scripts/bench): it needs the road suites' scripted client, so it is
# built where the tests are built too (BUILD_TESTING and KV_BENCH on).
if(TARGET kv-scripted-client AND TARGET kelvora-services)
  add_executable(road_latency ${CMAKE_CURRENT_LIST_DIR}/road_latency.cpp)
  target_link_libraries(road_latency PRIVATE kv_testsupport kv_testbusinesspeer kv_os kv_platform_live
                        PkgConfig::X11LIBS)
  add_dependencies(road_latency kv-scripted-client kelvora-services)
  kv_tree_paths(road_latency PRIVATE KV_SCRIPTED_CLIENT $<TARGET_FILE:kv-scripted-client>
                KV_SERVICES $<TARGET_FILE:kelvora-services>)
endif()
