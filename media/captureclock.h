#pragma once

// Milliseconds for the screen capture workers: a tick count that wraps like the system's and a sleep.
// Tests put a clock of their own in its place.
class CaptureClock {
public:
    virtual ~CaptureClock() = default;

    virtual unsigned int tickCount() = 0;
    // 0 only gives the processor away.
    virtual void sleepMs(unsigned int ms) = 0;

    // The real clock.
    static CaptureClock* system();
};
