/*
 * Runs posted tasks and one socket's callback on a single thread, which sleeps in poll() until a
 * task is due, the socket has input or an eventfd is written. Post() files a task under its due
 * time and a running number, then writes the eventfd so that the loop works out its wait anew. The
 * mutex guards the tasks, the stop flag and the busy count; the loop reads the watched socket and
 * its callback without it.
 */
#include "livesdkthread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "threadstart.h"

LiveSdkThread::LiveSdkThread() { m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

// Run() looks at m_stop only between batches, so a batch already taken out finishes first and
// tasks still queued are discarded unrun.
LiveSdkThread::~LiveSdkThread() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    Wake();
    if (m_thread.joinable()) m_thread.join();
    if (m_wakeFd >= 0) close(m_wakeFd);
}

void LiveSdkThread::Post(Task task, int delayMs) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) return;
        auto due = Clock::now() + std::chrono::milliseconds(delayMs > 0 ? delayMs : 0);
        m_tasks.emplace(std::make_pair(due, m_sequence++), std::move(task));
        // Counted from posting, so WaitIdle() waits for delayed tasks too.
        ++m_busy;
        if (!m_thread.joinable()) {
            m_thread = StartThread(&LiveSdkThread::Run, this);
            m_threadId = m_thread.get_id();
        }
    }
    Wake();
}

void LiveSdkThread::Watch(int fd, std::function<void()> onReadable) {
    m_watchFd = fd;
    m_onReadable = std::move(onReadable);
}

bool LiveSdkThread::IsCurrent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.joinable() && std::this_thread::get_id() == m_threadId;
}

bool LiveSdkThread::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_busy == 0; });
}

void LiveSdkThread::Wake() {
    if (m_wakeFd < 0) return;
    uint64_t one = 1;
    ssize_t written = write(m_wakeFd, &one, sizeof one);
    (void)written;
}

void LiveSdkThread::Run() {
    for (;;) {
        std::vector<Task> due;
        int timeoutMs = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop) return;
            auto now = Clock::now();
            while (!m_tasks.empty() && m_tasks.begin()->first.first <= now) {
                due.push_back(std::move(m_tasks.begin()->second));
                m_tasks.erase(m_tasks.begin());
            }
            if (due.empty() && !m_tasks.empty()) {
                auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(m_tasks.begin()->first.first - now);
                // The cast rounds down, so 2.7 ms left becomes 2 + 1 = 3; without the extra one,
                // poll() would wake early and spin.
                timeoutMs = static_cast<int>(wait.count()) + 1;
            }
        }
        // Run without the lock, so a task may itself call Post().
        for (Task& task : due) {
            task();
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--m_busy == 0) m_idle.notify_all();
        }
        if (!due.empty()) continue;

        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_watchFd, POLLIN, 0}};
        int count = m_watchFd >= 0 ? 2 : 1;
        int ready = poll(fds, count, timeoutMs);
        if (ready < 0 && errno != EINTR) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t value;
            // Reading sets the eventfd back to zero; otherwise poll() would return at once from
            // then on.
            ssize_t got = read(m_wakeFd, &value, sizeof value);
            (void)got;
        }
        if (count == 2 && fds[1].revents && m_onReadable) m_onReadable();
    }
}
