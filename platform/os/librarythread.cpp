#include "librarythread.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "log.h"
#include "threadstart.h"

namespace kvos {

namespace {
// A thread past its call's bound that only waits for a processor gets this much more at a time, up to this
// many times the bound; one that sleeps is looked at this often before its call is given up.
const int kRunnableGraceMs = 250;
const int kMostBounds = 4;
const int kSleepingLooks = 3;
// Processor time (clock ticks, 10 ms) a thread may use past its bound before it counts as spinning.
const long long kSpinningTicks = 5;
const int kDefaultBoundMs = 2000;

// A thread's scheduling state and the processor time it has used, in clock ticks.
struct ThreadLook {
    bool runnable = false;  // running or waiting for a processor, rather than sleeping inside a call
    long long ticks = 0;
};

ThreadLook LookAt(pid_t tid) {
    ThreadLook look;
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return look;
    char line[512];
    const size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = 0;
    // "tid (name) state ppid ... utime stime ...": the name may hold anything, the state follows its last
    // ')'.
    const char* end = std::strrchr(line, ')');
    if (!end || end[1] != ' ') return look;
    look.runnable = end[2] == 'R';
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) == 2)
        look.ticks = static_cast<long long>(utime + stime);
    return look;
}

// The threads left behind that still sit in their calls, per what and name ("the capture device
// \"default\"").
std::mutex g_sittingLock;
std::map<std::string, int> g_sitting;
int g_sittingInAll = 0;

// Counts one more (or one less) left behind, for `name` too when it keeps others from starting; the count
// in all after it.
int CountSitting(const std::string& name, bool blocks, int change) {
    std::lock_guard<std::mutex> lock(g_sittingLock);
    g_sittingInAll += change;
    if (blocks && (g_sitting[name] += change) <= 0) g_sitting.erase(name);
    return g_sittingInAll;
}
}  // namespace

struct LibraryThread::Shared {
    std::string what;
    std::mutex mutex;
    std::condition_variable changed;
    std::string name;
    std::function<void()> job;   // the call waiting to run, or running
    std::function<void()> last;  // run once the thread is told to end
    const char* call = nullptr;  // what the call in flight is, when named
    bool inLast = false;         // the thread has left its calls for `last`
    std::atomic<pid_t> tid{0};
    bool busy = false;
    bool quit = false;
    bool exited = false;
    // Left behind and counted under this name, until its call returns.
    bool blocks = true;  // the call in flight keeps others of its name from starting once left behind
    bool sitting = false;
    bool sittingBlocks = false;
    std::string sittingAs;

    std::string key() const { return Key(what, name); }
    static std::string Key(const std::string& what, const std::string& name) {
        return "the " + what + " \"" + name + "\"";
    }

    // Under the mutex: a call left behind has returned.
    void cameBack(const char* how) {
        if (!sitting) return;
        sitting = false;
        const int inAll = CountSitting(sittingAs, sittingBlocks, -1);
        LogWrite(LOG_NOTE, "audio: a call left behind in %s %s (%d left behind in all)", sittingAs.c_str(),
                 how, inAll);
    }

    static void Run(Shared& shared) {
        shared.tid = gettid();
        std::unique_lock<std::mutex> lock(shared.mutex);
        for (;;) {
            shared.changed.wait(lock, [&] { return shared.busy || shared.quit; });
            if (!shared.busy) break;
            auto job = std::move(shared.job);
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            shared.busy = false;
            if (!shared.quit) shared.cameBack("came back");
            shared.changed.notify_all();
        }
        auto last = std::move(shared.last);
        shared.inLast = true;
        lock.unlock();
        if (last) last();
        lock.lock();
        shared.cameBack("ended");
        shared.exited = true;
        shared.changed.notify_all();
    }
};

LibraryThread::LibraryThread(std::string what, std::string name) : m_shared(std::make_shared<Shared>()) {
    m_shared->what = std::move(what);
    m_shared->name = std::move(name);
}

LibraryThread::~LibraryThread() { finish(nullptr, kDefaultBoundMs); }

void LibraryThread::rename(std::string name) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->name = std::move(name);
}

pid_t LibraryThread::tid() const { return m_shared->tid; }

void LibraryThread::start() {
    m_started = true;
    m_thread = StartThread([shared = m_shared] { Shared::Run(*shared); });
}

