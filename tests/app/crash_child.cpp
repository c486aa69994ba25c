// Crashes on purpose in the way named by its argument, with a dumper installed as the client does.
#include <cstring>
#include <stdexcept>
#include <thread>

#include "minidumper.h"
#include "threadstart.h"

namespace {
// Deep enough to run off any thread stack; the check on depth keeps the compiler from making it a loop.
int Recurse(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return Recurse(depth + 1) + frame[0];
}
}  // namespace

int main(int argc, char* argv[]) {
    new MiniDumper(true);
    new MiniDumper(false);  // a second dumper changes nothing
    const char* how = argc > 1 ? argv[1] : "";
    if (strcmp(how, "null-on-thread") == 0) {
        std::thread([] {
            volatile int* p = nullptr;
            *p = 1;
        }).join();
    } else if (strcmp(how, "overflow-on-thread") == 0) {
        StartThread([] { Recurse(0); }).join();
    } else if (strcmp(how, "overflow-on-qthread") == 0) {
        QThread* thread = QThread::create([] { Recurse(0); });
        StartQThread(thread);
        thread->wait();
    } else if (strcmp(how, "throw") == 0) {
        throw std::runtime_error("nobody catches this");
    } else if (strcmp(how, "abort") == 0) {
        abort();
    }
    return 3;
}
