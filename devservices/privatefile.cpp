/*
 * Replaces files whole and reads them back with checks on what was opened. The functions taking a
 * path open its folder and hand over to code that works relative to that descriptor, so the folder
 * stays the same one through all steps. A caller that can't wait for the disk writes with `sync`
 * false and then asks a PrivateFileSyncer, whose thread shares a locked State with it. IniWith()
 * uses both halves: it writes the old text to a temporary folder, lets QSettings change it there
 * and reads the result.
 */
#include "privatefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool WriteAll(int fd, const QByteArray& content) {
    for (qint64 done = 0; done < content.size();) {
        const ssize_t wrote = ::write(fd, content.constData() + done, size_t(content.size() - done));
        // A signal may interrupt a write before any byte is taken, which is no failure. A short
        // write goes on from `done`: of 10 bytes with 4 written, the next call gets the 6 from
        // offset 4.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += wrote;
    }
    return true;
}
}  // namespace

bool WritePrivateFile(const QString& path, const QByteArray& content, bool sync) {
    const QFileInfo info(path);
    const int folder =
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const bool written = WritePrivateFileAt(folder, info.fileName(), content, sync);
    ::close(folder);
    return written;
}

bool WritePrivateFileAt(int folder, const QString& name, const QByteArray& content, bool sync) {
    const QByteArray target = QFile::encodeName(name);
    QByteArray aside;
    int fd = -1;
    // A name no other writer uses: created here, never an existing file or a link.
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        // The leading dot hides the file from plain listings, and the random part in base 36 makes
        // a clash unlikely. Only a clash (EEXIST) is tried again, 16 times at most.
        aside = '.' + target + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        fd = ::openat(folder, aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // The mode given to openat() is cut by the umask, fchmod() sets exactly 0600. The chain stops
    // at the first failure, so nothing is synced after an incomplete write.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, content) && (!sync || ::fsync(fd) == 0);
    // close() stands first so that it runs even when `ok` is already false; it can itself report a
    // failed write, and then the target is not replaced.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::renameat(folder, aside.constData(), folder, target.constData()) == 0) {
        // The rename itself outlasts a crash only once the folder is synced.
        if (sync) ::fsync(folder);
        return true;
    }
    ::unlinkat(folder, aside.constData(), 0);
    return false;
}

// What the syncing thread shares with its owner: the thread may outlive the owner (see the destructor).
struct PrivateFileSyncer::State {
    std::mutex lock;
    // `wake` tells the thread of an ask or of the stop, `idle` tells the destructor that the
    // thread has left its loop.
    std::condition_variable wake, idle;
    bool stop = false;
    bool busy = false;  // a sync under way
    int folder = -1;    // of the latest ask, a descriptor of its own; -1 while none waits
    QByteArray name;
    // Closes the descriptor of an ask that the thread never took.
    ~State() {
        if (folder >= 0) ::close(folder);
    }
};

PrivateFileSyncer::PrivateFileSyncer() : m_state(std::make_shared<State>()) {
    // The lambda holds its own shared_ptr, so State lives until both the owner and the detached
    // thread have let go of it.
    std::thread([state = m_state] { run(*state); }).detach();
}

PrivateFileSyncer::~PrivateFileSyncer() {
    std::unique_lock<std::mutex> hold(m_state->lock);
    m_state->stop = true;
    m_state->wake.notify_all();
    // The last ask is met if the disk lets it within a bound; past it, the thread finishes alone (the file
    // is in place already and outlasts the process).
    m_state->idle.wait_for(hold, std::chrono::milliseconds(kFinalSyncMs),
                           [this] { return !m_state->busy && m_state->folder < 0; });
}

void PrivateFileSyncer::sync(int folder, const QString& name) {
    // A duplicate, so that the caller may close `folder` as soon as sync() returns.
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return;
    {
        const std::lock_guard<std::mutex> hold(m_state->lock);
        // A newer ask takes the place of one still waiting, whose descriptor nobody else would
        // close.
        if (m_state->folder >= 0) ::close(m_state->folder);
        m_state->folder = own;
        m_state->name = QFile::encodeName(name);
    }
    m_state->wake.notify_all();
}

