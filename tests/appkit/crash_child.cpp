// Crashes on purpose in the way named by its argument, with a dumper installed as the client does.
#include <cstring>
#include <stdexcept>
#include <thread>

#include "classmembericonload.h"
#include "log.h"
#include "minidumper.h"
#include "recurse.h"
#include "threadstart.h"

namespace {
// The avatar loader as the member list starts it, with work that runs off the stack.
class OverflowingIconLoad : public ClassMemberIconLoad {
protected:
    void run() override { Recurse(0); }
};
}  // namespace

int main(int argc, char* argv[]) {
    LogInit(0, 0, nullptr, nullptr);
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
    } else if (strcmp(how, "overflow-in-icon-loader") == 0) {
        OverflowingIconLoad loader;
        loader.addTask("10002", "http://127.0.0.1:9/a.png");
        loader.startIfIdle();
        loader.wait();
    } else if (strcmp(how, "throw") == 0) {
        throw std::runtime_error("nobody catches this");
    } else if (strcmp(how, "abort") == 0) {
        abort();
    }
    return 3;
}
