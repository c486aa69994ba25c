// Writes lines from several threads and returns without flushing: the log's exit handler must write them.
#include <thread>
#include <vector>

#include "log.h"

int main() {
    if (!LogInit(0, 0, nullptr, nullptr)) return 2;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) LogWrite(LOG_MSG, "exit %d %d end", t, i);
        });
    for (auto& thread : threads) thread.join();
    return 0;
}
