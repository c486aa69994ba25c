add_executable(widgets_bench ${CMAKE_CURRENT_LIST_DIR}/widgets_bench.cpp ${PROJECT_SOURCE_DIR}/Resources/PersonForm.qrc)
target_link_libraries(widgets_bench PRIVATE kv_widgets benchmark::benchmark)
