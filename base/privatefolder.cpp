/*
 * Creates folders closed to other users, and hands out a descriptor for one only after checking
 * its type, owner and mode.
 */
#include "privatefolder.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

bool MakePrivateFolder(const QString& path) {
    const QByteArray full = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    QByteArray prefix;
    for (const QByteArray& part : full.split('/')) {
        if (part.isEmpty()) continue;
        prefix += '/' + part;
        // For /a/b this tries /a, then /a/b. EEXIST also comes back for a plain file, so the stat
        // below decides the result, not this loop.
        if (mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST) break;
    }
    struct stat info;
    return stat(full.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           access(full.constData(), W_OK | X_OK) == 0;
}

int OpenPrivateFolder(const QString& path, QString* why) {
    MakePrivateFolder(path);
    const QByteArray name = QFile::encodeName(path);
    const int fd = open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP || errno == ENOTDIR ? QString("not a folder (a link?)")
                                                  : QString::fromLocal8Bit(strerror(errno));
        return -1;
    }
    // Checked through the descriptor, so the answer holds for the folder opened even if the path
    // is renamed meanwhile.
    struct stat info;
    const bool looked = fstat(fd, &info) == 0;
    if (!looked || info.st_uid != geteuid()) {
        *why = !looked ? QString("cannot be looked at")
                       : QString("owned by another user (uid %1)").arg(info.st_uid);
        close(fd);
        return -1;
    }
    why->clear();
    if ((info.st_mode & 077) == 0) return fd;
    *why = QString("was open to others (mode %1)").arg(info.st_mode & 0777, 4, 8, QChar('0'));
    if (fchmod(fd, 0700) == 0) return fd;
    close(fd);
    return -1;
}

// umask can be read only by setting it: the inner call leaves 0 for a moment, then 002 becomes 022
// and 077 stays 077.
void KeepNewFilesFromOthers() { umask(umask(0) | 022); }
