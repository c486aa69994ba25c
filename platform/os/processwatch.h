#pragma once

#include <sys/types.h>

namespace kvos {

// Whether one process still runs, asked of the process itself: a pidfd taken at construction keeps
// answering for that process even after its id is reused. Without pidfd support it falls back to a
// signal-0 probe of the id.
class ProcessWatch {
public:
    explicit ProcessWatch(pid_t pid);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    bool alive() const;

    // The number of processes the system lists now (/proc), for the watch's log line.
    static unsigned processCount();

private:
    pid_t m_pid;
    int m_pidfd = -1;
    bool m_goneAtStart = false;
};

}  // namespace kvos
