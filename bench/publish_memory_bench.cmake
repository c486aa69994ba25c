# A measuring program, run on its own (scripts/bench): the teacher's client publishing camera and microphone,
# beside the ffmpeg command line. It needs the road suites' scripted client, so it is built where the tests
# are built too (BUILD_TESTING and KV_BENCH on).
if(TARGET kv-scripted-client AND TARGET kelvora-services)
  add_executable(publish_memory ${CMAKE_CURRENT_LIST_DIR}/publish_memory.cpp)
  target_link_libraries(publish_memory PRIVATE kv_testsupport kv_testbusinesspeer kv_os kv_platform_live
                        benchmark::benchmark)
  add_dependencies(publish_memory kv-scripted-client kelvora-services)
  kv_tree_paths(publish_memory PRIVATE KV_SCRIPTED_CLIENT $<TARGET_FILE:kv-scripted-client>
                KV_SERVICES $<TARGET_FILE:kelvora-services>)
endif()
