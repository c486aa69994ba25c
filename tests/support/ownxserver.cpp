/*
 * Runs a private Xvfb and the programs that are to use it. start() spawns the server, blocks until
 * a display number arrives through a pipe, and puts that display in this process's environment.
 * run() gives the same display to a child program and lists it, and stop() or the destructor ends
 * it.
 */
#include "ownxserver.h"

#include "childprocess.h"

#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

OwnXServer::~OwnXServer() {
    while (!m_programs.isEmpty()) stop(m_programs.first());
    // The programs have gone by now, each stop() having shortened the list, so none of them loses
    // its display while running.
    if (m_pid > 0) {
        kill(pid_t(m_pid), SIGTERM);
        waitpid(pid_t(m_pid), nullptr, 0);
    }
}

bool OwnXServer::start(const char* screen) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Xvfb writes the display number it picked to the descriptor it is given, once it accepts clients. It
    // would reset when its last client leaves, and refuse the next one for that while.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const QByteArray path = xvfb.toLocal8Bit();
    char* const args[] = {const_cast<char*>(path.constData()),
                          const_cast<char*>("-displayfd"),
                          const_cast<char*>("3"),
                          const_cast<char*>("-screen"),
                          const_cast<char*>("0"),
                          const_cast<char*>(screen),
                          const_cast<char*>("-nolisten"),
                          const_cast<char*>("tcp"),
                          const_cast<char*>("-noreset"),
                          nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy of the write end closed, a server that exits early gives end of file below
    // instead of a read that never returns.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    // Stored before the number is read, so the destructor still ends and reaps the server when
    // start() fails below.
    m_pid = pid;
    QByteArray number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.isEmpty()) return false;
    // A server that reports 99 gives ":99".
    m_display = ':' + number;
    qputenv("DISPLAY", m_display);
    return true;
}

QProcess* OwnXServer::run(const QString& program, const QStringList& arguments) {
    auto* process = new ChildProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLocal8Bit(m_display));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    if (!process->waitForStarted()) {
        delete process;
        return nullptr;
    }
    m_programs.append(process);
    return process;
}

// Deletes the process, so the caller's pointer is dead afterwards. A program still running 5 s
// after the terminate request is killed.
void OwnXServer::stop(QProcess* process) {
    if (!process) return;
    m_programs.removeAll(process);
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished();
    }
    delete process;
}
