#include "accountlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>

#include "log.h"
#include "namedmutex.h"

namespace kvos {

AccountLock::~AccountLock() { release(); }

QString AccountLock::lockFilePath(const QString& account) {
    // A hash keeps any account text out of the file name.
    const QByteArray hash = QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QFile::decodeName(RuntimeDir()) + "/kelvora-account-" + QString::fromLatin1(hash) + ".lock";
}

bool AccountLock::tryLock(const QString& account) {
    if (isHeld() && m_account == account) return true;
    release();
    const QByteArray path = QFile::encodeName(lockFilePath(account));
    // Close-on-exec: a started program (the updater) must not inherit the lock.
    int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LogWrite(LOG_ERROR, "account lock: cannot open %s, errno %d", path.constData(), errno);
        return false;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    m_account = account;
    return true;
}

void AccountLock::release() {
    if (m_fd < 0) return;
    // The file stays: removing it could let two holders lock two different files of the same name.
    close(m_fd);
    m_fd = -1;
    m_account.clear();
}

}  // namespace kvos
