/*
 * Tracks unanswered heartbeats and makes sure each warning, tip and restored notice is given once.
 * beat() counts up, answered() and restore() reset the count, and remade() records where a new
 * link went.
 */
#include "heartbeatlatch.h"

#include <utility>

bool HeartbeatLatch::beat() {
    // Compared before counting: the first three beats return false, the fourth true.
    const bool due = m_missed >= kAllowedMisses;
    ++m_missed;
    return due;
}

bool HeartbeatLatch::answered() {
    m_missed = 0;
    const bool notice = !m_remadeTo.isEmpty() && m_warned;
    if (notice) m_warned = false;
    m_remadeTo.clear();
    m_relinkTipped = false;
    m_remaking = false;
    return notice;
}

bool HeartbeatLatch::warn() {
    if (m_warned) return false;
    m_warned = true;
    return true;
}

bool HeartbeatLatch::restore() {
    m_missed = 0;
    // The first restore after a successful remake only clears m_remaking; the warning stays
    // standing so that answered() can give the notice.
    if (std::exchange(m_remaking, false) || !m_warned) return false;
    m_warned = false;
    return true;
}

bool HeartbeatLatch::remade(const QString& where) {
    // answered() clears m_remadeTo, so an equal place means that no answer came in between.
    const bool helpless = where.isEmpty() || where == m_remadeTo;
    m_remadeTo = where;
    m_remaking = !where.isEmpty();
    if (!helpless || m_relinkTipped) return false;
    m_relinkTipped = true;
    return true;
}
