#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// When an enter ends with a transient code, or the room's link was lost, the room is entered again after a
// delay, a bounded number of times, and never once the room has been left. Each enter the caller starts gets
// a generation; leaving the room, or a newer enter, makes the older generations stale, so their token replies
// and timers do nothing.
class ChatRoomReEnter {
public:
    static constexpr int kDelayMs = 2000;
    static constexpr int kMaxAttempts = 5;

    using Task = std::function<void()>;
    using Scheduler = std::function<void(int delayMs, Task task)>;
    enum class Outcome { Scheduled, Left, Exhausted };

    static ChatRoomReEnter& Instance();

    // A new enter of the room by the caller: its generation, with a fresh count of attempts.
    uint64_t Begin(int64_t room);
    // The room is left: nothing of earlier enters goes on.
    void Cancel(int64_t room);
    void CancelAll();
    // The room was entered: the attempts start again from 0.
    void Succeeded(int64_t room);
    // Attempts to enter again are under way (made since the last success).
    bool Retrying(int64_t room) const;
    // An enter failed for good: the attempts start again from 0. True when it was an attempt to enter
    // again, which has thus given up.
    bool EndAttempts(int64_t room);
    bool IsCurrent(int64_t room, uint64_t generation) const;
    // The rooms entered or being entered, not left.
    std::vector<int64_t> ActiveRooms() const;
    // A new generation for a room not left, its count of attempts kept: enters and timers of older
    // generations do nothing. 0 when the room was left. The room is marked renewed.
    uint64_t Renew(int64_t room);
    // Whether the room was renewed since the last call; the mark goes.
    bool TakeRenewed(int64_t room);
    // Runs `fn` under the lock when the generation is current, so that a concurrent Cancel() comes
    // before or after it, never in between. `fn` must only queue work.
    bool RunIfCurrent(int64_t room, uint64_t generation, const std::function<void()>& fn);
    // After a transient failure: schedules `enter` (with the current generation) unless the room was left
    // or the attempts are used up. `attempt` receives the number of this attempt. An attempt that is not
    // `counted` (the IM login it needs is away and comes back by itself) uses up nothing: the room waits
    // for that login, however long, until it is left.
    Outcome Schedule(int64_t room, std::function<void(uint64_t generation)> enter, int* attempt = nullptr,
                     bool counted = true);

    // Tests run the delayed tasks themselves; an empty scheduler restores the timer on the calling thread.
    void SetScheduler(Scheduler scheduler);

private:
    struct Entry {
        uint64_t generation = 0;
        bool active = false;
        int attempts = 0;
        bool renewed = false;
    };

    ChatRoomReEnter();

    mutable std::mutex m_mutex;
    std::map<int64_t, Entry> m_rooms;
    uint64_t m_lastGeneration = 0;
    Scheduler m_scheduler;
};
