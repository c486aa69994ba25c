add_executable(systemsetting_bench ${CMAKE_CURRENT_LIST_DIR}/systemsetting_bench.cpp
               ${PROJECT_SOURCE_DIR}/Resources/OverallControl.qrc ${PROJECT_SOURCE_DIR}/Resources/SystemSetting.qrc
               ${PROJECT_SOURCE_DIR}/Resources/ClassRoom.qrc ${PROJECT_SOURCE_DIR}/Resources/MainForm.qrc)
target_link_libraries(systemsetting_bench PRIVATE kv_mainform benchmark::benchmark)
