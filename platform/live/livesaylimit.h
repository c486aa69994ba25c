#pragma once

#include <string>

#include "log.h"

// Counts something that may happen often (sound left out, a clock started again) and says when a log line
// about it may be written: the first time, then at most once a period, each line with what happened since
// the last one. Not locked: the owner guards it.
class LiveSayLimit {
public:
    static const long long kMinuteMs = 60000;

    explicit LiveSayLimit(long long everyMs = kMinuteMs) : m_everyMs(everyMs) {}

    // Counts `count` more at `nowMs`; true when a line is due now, saying Said().
    bool Count(long long nowMs, long long count = 1) {
        m_pending += count;
        m_total += count;
        if (m_saidMs >= 0 && nowMs - m_saidMs < m_everyMs) return false;
        m_saidMs = nowMs;
        m_said = m_pending;
        m_pending = 0;
        return true;
    }
    // What the line that is due says: the count since the line before.
    long long Said() const { return m_said; }
    long long Total() const { return m_total; }

    // Counts `count` more, and writes the line when one is due: the count since the line before, between
    // `head` and `tail`. A device's name in them is no format.
    void Say(long long nowMs, long long count, const std::string& head, const std::string& tail) {
        if (count > 0 && Count(nowMs, count))
            LogWrite(LOG_NOTE, "%s%lld%s (said at most once a minute)", head.c_str(), m_said, tail.c_str());
    }
    // The line for the total at the end, when there was any.
    void SayTotal(const std::string& head, const std::string& tail) const {
        if (m_total > 0) LogWrite(LOG_NOTE, "%s%lld%s in all", head.c_str(), m_total, tail.c_str());
    }

private:
    const long long m_everyMs;
    long long m_saidMs = -1;
    long long m_pending = 0, m_said = 0, m_total = 0;
};
