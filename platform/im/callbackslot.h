#pragma once

#include <mutex>
#include <utility>

// One registered SDK callback. Registering replaces the earlier function; callers on the SDK thread take
// a copy, so a release from another thread never pulls a function out from under a running call.
template <class F>
class CallbackSlot {
public:
    void Set(F fn) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fn = std::move(fn);
    }
    void Clear() { Set(F()); }
    F Get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fn;
    }

private:
    mutable std::mutex m_mutex;
    F m_fn;
};
