kv_add_test(test_mediaserver LABEL e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mediaserver.cpp
  LIBS kv_livemedia kv_testbusinesspeer PkgConfig::FFMPEG)
kv_link_devservices(test_mediaserver)
target_compile_definitions(test_mediaserver PRIVATE KELVORA_SERVICES="$<TARGET_FILE:kelvora-services>")
add_dependencies(test_mediaserver kelvora-services)
