#include "heartbeatlatch.h"

bool HeartbeatLatch::beat() {
    const bool due = m_missed >= kAllowedMisses;
    ++m_missed;
    return due;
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
