/*
 * Opens a program file, checks it through the open descriptor and starts it from there. The member
 * descriptor joins the two steps: open must succeed before startDetached, and the file stays open
 * for further starts until the next open or the destructor. The stored path serves only as the
 * program's own name in its arguments.
 */
#include "checkedprogram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace kvos {

CheckedProgram::~CheckedProgram() { close(); }

void CheckedProgram::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool CheckedProgram::open(const QString& path, QString* why) {
    // Dropped first, so a refused path leaves nothing that could be started.
    close();
    auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    const QFileInfo info(path);
    // The file is opened relative to this descriptor, so the folder checked is the one it comes
    // from even if the path is renamed meanwhile.
    const int dir =
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return refuse(QString("folder: %1").arg(strerror(errno)));
    struct stat dirStat;
    // Mode 0755 passes, 0775 fails for its group write bit.
    const bool dirOk = fstat(dir, &dirStat) == 0 && (dirStat.st_uid == geteuid() || dirStat.st_uid == 0) &&
                       !(dirStat.st_mode & (S_IWGRP | S_IWOTH));
    // No link: a link is not the file that was checked.
    const int fd = dirOk ? openat(dir, QFile::encodeName(info.fileName()).constData(),
                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)
                         : -1;
    // Saved because close may change errno.
    const int openError = errno;
    ::close(dir);
    if (!dirOk) return refuse("folder writable by others");
    if (fd < 0) return refuse(openError == ENOENT ? QString("missing") : QString(strerror(openError)));

    // O_NONBLOCK above lets a FIFO of that name open without waiting for a writer, so that the
    // type check here can refuse it.
    struct stat fileStat;
    QString reason;
    if (fstat(fd, &fileStat) != 0)
        reason = strerror(errno);
    else if (!S_ISREG(fileStat.st_mode))
        reason = "not a regular file";
    else if (fileStat.st_uid != geteuid())
        reason = "not owned by the user";
    else if (fileStat.st_mode & (S_IWGRP | S_IWOTH))
        reason = "writable by others";
    if (!reason.isEmpty()) {
        ::close(fd);
        return refuse(reason);
    }
    // From here the object owns the descriptor.
    m_fd = fd;
    m_path = info.absoluteFilePath();
    return true;
}

bool CheckedProgram::startDetached(const QStringList& arguments, qint64* pid, QString* why) {
    if (m_fd < 0) {
        if (why) *why = "not opened";
        return false;
    }
    // The kernel runs the descriptor's file; a script's interpreter reads it through the same descriptor,
    // so the child keeps it open (dup2 onto itself clears close-on-exec in the child only).
    const QByteArray program = "/proc/self/fd/" + QByteArray::number(m_fd);
    // The program sees its checked path as argv[0], not the /proc name.
    std::vector<QByteArray> texts{QFile::encodeName(m_path)};
    for (const QString& argument : arguments) texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    // Taken once texts is complete; argv only points into it, so texts must outlive the spawn.
    for (QByteArray& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, m_fd, m_fd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Blocked and ignored signals pass through exec, so the child gets an empty mask and the
    // default SIGPIPE whatever this process uses.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // In a session of its own the child does not get the signals of this process's terminal, such
    // as Ctrl+C.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int rc = posix_spawn(&child, program.constData(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawn returns the error number instead of setting errno.
        if (why) *why = strerror(rc);
        return false;
    }
    if (pid) *pid = child;
    return true;
}

}  // namespace kvos
