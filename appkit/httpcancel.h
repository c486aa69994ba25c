#pragma once

#include <atomic>
#include <mutex>
#include <set>

// Ends the requests (HttpClient) made with it at once, from any thread: each waits in libcurl's poll,
// which it wakes, rather than in a call that only ends at its time-outs. A request started after the
// cancel ends before it connects.
class HttpCancel {
public:
    void cancel();
    bool cancelled() const { return m_cancelled; }

private:
    friend class HttpClient;
    // A request's libcurl multi handle, while it waits; false when it is to end at once.
    bool enter(void* multi);
    void leave(void* multi);

    std::atomic<bool> m_cancelled{false};
    std::mutex m_lock;
    std::set<void*> m_waiting;
};
