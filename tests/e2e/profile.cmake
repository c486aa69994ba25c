# The own profile against kelvora-services as a child process, with the IM peer as the other client.
kv_add_test(test_profile_e2e LABEL e2e TIMEOUT 300 SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_profile_e2e.cpp
  LIBS kv_login kv_mainform kv_testimpeer kv_testbusinesspeer)
target_sources(test_profile_e2e PRIVATE ${PROJECT_SOURCE_DIR}/Resources/MainForm.qrc
                                        ${PROJECT_SOURCE_DIR}/Resources/LoginForm.qrc
                                        ${PROJECT_SOURCE_DIR}/Resources/OverallControl.qrc
                                        ${PROJECT_SOURCE_DIR}/Resources/PersonForm.qrc)
kv_tree_paths(test_profile_e2e PRIVATE KV_SERVICES $<TARGET_FILE:kelvora-services>)
add_dependencies(test_profile_e2e kelvora-services)
set_property(TEST test_profile_e2e APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
