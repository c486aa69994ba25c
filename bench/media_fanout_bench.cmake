# A measuring program, run on its own (scripts/bench): one teacher's stream fanned out to up to a thousand
# players over 1, 2 and 4 media nodes of kelvora-services. It logs its students in as their clients do
# (business session, live login), so it is built where the tests are built too (BUILD_TESTING and KV_BENCH on).
if(TARGET kelvora-services AND TARGET kv_testbusinesspeer)
  add_executable(media_fanout ${CMAKE_CURRENT_LIST_DIR}/media_fanout.cpp)
  target_link_libraries(media_fanout PRIVATE kv_testsupport kv_testbusinesspeer kv_platform_live PkgConfig::FFMPEG
                                             Threads::Threads)
  add_dependencies(media_fanout kelvora-services)
  kv_tree_paths(media_fanout PRIVATE KV_SERVICES $<TARGET_FILE:kelvora-services>
                KV_SEED ${CMAKE_SOURCE_DIR}/devservices/seed.json)
endif()
