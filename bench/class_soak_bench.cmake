# A measuring program, run on its own (bench/class_soak): a whole lesson with nine scripted clients. It needs
# the road suites' scripted client, Orvindo and the services, so it is built where the tests are built too
# (BUILD_TESTING and KV_BENCH on).
if(TARGET kv-scripted-client AND TARGET kelvora-services AND TARGET Orvindo)
  add_executable(class_soak ${CMAKE_CURRENT_LIST_DIR}/class_soak.cpp)
  target_link_libraries(class_soak PRIVATE kv_testsupport kv_testbusinesspeer kv_os kv_platform_live)
  add_dependencies(class_soak kv-scripted-client kelvora-services Orvindo)
  kv_tree_paths(class_soak PRIVATE KV_SCRIPTED_CLIENT $<TARGET_FILE:kv-scripted-client>
                KV_SERVICES $<TARGET_FILE:kelvora-services> KV_ORVINDO $<TARGET_FILE:Orvindo>
                KV_SEED ${CMAKE_SOURCE_DIR}/devservices/seed.json)
endif()
