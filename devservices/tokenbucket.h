#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>

// A rate with a burst: `burst` tokens at most, refilled at `perSecond`; one taken per request. What a caller
// may ask of the services' one thread is bounded by it, whatever it sends. Starts full.
class TokenBucket {
public:
    TokenBucket(double perSecond, double burst) : m_perSecond(perSecond), m_burst(burst), m_tokens(burst) {}

    // Takes one token at `nowMs`, or false, with how long until one is there in `waitMs`.
    bool take(qint64 nowMs, qint64* waitMs = nullptr) {
        refill(nowMs);
        if (m_tokens >= 1) {
            m_tokens -= 1;
            return true;
        }
        if (waitMs) *waitMs = qint64(std::ceil((1 - m_tokens) * 1000 / m_perSecond));
        return false;
    }

    // A token taken for a request that was not handled after all.
    void giveBack() { m_tokens = std::min(m_burst, m_tokens + 1); }

private:
    void refill(qint64 nowMs) {
        if (m_started && nowMs > m_atMs)
            m_tokens = std::min(m_burst, m_tokens + (nowMs - m_atMs) * m_perSecond / 1000);
        m_atMs = std::max(m_atMs, nowMs);
        m_started = true;
    }

    const double m_perSecond;
    const double m_burst;
    double m_tokens;
    qint64 m_atMs = 0;
    bool m_started = false;
};
