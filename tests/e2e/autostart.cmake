# The autostart entry started as a desktop session starts it, against kelvora-services.
kv_add_test(test_autostart_e2e LABEL e2e TIMEOUT 300 SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_autostart_e2e.cpp
  LIBS kv_os)
kv_tree_paths(test_autostart_e2e PRIVATE VANTREL $<TARGET_FILE:Vantrel>
              KV_SERVICES $<TARGET_FILE:kelvora-services>
              KV_PREPARE_RUN $<TARGET_FILE:kv-prepare-run>
              KV_SEED ${PROJECT_SOURCE_DIR}/devservices/seed.json)
add_dependencies(test_autostart_e2e Vantrel kelvora-services kv-prepare-run)
set_property(TEST test_autostart_e2e APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
