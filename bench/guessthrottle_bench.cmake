add_executable(guessthrottle_bench ${CMAKE_CURRENT_LIST_DIR}/guessthrottle_bench.cpp)
target_link_libraries(guessthrottle_bench PRIVATE benchmark::benchmark Qt5::Core Qt5::Network)
kv_link_devservices(guessthrottle_bench)
