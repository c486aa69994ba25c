// Crashes on purpose in the way named by its argument, with a dumper installed as the client does.
#include <cstring>
#include <stdexcept>
#include <thread>

#include "minidumper.h"

int main(int argc, char* argv[]) {
    new MiniDumper(true);
    new MiniDumper(false);  // a second dumper changes nothing
    const char* how = argc > 1 ? argv[1] : "";
    if (strcmp(how, "null-on-thread") == 0) {
        std::thread([] {
            volatile int* p = nullptr;
            *p = 1;
        }).join();
    } else if (strcmp(how, "throw") == 0) {
        throw std::runtime_error("nobody catches this");
    } else if (strcmp(how, "abort") == 0) {
        abort();
    }
    return 3;
}
