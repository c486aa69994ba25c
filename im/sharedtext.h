#pragma once

#include <mutex>
#include <string>

// A text written on one thread and read on another: every access takes a copy under a lock.
class SharedText {
public:
    SharedText() = default;
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;

    SharedText& operator=(const std::string& text);
    operator std::string() const { return get(); }
    std::string get() const;
    bool empty() const;
    bool operator==(const std::string& other) const;
    bool operator!=(const std::string& other) const { return !(*this == other); }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};
