# A copy of Vantrel whose live SDK refuses to start (the real main, one more object).
file(GLOB KV_E2E_QRC CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Resources/*.qrc)
add_executable(vantrel_live_refused ${PROJECT_SOURCE_DIR}/app/main.cpp
               ${CMAKE_CURRENT_LIST_DIR}/refuse_live_start.cpp ${KV_E2E_QRC})
target_link_libraries(vantrel_live_refused PRIVATE kv_app kv_login kv_im kv_media kv_net kv_platform_live)

kv_add_test(test_startup LABEL e2e TIMEOUT 300 SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_startup.cpp LIBS kv_base)
kv_tree_paths(test_startup PRIVATE VANTREL $<TARGET_FILE:Vantrel>
              VANTREL_LIVE_REFUSED $<TARGET_FILE:vantrel_live_refused>
              KV_SERVICES $<TARGET_FILE:kelvora-services>
              KV_PREPARE_RUN $<TARGET_FILE:kv-prepare-run>
              KV_SEED ${PROJECT_SOURCE_DIR}/devservices/seed.json)
add_dependencies(test_startup Vantrel vantrel_live_refused kelvora-services kv-prepare-run)
set_property(TEST test_startup APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
# The library the start-up's check finds hidden. The project's libraries built as shared objects (the test
# build) link it themselves: there the dynamic linker refuses the start.
if(KV_LAZY_LIBRARIES)
  target_compile_definitions(test_startup PRIVATE KV_CURL_LIBRARY="${CURL_LINK_LIBRARIES}"
                                                  $<$<BOOL:${BUILD_SHARED_LIBS}>:KV_CURL_AT_START>)
endif()
