#pragma once

#include <QtGlobal>

class QByteArray;

// Lines a peer can cause logged at a bounded rate, so that no caller fills the disk: of each kind, the
// first kLinesPerInterval of an interval are written as they come and the rest only counted; the count is
// written, in one line, with the first line of that kind after the interval. One per thread, like the
// services of a host; its clock is the host's (SignIns).
class RefusalLog {
public:
    static constexpr int kLinesPerInterval = 20;
    // What writeFor lets through of a kind in all, whatever the number of callers.
    static constexpr int kCallerLinesPerInterval = 100;
    static constexpr qint64 kIntervalMs = 10 * 1000;
    // Kinds are told apart by the address of their text: pass string literals.
    static void write(int level, const char* kind, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // The same bound for each `caller` (a user, an address) of a kind, so that one caller's flood leaves the
    // others their lines: for what a peer does that is no refusal (a session resumed, a hand raised).
    static void writeFor(const QByteArray& caller, int level, const char* kind, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
};
