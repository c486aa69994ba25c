#pragma once

// Whether live sound has been late for long enough that its clock must take the stream's time again.
// Sound is late when it is handed to the device later than its lead allows, by more than a slack (behind
// its clock, or waiting behind other sound): the stream's time has moved away from the clock (its time
// stamps jumped or drifted, its microphone opened again, the device was away). A moment's lateness (a
// burst of packets) passes; lateness that lasts longer than the lead and the slack is the clock's fault.
class LiveLateSound {
public:
    static constexpr double kSlackSeconds = 0.25;

    // For a frame about to play `lateSeconds` behind its place, with the device's `lead`: true when every
    // frame has been late for that long, and the clock is to start again (the count starts afresh).
    bool Retake(double lateSeconds, double lead, long long nowMs) {
        const double bound = lead + kSlackSeconds;
        if (lateSeconds <= bound) {
            m_lateSinceMs = -1;
            return false;
        }
        if (m_lateSinceMs < 0) m_lateSinceMs = nowMs;
        if ((nowMs - m_lateSinceMs) / 1000.0 <= bound) return false;
        m_lateSinceMs = -1;
        return true;
    }

private:
    long long m_lateSinceMs = -1;  // since when every frame has been late; -1 while they are not
};
