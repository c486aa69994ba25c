#pragma once
// A test's child process that dies with the test: a suite that crashes must not leave services or servers
// behind holding ctest's output pipe, which would keep ctest waiting for ever.
#include <QProcess>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

class ChildProcess : public QProcess {
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended between the fork and the line above.
        if (::getppid() == 1) ::_exit(1);
    }
};
