#pragma once

#include <QtGlobal>

#include <chrono>

// Milliseconds on the steady clock (here: since the machine booted, so small on a fresh one). Intervals and
// deadlines are measured on it: a wall clock set back or forward must not silence or hasten them.
inline qint64 SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
