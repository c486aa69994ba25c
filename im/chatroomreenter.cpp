/*
 * Decides which delayed or late enters of a room may still go on. The rooms sit in one map under
 * one mutex, each with the generation of its latest enter. A failed enter goes to Schedule(),
 * which counts the attempt and starts a timer; the timer checks the generation again before it
 * enters. Cancel() erases the entry, which is enough to make outstanding timers and replies stale.
 */
#include "chatroomreenter.h"

#include <QTimer>

namespace {
// Called on the SDK thread, whose event loop runs the timer; the timer ends with the thread.
void TimerOnThisThread(int delayMs, ChatRoomReEnter::Task task) {
    QTimer::singleShot(delayMs, std::move(task));
}
}  // namespace

ChatRoomReEnter::ChatRoomReEnter() : m_scheduler(&TimerOnThisThread) {}

ChatRoomReEnter& ChatRoomReEnter::Instance() {
    // Never deleted, so the `this` captured by a pending timer stays valid until the process ends.
    static ChatRoomReEnter* instance = new ChatRoomReEnter;
    return *instance;
}

uint64_t ChatRoomReEnter::Begin(int64_t room) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& entry = m_rooms[room];
    // One counter serves all rooms and is never set back. A room left at generation 4 and entered
    // again gets 5 or more, so a late reply to the erased entry cannot match the new one.
    entry.generation = ++m_lastGeneration;
    entry.active = true;
    entry.attempts = 0;
    return entry.generation;
}

void ChatRoomReEnter::Cancel(int64_t room) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rooms.erase(room);
}

void ChatRoomReEnter::CancelAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rooms.clear();
}

void ChatRoomReEnter::Succeeded(int64_t room) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_rooms.find(room);
    // Looked up with find(), because operator[] would bring back an entry for a room left in the
    // meantime.
    if (it != m_rooms.end()) it->second.attempts = 0;
}

bool ChatRoomReEnter::Retrying(int64_t room) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_rooms.find(room);
    return it != m_rooms.end() && it->second.attempts > 0;
}

bool ChatRoomReEnter::EndAttempts(int64_t room) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_rooms.find(room);
    // Attempts at 0 mean that no counted retry was made since the last reset, so the failure is
    // that of a plain enter.
    if (it == m_rooms.end() || it->second.attempts == 0) return false;
    it->second.attempts = 0;
    return true;
}

bool ChatRoomReEnter::IsCurrent(int64_t room, uint64_t generation) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_rooms.find(room);
    return it != m_rooms.end() && it->second.active && it->second.generation == generation;
}

std::vector<int64_t> ChatRoomReEnter::ActiveRooms() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A snapshot: a room in it may be left before the caller gets to it, so the calls that follow
    // have to check again, as Renew() does.
    std::vector<int64_t> rooms;
    for (const auto& entry : m_rooms)
        if (entry.second.active) rooms.push_back(entry.first);
    return rooms;
}

uint64_t ChatRoomReEnter::Renew(int64_t room) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_rooms.find(room);
    if (it == m_rooms.end() || !it->second.active) return 0;
    it->second.generation = ++m_lastGeneration;
    it->second.renewed = true;
    return it->second.generation;
}

bool ChatRoomReEnter::TakeRenewed(int64_t room) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_rooms.find(room);
    if (it == m_rooms.end() || !it->second.renewed) return false;
    it->second.renewed = false;
    return true;
}

bool ChatRoomReEnter::RunIfCurrent(int64_t room, uint64_t generation, const std::function<void()>& fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_rooms.find(room);
    if (it == m_rooms.end() || !it->second.active || it->second.generation != generation) return false;
    // The mutex is not recursive, so `fn` must not call back into this class; it would wait for
    // itself.
    fn();
    return true;
}

ChatRoomReEnter::Outcome ChatRoomReEnter::Schedule(int64_t room,
                                                   std::function<void(uint64_t generation)> enter,
                                                   int* attempt, bool counted) {
    Scheduler scheduler;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_rooms.find(room);
        if (it == m_rooms.end() || !it->second.active) return Outcome::Left;
        // With a maximum of 5, counts 0 to 4 pass and become 1 to 5, and the sixth counted call
        // gives Exhausted. An uncounted call passes even at 5 and leaves the count as it is.
        if (counted && it->second.attempts >= kMaxAttempts) return Outcome::Exhausted;
        if (counted) ++it->second.attempts;
        if (attempt) *attempt = it->second.attempts;
        generation = it->second.generation;
        // Copied so that it can be called after the lock is released: a scheduler that runs the
        // task at once would otherwise block in IsCurrent().
        scheduler = m_scheduler;
    }
    scheduler(kDelayMs, [this, room, generation, enter] {
        // Checked when the timer fires, since Cancel(), Begin() or Renew() may have come during
        // the delay. The lock is free again when `enter` runs, so it may use this class.
        if (IsCurrent(room, generation)) enter(generation);
    });
    return Outcome::Scheduled;
}

void ChatRoomReEnter::SetScheduler(Scheduler scheduler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scheduler = scheduler ? std::move(scheduler) : Scheduler(&TimerOnThisThread);
}
