/*
 * Picks a writable folder for the user's files, trying the program's own folder first, and saves
 * pictures to a given path. The one-argument UserFileFolder() supplies the folder of the running
 * executable to the two-argument one, which keeps a locked, process-wide record of the folders
 * already reported in the log.
 */
#include "userfiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <mutex>

#include "dataprotection.h"
#include "log.h"

namespace kvos {
namespace {

QString executableDir() {
    // Read from the kernel: crash dumps choose their folder before any QCoreApplication exists.
    return QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
}

QString joined(const QString& dir, const QString& sub) {
    return sub.isEmpty() ? QDir::cleanPath(dir) : QDir::cleanPath(dir + "/" + sub);
}

}  // namespace

QString UserFileFolder(const QString& besideDir, const QString& sub) {
    const QString beside = joined(besideDir, sub);
    if (MakePrivateFolder(beside)) return beside;

    const QString own = joined(UserDataDir() + "/kelvora", sub);
    MakePrivateFolder(own);
    static std::mutex mutex;
    static QSet<QString> told;
    std::lock_guard<std::mutex> lock(mutex);
    if (!told.contains(beside)) {
        told.insert(beside);
        LogWrite(LOG_MSG, "%s cannot be written by this user: its files go to %s", qPrintable(beside),
                 qPrintable(own));
    }
    return own;
}

QString UserFileFolder(const QString& sub) { return UserFileFolder(executableDir(), sub); }

bool SavePrivateImage(const QImage& picture, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL tells a new file from an existing one, so a failed save removes only a file that this
    // call created.
    int fd = open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) fd = open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // A failed open() leaves the descriptor with this function, which must close it.
        close(fd);
        if (created) unlink(name.constData());
        return false;
    }
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    // flush() is part of the result: a full disk may show only when buffered data is written out.
    const bool written = picture.save(&file, format.isEmpty() ? nullptr : format.constData()) && file.flush();
    file.close();
    if (!written && created) unlink(name.constData());
    return written;
}

}  // namespace kvos
