#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

// Paces decoded media at its time stamps against a clock started at the first one. One thread's.
class LiveMediaClock {
public:
    // A frame further ahead than this restarts the clock (a jump in the stream's time stamps).
    static constexpr double kMaxAheadSeconds = 1.0;

    // live: frames are held at most `maxHold` seconds.
    LiveMediaClock(bool live, double maxHold) : m_live(live), m_maxHold(maxHold) {}
    // Waits until `seconds` (stream time) is due, or until `stop`. Returns how far ahead it jumped when
    // the clock started again for a jump, else 0.
    double WaitFor(double seconds, const std::atomic<bool>& stop) {
        const auto now = Clock::now();
        if (!m_started) {
            m_started = true;
            m_origin = now - Span(seconds);
            return 0;
        }
        auto due = m_origin + Span(seconds);
        if (due - now > Span(kMaxAheadSeconds)) {
            m_origin = now - Span(seconds);
            return std::chrono::duration<double>(due - now).count();
        }
        const auto hold = Span(m_maxHold);
        if (m_live && due - now > hold) {
            m_origin -= due - now - hold;
            due = now + hold;
        }
        while (!stop && Clock::now() < due) {
            const auto step = std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(20));
            std::this_thread::sleep_for(step);
        }
        return 0;
    }
    // How late `seconds` (stream time) is now, in seconds; 0 before the clock started.
    double LateBy(double seconds) const {
        if (!m_started) return 0;
        return std::chrono::duration<double>(Clock::now() - (m_origin + Span(seconds))).count();
    }
    // The next time given starts the clock again.
    void Restart() { m_started = false; }

private:
    using Clock = std::chrono::steady_clock;
    static Clock::duration Span(double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    const bool m_live;
    const double m_maxHold;
    bool m_started = false;
    Clock::time_point m_origin;
};
