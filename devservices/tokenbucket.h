#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>

// A rate with a burst: `burst` tokens at most, refilled at `perSecond`; a request takes as many as it weighs.
// What a caller may ask of the services' one thread is bounded by it, whatever it sends. A request heavier
// than the burst goes once the bucket is full and leaves it in debt, paid off at the rate. Starts full.
class TokenBucket {
public:
    TokenBucket(double perSecond, double burst) : m_perSecond(perSecond), m_burst(burst), m_tokens(burst) {}

    // Takes `weight` tokens at `nowMs`, or false, with how long until they may go in `waitMs`.
    bool take(qint64 nowMs, qint64* waitMs = nullptr, double weight = 1) {
        refill(nowMs);
        const double needed = std::min(weight, m_burst);
        if (m_tokens >= needed) {
            m_tokens -= weight;
            return true;
        }
        if (waitMs) *waitMs = qint64(std::ceil((needed - m_tokens) * 1000 / m_perSecond));
        return false;
    }

    // When it is full again, left alone.
    qint64 fullAtMs() const { return m_atMs + qint64(std::ceil((m_burst - m_tokens) * 1000 / m_perSecond)); }

    // Tokens taken for a request that was not handled after all.
    void giveBack(double weight = 1) { m_tokens = std::min(m_burst, m_tokens + weight); }

private:
    void refill(qint64 nowMs) {
        if (m_started && nowMs > m_atMs)
            m_tokens = std::min(m_burst, m_tokens + (nowMs - m_atMs) * m_perSecond / 1000);
        m_atMs = std::max(m_atMs, nowMs);
        m_started = true;
    }

    double m_perSecond;
    double m_burst;
    double m_tokens;
    qint64 m_atMs = 0;
    bool m_started = false;
};
