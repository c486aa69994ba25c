kv_add_test(test_startup LABEL e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_startup.cpp LIBS kv_base)
target_compile_definitions(test_startup PRIVATE VANTREL="$<TARGET_FILE:Vantrel>")
add_dependencies(test_startup Vantrel)
set_property(TEST test_startup APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
