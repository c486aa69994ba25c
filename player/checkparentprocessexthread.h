#pragma once

#include <QThread>

#include <functional>

// Watches the parent client: once a second it asks whether that process still runs and ends the player
// when it is gone. The probe, the pause and the end are injectable for tests.
class CheckParentProcessExThread : public QThread {
public:
    using Alive = std::function<bool()>;
    using Sleep = std::function<void(int ms)>;
    using End = std::function<void(int code)>;

    // With no probe the parent itself is watched through kvos::ProcessWatch.
    explicit CheckParentProcessExThread(quint32 pid, Alive alive = Alive(), Sleep sleep = Sleep(),
                                        End end = End());

    quint32 parentPid = 0;

protected:
    void run() override;

private:
    Alive m_alive;
    Sleep m_sleep;
    End m_end;
};
