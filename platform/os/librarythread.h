#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kvos {

// Calls into a library that can stick inside a call for good (a sound server's ALSA plugin, once its server
// died or while it hangs), made one at a time on a thread of their own, so that no caller ever waits on the
// library without bound. A caller waits for a call a bounded time: one past its bound is given up and the
// thread left behind with what the calls share, to end by itself if the call ever returns. Threads left
// behind are counted in the log; while one of a name (a device, a control) still sits in its call, no other
// of that name is to start (sitting()), so at most one is left behind per name in a server that hangs.
// A thread past its bound that only waits for a processor is given more time: on a busy machine that can
// take seconds and says nothing of the library.
class LibraryThread {
public:
    // `what` and `name` say what the calls are for ("capture device", "default"), in the log and the count.
    LibraryThread(std::string what, std::string name);
    // Ends the thread as finish() does, without a last call and with the default bound.
    ~LibraryThread();
    LibraryThread(const LibraryThread&) = delete;
    LibraryThread& operator=(const LibraryThread&) = delete;

    // For a stream that opens another device.
    void rename(std::string name);

    // Starts `job` on the thread (the thread on the first call). False, and `job` never runs, while the call
    // before it is not done, once a call was given up and after finish(): one call at a time, and wait()
    // speaks of the call in flight only. Left behind, a call that `blocks` keeps others of its name from
    // starting; one that can stick for good without its server hanging (a plugin deadlocked by its server's
    // death) should not. `call` names it in the log ("open", "read"); unnamed, it is "call".
    bool post(std::function<void()> job, int boundMs, bool blocks = true, const char* call = nullptr);
    // Waits at most waitMs for the call in flight; true when none is left. A call past its bound is given
    // up: false, and gaveUp() from then on.
    bool wait(int waitMs);
    // Runs `job` after the call in flight and waits for it: false when it did not come back in time.
    bool call(std::function<void()> job, int boundMs, const char* call = nullptr);
    // Tells the thread to end after the call in flight and `last`, and waits for that as for a call of
    // `boundMs`: a thread that does not end in time is left behind (said once) and ends by itself.
    // True when it ended in time.
    bool finish(std::function<void()> last, int boundMs);

    bool inFlight() const { return m_inFlight; }
    // A call was given up: what the thread holds is not to be touched again.
    bool gaveUp() const { return m_gaveUp; }
    // The thread's id once it runs, 0 before.
    pid_t tid() const;

    // Whether a thread for `what` `name` left behind still sits in a call that blocks others.
    static bool sitting(const std::string& what, const std::string& name);
    // How many left behind still sit in their calls, in all.
    static int sittingInAll();

    struct Shared;

private:
    using Clock = std::chrono::steady_clock;
    void start();
    // Past the deadline: true when the thread is to be given up, else the deadline moves on a little.
    bool givenUp(Clock::time_point now);
    void bound(int boundMs);
    void leaveBehind(const std::string& why);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_started = false;
    bool m_inFlight = false;
    bool m_gaveUp = false;
    bool m_finished = false;
    Clock::time_point m_deadline;
    Clock::time_point m_lastDeadline;
    int m_sleepingLooks = 0;        // in a row past the bound, at a thread that slept
    long long m_ticksAtBound = -1;  // the thread's processor time at the first look past the bound
};

}  // namespace kvos
