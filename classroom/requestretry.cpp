/*
 * Counts timer ticks after a request and asks for a resend or gives up.
 */
#include "requestretry.h"

RequestRetry::RequestRetry(int maxResends, QObject* parent) : QObject(parent), m_maxResends(maxResends) {
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &RequestRetry::tick);
}

void RequestRetry::sent() {
    m_count = 0;
    m_timer.start();
}

void RequestRetry::answered() {
    m_count = 0;
    m_timer.stop();
}

void RequestRetry::stop() { m_timer.stop(); }

void RequestRetry::tick() {
    if (!m_timer.isActive()) return;
    // With two resends they come at 3 and 6 s and giving up at 9 s. A resend handler calling
    // sent() would reset the count.
    if (m_count < m_maxResends) {
        ++m_count;
        emit signal_resend();
        return;
    }
    m_timer.stop();
    emit signal_giveUp();
}
