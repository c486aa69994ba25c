/*
 * Tells whether one process still runs, by a pidfd where the kernel gives one and by its id
 * otherwise. The constructor settles which way alive() will answer.
 */
#include "processwatch.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kvos {

ProcessWatch::ProcessWatch(pid_t pid) : m_pid(pid) {
    if (pid <= 0) {
        m_goneAtStart = true;
        return;
    }
#ifdef SYS_pidfd_open
    m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // Only ESRCH proves the process gone. Any other error leaves m_pidfd at -1, and alive() probes
    // the id instead.
    if (m_pidfd < 0 && errno == ESRCH) m_goneAtStart = true;
#endif
}

ProcessWatch::~ProcessWatch() {
    if (m_pidfd >= 0) close(m_pidfd);
}

bool ProcessWatch::alive() const {
    if (m_goneAtStart) return false;
    if (m_pidfd >= 0) {
        // The descriptor turns readable once the process has ended.
        pollfd entry{m_pidfd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&entry, 1, 0);
        } while (ready < 0 && errno == EINTR);
        return ready == 0;
    }
    // EPERM means the process exists but may not be signalled by us.
    return kill(m_pid, 0) == 0 || errno == EPERM;
}

unsigned ProcessWatch::processCount() {
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    unsigned count = 0;
    while (dirent* entry = readdir(proc)) {
        const char* name = entry->d_name;
        // Process folders are named by their id: "1234" is counted, "self" is not.
        if (*name < '1' || *name > '9') continue;
        char* end = nullptr;
        std::strtoul(name, &end, 10);
        if (end && *end == '\0') ++count;
    }
    closedir(proc);
    return count;
}

}  // namespace kvos
