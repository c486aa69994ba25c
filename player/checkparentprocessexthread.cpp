#include "checkparentprocessexthread.h"

#include <chrono>
#include <memory>
#include <thread>

#include "log.h"
#include "processwatch.h"

CheckParentProcessExThread::CheckParentProcessExThread(quint32 pid, Alive alive, Sleep sleep, End end)
    : parentPid(pid), m_alive(std::move(alive)), m_sleep(std::move(sleep)), m_end(std::move(end)) {}

void CheckParentProcessExThread::run() {
    std::shared_ptr<kvos::ProcessWatch> watch;
    Alive alive = m_alive;
    if (!alive) {
        // Taken now, while the parent is known: a later reuse of its id is not mistaken for it.
        watch = std::make_shared<kvos::ProcessWatch>(static_cast<pid_t>(parentPid));
        alive = [watch] { return watch->alive(); };
    }
    Sleep sleep =
        m_sleep ? m_sleep : [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // Only a test asks it to stop; the program's watch runs until the process ends. The count is logged
    // at the first check only: a line a second would fill the log of a whole class.
    bool first = true;
    while (!isInterruptionRequested()) {
        if (first) LogWrite(LOG_DEBUG, "ENUM PROCESS NUM: %u", kvos::ProcessWatch::processCount());
        first = false;
        if (alive()) {
            sleep(1000);
            continue;
        }
        LogWrite(LOG_ERROR, "cannot find pid: %u", parentPid);
        if (m_end) m_end(0);
        return;
    }
}
