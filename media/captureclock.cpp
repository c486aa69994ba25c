#include "captureclock.h"

#include <chrono>
#include <thread>

namespace {
class SteadyCaptureClock : public CaptureClock {
public:
    unsigned int tickCount() override {
        using namespace std::chrono;
        return static_cast<unsigned int>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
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