void PrivateFileSyncer::run(State& state) {
    ::pthread_setname_np(::pthread_self(), "kv-file-sync");
    std::unique_lock<std::mutex> hold(state.lock);
    for (;;) {
        // The last ask is met even when stopping: it is what the process leaves behind.
        state.wake.wait(hold, [&] { return state.stop || state.folder >= 0; });
        // The wait ends without a folder only when `stop` is set, so a waiting ask is served
        // before the loop is left.
        if (state.folder < 0) break;
        const int folder = state.folder;
        const QByteArray name = state.name;
        // The descriptor now belongs to this thread alone: neither sync() nor ~State() may close
        // it. `busy` is set under the same lock, so the destructor can't take the gap for
        // idleness.
        state.folder = -1;
        state.busy = true;
        // Unlocked during the disk work, otherwise sync() would block its caller for as long as
        // the disk takes.
        hold.unlock();
        const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        ::fsync(folder);
        ::close(folder);
        hold.lock();
        state.busy = false;
    }
    state.idle.notify_all();
}

namespace {
// `own`: of this user's alone.
bool ReadRegularFileAt(int folder, const QString& name, qint64 maxBytes, bool own, QByteArray* content,
                       QString* why) {
    const int fd =
        ::openat(folder, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = errno == ENOENT  ? "missing"
               : errno == ELOOP ? "a link"
                                : QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // Asked of the open descriptor, not of the name, so the file checked is the file read. With
    // `own`, mode 0640 is refused since 0640 & 077 is 040, while 0600 leaves 0.
    struct stat info {};
    QString wrong;
    if (::fstat(fd, &info) != 0)
        wrong = "cannot be looked at";
    else if (!S_ISREG(info.st_mode))
        wrong = "not a file";
    else if (own && info.st_uid != ::geteuid())
        wrong = QString("owned by another user (uid %1)").arg(info.st_uid);
    else if (own && (info.st_mode & 077))
        wrong = QString("open to others (mode %1)").arg(info.st_mode & 0777, 4, 8, QChar('0'));
    else if (info.st_size > maxBytes)
        wrong = QString("larger than %1 bytes").arg(maxBytes);
    QByteArray bytes;
    if (wrong.isEmpty()) {
        // The size was held to `maxBytes` above, which must itself fit an int for this cast to
        // keep the value.
        bytes.resize(int(info.st_size));
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (got < 0 && errno == EINTR) continue;
            // Zero means the file has become shorter since fstat(); the count below then differs
            // and the read fails, leaving `content` untouched.
            if (got <= 0) break;
            done += got;
        }
        if (done != bytes.size()) wrong = "cannot be read whole";
    }
    ::close(fd);
    if (!wrong.isEmpty()) {
        *why = wrong;
        return false;
    }
    *content = bytes;
    return true;
}
}  // namespace

bool ReadPrivateFileAt(int folder, const QString& name, qint64 maxBytes, QByteArray* content, QString* why) {
    return ReadRegularFileAt(folder, name, maxBytes, true, content, why);
}

bool ReadFileAt(int folder, const QString& name, qint64 maxBytes, QByteArray* content, QString* why) {
    return ReadRegularFileAt(folder, name, maxBytes, false, content, why);
}

bool ReadFile(const QString& path, qint64 maxBytes, QByteArray* content, QString* why, bool own) {
    const QFileInfo info(path);
    const int folder =
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        *why = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const bool read = ReadRegularFileAt(folder, info.fileName(), maxBytes, own, content, why);
    ::close(folder);
    return read;
}

QByteArray IniWith(const QByteArray& existing, const QString& group, const QVariantMap& values) {
    QTemporaryDir made;
    if (!made.isValid()) return {};
    const QString path = made.filePath("settings.ini");
    if (!existing.isEmpty() && !WritePrivateFile(path, existing)) return {};
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.beginGroup(group);
        for (auto it = values.begin(); it != values.end(); ++it) ini.setValue(it.key(), it.value());
        ini.endGroup();
        // Writes the changes out now, so that status() covers the writing too and the file is
        // complete before it is read below.
        ini.sync();
        if (ini.status() != QSettings::NoError) return {};
    }
    QByteArray text;
    QString why;
    // The settings store makes it as the umask says; the folder is this user's alone.
    return ReadFile(path, 64 << 20, &text, &why) ? text : QByteArray();
}
