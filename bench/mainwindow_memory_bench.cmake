# Helpers of bench/mainwindow_memory: the anchor (a bare Qt window) and the exec-to-window clock.
add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt5::Widgets)
add_executable(window_time ${CMAKE_CURRENT_LIST_DIR}/window_time.cpp)
target_link_libraries(window_time PRIVATE PkgConfig::X11LIBS)
