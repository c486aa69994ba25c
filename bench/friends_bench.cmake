add_executable(friends_bench ${CMAKE_CURRENT_LIST_DIR}/friends_bench.cpp
               ${PROJECT_SOURCE_DIR}/Resources/OverallControl.qrc ${PROJECT_SOURCE_DIR}/Resources/MainForm.qrc
               ${PROJECT_SOURCE_DIR}/Resources/LoginForm.qrc ${PROJECT_SOURCE_DIR}/Resources/Face.qrc
               ${PROJECT_SOURCE_DIR}/Resources/ClassRoomN.qrc ${PROJECT_SOURCE_DIR}/Resources/ClassRoom.qrc)
target_link_libraries(friends_bench PRIVATE kv_mainform benchmark::benchmark)
