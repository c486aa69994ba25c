#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

// The stand-in SDK's own thread: runs posted tasks in order of their due time (then of posting) and
// watches one socket. Plain std::thread, so it works before any Qt application object exists.
class LiveSdkThread {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    LiveSdkThread();
    ~LiveSdkThread();
    LiveSdkThread(const LiveSdkThread&) = delete;
    LiveSdkThread& operator=(const LiveSdkThread&) = delete;

    // Starts the thread on first use; from any thread.
    void Post(Task task, int delayMs = 0);
    // Watch `fd` for input (or -1 for none); `onReadable` runs on this thread. Only from this thread.
    void Watch(int fd, std::function<void()> onReadable);
    bool IsCurrent() const;
    bool WaitIdle(int timeoutMs);

private:
    void Run();
    void Wake();

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::multimap<std::pair<Clock::time_point, unsigned long long>, Task> m_tasks;
    unsigned long long m_sequence = 0;
    int m_busy = 0;  // tasks queued or running
    bool m_stop = false;
    int m_wakeFd = -1;
    int m_watchFd = -1;
    std::function<void()> m_onReadable;
    std::thread m_thread;
    std::thread::id m_threadId;
};
