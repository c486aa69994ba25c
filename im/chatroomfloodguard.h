#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// Keeps the classroom's chat view bounded: every received chat-room message counts, live or from a
// history, and the one over the limit makes the delivering thread pause before the count starts again.
class ChatRoomFloodGuard {
public:
    static constexpr int kLimit = 300;
    static constexpr int kPauseMs = 1000;

    static ChatRoomFloodGuard& Instance();

    // Counts one message; true when it is the one over the limit.
    bool Count();
    // After Count() said true: Pause() holds the thread, Restart() starts counting from 0.
    void Pause();
    void Restart() { m_count = 0; }
    int count() const { return m_count; }

    // Tests replace the sleep.
    void SetSleep(std::function<void(int ms)> sleep);

private:
    ChatRoomFloodGuard();

    std::atomic<int> m_count{0};
    std::mutex m_mutex;
    std::function<void(int)> m_sleep;
};
