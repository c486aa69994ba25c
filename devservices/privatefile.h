#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>

// Writes `content` to `path` for this user alone (0600 from the moment the file exists): into a file of a
// name of its own beside it first (two writers never share one), synced, then renamed over it and the
// folder synced, so that neither a reader nor a crash meets half a file, and a link put in its place is
// replaced, not followed. False when it could not; `path` then holds what it held. Without `sync`, as
// WritePrivateFileAt.
bool WritePrivateFile(const QString& path, const QByteArray& content, bool sync = true);
// The same for `name` in the folder open as `folder` (OpenPrivateFolder), whatever that folder's path
// leads to meanwhile. Without `sync`, neither file nor folder is synced: the write outlasts the process's
// crash, not the machine's, and costs no wait on the disk.
bool WritePrivateFileAt(int folder, const QString& name, const QByteArray& content, bool sync = true);

// Reads `name` in the folder open as `folder`: only a regular file of this user's, not a link, with no
// group or other permissions, of at most `maxBytes`. False with the reason in `why` (no file: "missing").
bool ReadPrivateFileAt(int folder, const QString& name, qint64 maxBytes, QByteArray* content, QString* why);
// The same for a file that may be anyone's and readable by others: only a regular file, not a link, of at
// most `maxBytes`, and never a wait on a FIFO put in its place.
bool ReadFileAt(int folder, const QString& name, qint64 maxBytes, QByteArray* content, QString* why);
// ReadFileAt (or ReadPrivateFileAt with `own`) of the file at `path`.
bool ReadFile(const QString& path, qint64 maxBytes, QByteArray* content, QString* why, bool own = false);

// The INI text `existing` with `values` set in `group`, in the settings store's own format (what a client
// reads): made in a folder of this user's alone. Empty when it cannot be made.
QByteArray IniWith(const QByteArray& existing, const QString& group, const QVariantMap& values);

// Syncs a file written without sync (WritePrivateFileAt), and its folder, on a thread of its own: a sync can
// take seconds while the disk is busy, and the thread that wrote the file serves others meanwhile. Asks
// made while a sync runs are met by one more.
class PrivateFileSyncer {
public:
    // How long the owner's end waits for a sync under way, and the last ask, to be met.
    static constexpr int kFinalSyncMs = 5000;

    PrivateFileSyncer();
    // After a sync under way and the last ask, within kFinalSyncMs.
    ~PrivateFileSyncer();
    PrivateFileSyncer(const PrivateFileSyncer&) = delete;
    PrivateFileSyncer& operator=(const PrivateFileSyncer&) = delete;

    // Returns at once: `name` in the folder open as `folder` (kept open here as long as needed) is synced
    // as it stands then or later.
    void sync(int folder, const QString& name);

private:
    struct State;
    static void run(State& state);

    std::shared_ptr<State> m_state;
};