bool LibraryThread::post(std::function<void()> job, int boundMs, bool blocks, const char* call) {
    if (m_gaveUp || m_finished) return false;
    if (!m_started) start();
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Taking it would drop the call waiting to run, or be dropped when the running one is done.
    if (m_shared->busy) {
        LogWrite(LOG_ERROR, "audio: %s was asked for a call while one is in flight, refused",
                 m_shared->key().c_str());
        return false;
    }
    m_shared->blocks = blocks;
    m_shared->call = call;
    m_shared->job = std::move(job);
    m_shared->busy = true;
    m_inFlight = true;
    bound(boundMs);
    m_shared->changed.notify_all();
    return true;
}

bool LibraryThread::wait(int waitMs) {
    if (m_gaveUp) return false;
    if (!m_inFlight) return true;
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    const auto until = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    for (;;) {
        if (m_shared->changed.wait_until(lock, std::min(m_deadline, until),
                                         [this] { return !m_shared->busy; })) {
            m_inFlight = false;
            return true;
        }
        const auto now = Clock::now();
        if (now < m_deadline) return false;
        if (!givenUp(now)) continue;
        m_gaveUp = true;
        leaveBehind(std::string("stopped answering, its ") + (m_shared->call ? m_shared->call : "call") +
                    " left behind");
        return false;
    }
}

bool LibraryThread::call(std::function<void()> job, int boundMs, const char* call) {
    if (!wait(std::numeric_limits<int>::max())) return false;  // up to the bound of the call before
    return post(std::move(job), boundMs, true, call) && wait(boundMs);
}

bool LibraryThread::finish(std::function<void()> last, int boundMs) {
    if (m_finished) return true;
    m_finished = true;
    if (!m_started) return true;  // nothing was ever called
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->quit = true;
    m_shared->blocks = true;
    m_shared->last = std::move(last);
    m_shared->changed.notify_all();
    if (!m_gaveUp) {
        bound(boundMs);
        for (;;) {
            if (m_shared->changed.wait_until(lock, m_deadline, [this] { return m_shared->exited; })) {
                lock.unlock();
                m_thread.join();  // it has left its loop: only its return is left
                return true;
            }
            if (givenUp(Clock::now())) break;
        }
        // Still in a named call (a read stuck in its server), not in the close after it.
        if (!m_shared->inLast && m_shared->busy && m_shared->call)
            leaveBehind(std::string("did not end its ") + m_shared->call + " in time, left behind");
        else
            leaveBehind("did not close in time, left behind");
    }
    m_thread.detach();
    return false;
}

// Under the mutex.
void LibraryThread::leaveBehind(const std::string& why) {
    m_shared->sitting = true;
    m_shared->sittingAs = m_shared->key();
    m_shared->sittingBlocks = m_shared->blocks;
    const int inAll = CountSitting(m_shared->sittingAs, m_shared->sittingBlocks, 1);
    LogWrite(LOG_ERROR, "audio: %s %s (%d left behind in all)", m_shared->sittingAs.c_str(), why.c_str(),
             inAll);
}

// Under the mutex.
void LibraryThread::bound(int boundMs) {
    const auto now = Clock::now();
    m_deadline = now + std::chrono::milliseconds(boundMs);
    m_lastDeadline = now + std::chrono::milliseconds(boundMs) * kMostBounds;
    m_sleepingLooks = 0;
    m_ticksAtBound = -1;
}

bool LibraryThread::givenUp(Clock::time_point now) {
    const pid_t tid = m_shared->tid;
    const ThreadLook look = tid ? LookAt(tid) : ThreadLook{true, 0};
    if (m_ticksAtBound < 0 && tid) m_ticksAtBound = look.ticks;
    m_sleepingLooks = look.runnable ? 0 : m_sleepingLooks + 1;
    // One that burns a processor past its bound spins inside the library (PipeWire's plugin does, its
    // server gone): a call of ours needs far less than that.
    const bool spinning =
        look.runnable && m_ticksAtBound >= 0 && look.ticks - m_ticksAtBound >= kSpinningTicks;
    if (now < m_lastDeadline && m_sleepingLooks < kSleepingLooks && !spinning) {
        m_deadline = now + std::chrono::milliseconds(kRunnableGraceMs);
        return false;
    }
    return true;
}

bool LibraryThread::sitting(const std::string& what, const std::string& name) {
    const std::string key = Shared::Key(what, name);
    std::lock_guard<std::mutex> lock(g_sittingLock);
    return g_sitting.count(key) > 0;
}

int LibraryThread::sittingInAll() {
    std::lock_guard<std::mutex> lock(g_sittingLock);
    return g_sittingInAll;
}

}  // namespace kvos
