add_executable(audio_bench ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp
                           ${CMAKE_SOURCE_DIR}/tests/support/pulsetestserver.cpp
                           ${CMAKE_SOURCE_DIR}/tests/support/suitelogs.cpp)
target_include_directories(audio_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(audio_bench PRIVATE kv_media benchmark::benchmark Qt5::Test)
