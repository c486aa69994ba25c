/*
 * Matches answers to requests through a queue with the oldest in front. New requests join at the
 * back and an answer takes the front, after entries past the time limit are dropped.
 */
#include "answerledger.h"

void AnswerLedger::sent(int state, qint64 nowMs) {
    dropLost(nowMs);
    m_outstanding.push_back({state, nowMs});
}

void AnswerLedger::resent(int state, qint64 nowMs) {
    m_outstanding.clear();
    m_outstanding.push_back({state, nowMs});
}

int AnswerLedger::answered(qint64 nowMs) {
    dropLost(nowMs);
    if (m_outstanding.empty()) return kNone;
    const int state = m_outstanding.front().state;
    m_outstanding.pop_front();
    return state;
}

void AnswerLedger::dropLost(qint64 nowMs) {
    // Stopping at the first fresh entry is enough because times must not decrease toward the back.
    // An age of exactly 30000 ms is kept.
    while (!m_outstanding.empty() && nowMs - m_outstanding.front().sentMs > kLostAfterMs)
        m_outstanding.pop_front();
}
