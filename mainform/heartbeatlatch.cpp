#include "heartbeatlatch.h"

bool HeartbeatLatch::beat() {
    const bool due = m_missed >= kAllowedMisses;
    ++m_missed;
    return due;
}

void HeartbeatLatch::answered() {
    m_missed = 0;
    m_remadeTo.clear();
    m_relinkTipped = false;
}

bool HeartbeatLatch::warn() {
    if (m_warned) return false;
    m_warned = true;
    return true;
}

bool HeartbeatLatch::restore() {
    m_missed = 0;
    if (!m_warned) return false;
    m_warned = false;
    return true;
}

bool HeartbeatLatch::remade(const QString& where) {
    const bool helpless = where.isEmpty() || where == m_remadeTo;
    m_remadeTo = where;
    if (!helpless || m_relinkTipped) return false;
    m_relinkTipped = true;
    return true;
}
