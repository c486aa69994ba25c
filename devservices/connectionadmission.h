#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include <atomic>

#include "tokenbucket.h"

class DoorServer;
class QHostAddress;
struct sockaddr_storage;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Who one listening door of the services lets in, so that no caller can take the process's open files
// from the others: a caller may hold the per-caller cap, the door its total and the whole process its budget.
// A connection that would pass one is let in all the same, and the oldest connection of the caller holding
// the most at this door is closed for it (the newcomer's own, when that is its caller): so a full door keeps
// room for callers that hold little, and many addresses each holding some share it with everyone else
// instead of closing it. Each is logged at the refusal log's bounded rate. The caps follow the process's
// open-file limit (kelvora-services raises it to the hard limit at start), with ceilings of their own, so
// that a high limit lets no caller hold more than a few hundred: the budget leaves files for the logs, the
// media nodes and their control links; a door may take half of it, a caller a quarter. A place is free again
// once its socket is destroyed, and once a flood's connections are mostly gone the memory they took is
// handed back to the system. It also paces each caller's requests at the door (takeRequest, for
// ConnectionPace), and its new connections: a caller may open twice its ceiling at once (kMaxPerCaller's
// at the least) and its ceiling a second after that. A new connection past that rate, or one at a full door
// whose caller holds its share of the door already, is refused as it is accepted, before anything is made of
// it (the door's server()): a crowd of callers that keeps the door full and comes back as fast as it is
// closed costs an accept and a close each, and the kernel's queue of new connections is emptied faster than
// it fills, so that others' connects do not wait behind it. A LAN address (IPv4) refused so is dropped by the
// kernel for a while (kDroppedMs and longer, DoorServer::dropFrom): a crowd whose connections come back the
// moment they are refused would keep that queue full however fast it is emptied. Used on the door's thread;
// the process's budget is shared by every door of every host in the process.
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
    static constexpr int kMaxPerCaller = 256;
    static constexpr int kMaxPerDoor = 4096;
    static constexpr int kMaxPerProcess = 16384;
    // What one caller's connections at a door may ask together (ConnectionPace bounds each one).
    static constexpr double kCallerRequestsPerSecond = 400;
    static constexpr double kCallerBurst = 200;
    // Raises or lowers kMaxPerCaller for every door of the process, before they open: for a bench, or a class
    // whose members all share one address. From 2 to kMaxPerDoor.
    static void setCallerCeiling(int ceiling);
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

    // Takes a connection just accepted in (closing another's if a cap is reached), or closes and deletes
    // it (false) when the door has nothing it could close. `caller`: as the caps count it.
    bool admit(QTcpSocket* socket, QByteArray* caller = nullptr);
    // One request of `caller` at `nowMs`, weighing `weight`; false, with how long until it may go in
    // `waitMs`, past its rate.
    bool takeRequest(const QByteArray& caller, qint64 nowMs, qint64* waitMs, double weight = 1);
    // Whether a new connection of `caller` (its address as the log shows it: `peer`) may come in at `nowMs`:
    // false, logged, past the caller's rate of new connections, or at a full door where the caller holds its
    // share (the door's cap shared by the callers holding any here).
    bool screen(const QByteArray& caller, const QByteArray& peer, qint64 nowMs);
    // A listening socket for this door, watch()ed, that screens each connection as it is accepted: one
    // refused is closed there and then, no socket made of it. Those it lets in are admit()ted without being
    // screened again.
    QTcpServer* server(QObject* parent);
    const char* door() const { return m_door; }
    // The caller of a connection from `from` to `to`, as the caps count it ("uid N" or an address's key),
    // and `peer` its address as the log shows it; `uid` owns the caller's socket where it is on this
    // machine, -1 where that is not known (errno says why).
    static QByteArray keyOf(const sockaddr_storage& from, const sockaddr_storage& to, qint64 uid,
                            QByteArray* peer);
    // The same, the kernel asked for the owner of the caller's socket where it is on this machine.
    static QByteArray keyOf(const sockaddr_storage& from, const sockaddr_storage& to, QByteArray* peer);
    // The caller of the connected socket `fd`, as the caps count it ("uid N" or an address's key), and
    // `peer` its address as the log shows it.
    static QByteArray callerKey(int fd, QByteArray* peer);
    // Keeps `server` accepting: one whose accept failed (no file left just then) tries again shortly
    // instead of never.
    void watch(QTcpServer* server);
    // QTcpServer::listen with a queue of kListenQueue connections not yet accepted, in place of Qt's 50.
    static bool listen(QTcpServer* server, const QHostAddress& address, quint16 port);
    static constexpr int kListenQueue = 4096;
    // How long the kernel drops what a LAN address refused at a server() sends to it (and up to half as long
    // again, at random): twice as long each time it is refused again, up to kMaxDroppedMs, until it has been
    // let alone for as long.
    static constexpr qint64 kDroppedMs = 1000;
    static constexpr qint64 kMaxDroppedMs = 32000;
    // Holds `caller` to the door's and the process's totals only, not to the per-caller cap, and closes
    // its connections only for another caller's newcomer, when nobody else holds any here: for the services'
    // own media nodes at the door they report to, whose reports of a flood must not be shed by it. Its own
    // newcomer at a full door is taken all the same, and the door accepts nothing more until there is room:
    // what comes meanwhile waits in the kernel's queue.
    void exemptFromCallerCap(const QByteArray& caller) { m_exempt = caller; }
    // This process's user as a local caller's key: what its own children connect as.
    static QByteArray ownUserKey();

private:
    static QByteArray addressKey(const QHostAddress& address);

    // Counts `socket` of `key` in, making room first where a cap is reached; false, logged, when there is
    // none to make.
    bool take(QTcpSocket* socket, const QByteArray& key, const QByteArray& peer);
    // Forgets the connection: it is gone or going.
    void release(QTcpSocket* socket);
    // Has the kernel drop what the caller of the connection `fd` sends to this door's servers for a while,
    // where it is an IPv4 address of another machine.
    void dropAWhile(qintptr fd, qint64 nowMs);
    // Gives the door's servers the addresses to drop now.
    void updateDropped();
    void pauseAccepting();
    void resumeIfRoom();

    const char* const m_door;
    const char* const m_refusedKind;
    QByteArray m_exempt;
    QList<QTcpServer*> m_servers;  // watch()ed
    QTimer* m_resume = nullptr;    // while accepting is paused
    QHash<QByteArray, QList<QTcpSocket*>> m_byCaller;  // oldest first
    QHash<QTcpSocket*, QByteArray> m_callerOf;
    // Kept after a caller's last connection until they would be full again: a caller that comes back at once
    // finds its rates as it left them.
    QHash<QByteArray, TokenBucket> m_rates;
    qint64 m_ratesSweptMs = 0;
    QHash<QByteArray, TokenBucket> m_connects;
    qint64 m_connectsSweptMs = 0;
    QList<DoorServer*> m_doorServers;  // server()s
    struct Dropped {
        qint64 untilMs = 0;
        qint64 forMs = 0;  // the last time
    };
    QHash<quint32, Dropped> m_dropped;  // IPv4 addresses, host order
    QTimer* m_droppedUpdate = nullptr;
    int m_held = 0;
    static std::atomic<int> s_processHeld;
    static std::atomic<int> s_callerCeiling;
};
