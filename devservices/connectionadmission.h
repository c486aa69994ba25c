#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <atomic>

class QHostAddress;
struct sockaddr_storage;
class QTcpServer;
class QTcpSocket;

// Who one listening door of the services lets in, so that no caller can take the process's open files
// from the others: a connection is admitted while its caller holds fewer than the per-caller cap, the door
// fewer than its total and the whole process fewer than its budget; any other is closed at once and
// logged at the refusal log's bounded rate. The caps follow the process's open-file limit (kelvora-services
// raises it to the hard limit at start): the budget leaves files for the logs, the media nodes and their
// control links; a door may take half of it, a caller a quarter, so that a flood of one door from many
// addresses still leaves the other doors room. A place is free again once its socket is destroyed, and once a
// flood's connections are mostly gone the memory they took is handed back to the system. Used on the door's
// thread; the process's budget is shared by every door of every host in the process.
//
// A caller is its address (an IPv6 caller's /64: its network hands it any number of addresses), but a
// local one is the user owning its socket: on loopback (or the host's own address) every local user has
// the same addresses, and any of 127/8 to pick from. The owner is asked of the kernel's socket table by
// the connection's exact addresses and ports; where that fails, the address stands, logged at the refusal
// log's rate.
class ConnectionAdmission : public QObject {
public:
    struct Caps {
        int perAddress = 0;  // per caller
        int perDoor = 0;
        int perProcess = 0;
    };
    // The caps for a process with this soft open-file limit, and those of this process's limit now.
    static Caps capsFor(qint64 openFiles);
    static Caps processCaps();
    // Raises the process's soft open-file limit to the hard one, as the services do before their doors
    // open, and logs the caps that follow.
    static void raiseOpenFileLimit();

    // `door` names it in the log; `refusedKind` is the refusal log's kind of its refused connections. Both
    // string literals.
    ConnectionAdmission(const char* door, const char* refusedKind, QObject* parent = nullptr);
    ~ConnectionAdmission() override;

    // Takes a connection just accepted in, or closes and deletes it (false).
    bool admit(QTcpSocket* socket);
    // The caller of a connection from `from` to `to`, as the caps count it ("uid N" or an address's key),
    // and `peer` its address as the log shows it; `uid` owns the caller's socket where it is on this
    // machine, -1 where that is not known (errno says why).
    static QByteArray keyOf(const sockaddr_storage& from, const sockaddr_storage& to, qint64 uid,
                            QByteArray* peer);
    // Keeps `server` accepting: one whose accept failed (no file left just then) tries again shortly
    // instead of never.
    void watch(QTcpServer* server);

private:
    static QByteArray addressKey(const QHostAddress& address);
    // The caller of the connected socket `fd`, as the caps count it ("uid N" or an address's key), and
    // `peer` its address as the log shows it.
    static QByteArray callerKey(int fd, QByteArray* peer);
    // Counts a connection of `key` in; false, logged, when a cap is reached.
    bool take(const QByteArray& key, const QByteArray& peer);
    void release(const QByteArray& key);

    const char* const m_door;
    const char* const m_refusedKind;
    QHash<QByteArray, int> m_byCaller;
    int m_held = 0;
    static std::atomic<int> s_processHeld;
};
