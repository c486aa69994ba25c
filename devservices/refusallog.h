#pragma once

#include <QtGlobal>

// Refused requests logged at a bounded rate, so that no caller fills the disk by being refused: of each
// kind, the first kLinesPerInterval refusals of an interval are written as they come and the rest only
// counted; the count is written, in one line, with the first refusal of that kind after the interval.
// One per thread, like the services of a host; its clock is the host's (SignIns).
class RefusalLog {
public:
    static constexpr int kLinesPerInterval = 20;
    static constexpr qint64 kIntervalMs = 10 * 1000;
    // Kinds are told apart by the address of their text: pass string literals.
    static void write(int level, const char* kind, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
};
