/*
 * Keeps a total of buffered bytes and each connection's share of it, changed together by take and
 * give, so the shares add up to the total as long as holders give back just what they took.
 */
#include "businessbufferbudget.h"

bool BusinessBufferBudget::take(const BusinessConnection* holder, qint64 bytes) {
    if (bytes <= 0) return true;
    if (m_used + bytes > m_limit) return false;
    m_used += bytes;
    m_held[holder] += bytes;
    return true;
}

void BusinessBufferBudget::give(const BusinessConnection* holder, qint64 bytes) {
    if (bytes <= 0) return;
    m_used -= bytes;
    auto it = m_held.find(holder);
    // Erasing at zero leaves no pointer to a connection that has given everything back.
    if (it != m_held.end() && (it->second -= bytes) <= 0) m_held.erase(it);
}

qint64 BusinessBufferBudget::heldBy(const BusinessConnection* holder) const {
    auto it = m_held.find(holder);
    return it == m_held.end() ? 0 : it->second;
}

BusinessConnection* BusinessBufferBudget::largestOther(const BusinessConnection* except) const {
    const BusinessConnection* largest = nullptr;
    qint64 most = 0;
    for (const auto& entry : m_held)
        if (entry.first != except && entry.second > most) {
            largest = entry.first;
            most = entry.second;
        }
    return const_cast<BusinessConnection*>(largest);
}
