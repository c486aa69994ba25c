/*
 * Implements the capture clock on SteadyMs and the standard thread sleeps, shared as one static
 * instance that callers must not delete.
 */
#include "captureclock.h"

#include <chrono>
#include <thread>

#include "steadyclock.h"

namespace {
class SteadyCaptureClock : public CaptureClock {
public:
    // The cast wraps the count; unsigned subtraction still gives the elapsed time across a wrap.
    unsigned int tickCount() override { return static_cast<unsigned int>(SteadyMs()); }
    void sleepMs(unsigned int ms) override {
        if (ms == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};
}  // namespace

CaptureClock* CaptureClock::system() {
    static SteadyCaptureClock clock;
    return &clock;
}
