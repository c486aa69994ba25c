/*
 * Counts messages against a limit and, when asked, holds the calling thread with a sleep function
 * that can be swapped; the counter is atomic, the sleep function is guarded by a mutex.
 */
#include "chatroomfloodguard.h"

#include <chrono>
#include <thread>

namespace {
void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

ChatRoomFloodGuard::ChatRoomFloodGuard() : m_sleep(&Sleep) {}

ChatRoomFloodGuard& ChatRoomFloodGuard::Instance() {
    static ChatRoomFloodGuard* guard = new ChatRoomFloodGuard;
    return *guard;
}

// With the limit of 300 the 301st message gives true, and so does each later one until Restart().
bool ChatRoomFloodGuard::Count() { return ++m_count > kLimit; }

void ChatRoomFloodGuard::Pause() {
    std::function<void(int)> sleep;
    {
        // Copied out so that the lock is not held during the pause; SetSleep() would otherwise
        // wait for its end.
        std::lock_guard<std::mutex> lock(m_mutex);
        sleep = m_sleep;
    }
    sleep(kPauseMs);
}

void ChatRoomFloodGuard::SetSleep(std::function<void(int ms)> sleep) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleep = sleep ? std::move(sleep) : std::function<void(int)>(&Sleep);
}
