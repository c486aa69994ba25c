add_executable(classroom_bench ${CMAKE_CURRENT_LIST_DIR}/classroom_bench.cpp
               ${PROJECT_SOURCE_DIR}/Resources/OverallControl.qrc ${PROJECT_SOURCE_DIR}/Resources/Face.qrc)
target_link_libraries(classroom_bench PRIVATE kv_classroom benchmark::benchmark)
