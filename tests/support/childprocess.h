#pragma once
// A test's child process that dies with the test: a suite that crashes must not leave services or servers
// behind holding ctest's output pipe, which would keep ctest waiting for ever.
#include <QDebug>
#include <QProcess>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "testuser.h"

class ChildProcess : public QProcess {
public:
    using QProcess::QProcess;
    using QProcess::start;

    // Runs what a user runs: as the test user (or `user`) when the suite runs as root, in the environment
    // `home` gives it (see TestUser::environment). Call before start.
    void runAsUser(const QString& home, const TestUser& user = TestUser::get()) {
        m_user = user;
        setProcessEnvironment(m_user.environment(
            processEnvironment().isEmpty() ? QProcessEnvironment::systemEnvironment() : processEnvironment(),
            home));
    }
    // Soft and hard open-file limit of the child, as `ulimit -n` sets them in a shell; 0: this process's.
    void setOpenFileLimit(rlim_t files) { m_openFiles = files; }
    void start(const QString& program, const QStringList& arguments, OpenMode mode = ReadWrite) {
        const QString found = program.contains('/') ? program : QStandardPaths::findExecutable(program);
        if (!found.isEmpty()) {
            const std::string closed = m_user.cannotRun(QFile::encodeName(found).toStdString());
            if (!closed.empty()) qWarning("%s", closed.c_str());
        }
        QProcess::start(program, arguments, mode);
    }

protected:
    void setupChildProcess() override {
        const rlimit files{m_openFiles, m_openFiles};
        if (m_openFiles && ::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(126);
        if (m_user.dropping && !m_user.drop()) ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended between the fork and the line above.
        if (::getppid() == 1) ::_exit(1);
    }

private:
    TestUser m_user;
    rlim_t m_openFiles = 0;
};
