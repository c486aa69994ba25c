/*
 * Flags a cancel and wakes the registered polls. One lock covers flag and set, so a request either
 * registers in time to be woken or is refused.
 */
#include "httpcancel.h"

#include <curl/curl.h>

void HttpCancel::cancel() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancelled = true;
    for (void* multi : m_waiting) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

bool HttpCancel::enter(void* multi) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_cancelled) return false;
    m_waiting.insert(multi);
    return true;
}

void HttpCancel::leave(void* multi) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_waiting.erase(multi);
}
