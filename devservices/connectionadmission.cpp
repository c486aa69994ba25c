#include "connectionadmission.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connectionpace.h"
#include "doorserver.h"
#include "log.h"
#include "refusallog.h"
#include "sockdiag.h"

std::atomic<int> ConnectionAdmission::s_processHeld{0};
std::atomic<int> ConnectionAdmission::s_callerCeiling{kMaxPerCaller};

namespace {
// A server whose accept failed tries again after this long.
constexpr int kAcceptRetryMs = 200;
// Once this many connections have come and mostly gone, what they held is handed back to the system
// (malloc keeps freed memory for itself otherwise, and a flood's would stay for good).
constexpr int kTrimAfterPeak = 64;
std::atomic<int> g_peak{0};
}  // namespace

ConnectionAdmission::Caps ConnectionAdmission::capsFor(qint64 openFiles) {
    // Files kept for everything but the doors' connections: logs, the media nodes' pipes, probes and
    // control links (a few per node, up to 64 nodes), the services' own clients.
    const qint64 budget = openFiles - 256 - openFiles / 16;
    Caps caps;
    caps.perProcess = int(qBound<qint64>(8, budget, kMaxPerProcess));
    caps.perDoor = qBound(4, caps.perProcess / 2, kMaxPerDoor);
    caps.perAddress = qBound(2, caps.perProcess / 4, s_callerCeiling.load());
    return caps;
}

QByteArray ConnectionAdmission::ownUserKey() { return "uid " + QByteArray::number(qint64(::geteuid())); }

void ConnectionAdmission::setCallerCeiling(int ceiling) { s_callerCeiling = qBound(2, ceiling, kMaxPerDoor); }

ConnectionAdmission::ConnectionAdmission(const char* door, const char* refusedKind, QObject* parent)
    : QObject(parent), m_door(door), m_refusedKind(refusedKind) {}

ConnectionAdmission::~ConnectionAdmission() { s_processHeld -= m_held; }

ConnectionAdmission::Caps ConnectionAdmission::processCaps() {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    return capsFor(files.rlim_cur == RLIM_INFINITY ? (1 << 24) : qint64(files.rlim_cur));
}

void ConnectionAdmission::raiseOpenFileLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    const Caps caps = processCaps();
    LogWrite(
        LOG_NOTE,
        "services: open-file limit %llu: at most %d connections at a door, %d from one caller, %d in all",
        static_cast<unsigned long long>(files.rlim_cur), caps.perDoor, caps.perAddress, caps.perProcess);
}

QByteArray ConnectionAdmission::addressKey(const QHostAddress& address) {
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);  // a mapped IPv4 address too
    if (v4) return QByteArray::number(ip4);
    const Q_IPV6ADDR ip6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(ip6.c), 8).toHex();
}

namespace {
bool IsLoopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
    const in6_addr& ip6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&ip6) || (IN6_IS_ADDR_V4MAPPED(&ip6) && ip6.s6_addr[12] == 127);
}

bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    return IN6_ARE_ADDR_EQUAL(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                              &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr);
}

// The user owning the TCP socket of this machine at `peer` that is connected to `local`, -1 when the
// kernel names none. One request and its answer, which the kernel queues before the send returns.
qint64 LocalSocketOwner(const sockaddr_storage& peer, const sockaddr_storage& local) {
    TcpDiagRequest ask(peer.ss_family, 0);
    ask.request.idiag_states = ~0u;
    inet_diag_sockid& id = ask.request.id;
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // The peer's socket: its own address is our caller's, its destination ours.
    const auto from = IpPartsOf(peer), to = IpPartsOf(local);
    std::memcpy(&id.idiag_sport, from.port, 2);
    std::memcpy(&id.idiag_dport, to.port, 2);
    std::memcpy(id.idiag_src, from.ip, from.size);
    std::memcpy(id.idiag_dst, to.ip, to.size);
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return -1;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    qint64 uid = -1;
    alignas(nlmsghdr) char answer[1024];
    if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        sizeof ask) {
        const ssize_t got = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
        if (got > 0 && NLMSG_OK(header, size_t(got)) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
            uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
        else if (got > 0 && NLMSG_OK(header, size_t(got)) && header->nlmsg_type == NLMSG_ERROR &&
                 header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)))
            errno = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
        else if (got >= 0)
            errno = EPROTO;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return uid;
}
}  // namespace

QByteArray ConnectionAdmission::callerKey(int fd, QByteArray* peer) {
    sockaddr_storage from{}, to{};
    socklen_t fromSize = sizeof from, toSize = sizeof to;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&from), &fromSize) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&to), &toSize) != 0 ||
        (from.ss_family != AF_INET && from.ss_family != AF_INET6)) {
        *peer = "an unknown address";
        return "unknown";
    }
    return keyOf(from, to, peer);
}

QByteArray ConnectionAdmission::keyOf(const sockaddr_storage& from, const sockaddr_storage& to,
                                      QByteArray* peer) {
    const bool local = IsLoopback(from) || SameHost(from, to);
    return keyOf(from, to, local ? LocalSocketOwner(from, to) : -1, peer);
}

QByteArray ConnectionAdmission::keyOf(const sockaddr_storage& from, const sockaddr_storage& to, qint64 uid,
                                      QByteArray* peer) {
    const QHostAddress address(reinterpret_cast<const sockaddr*>(&from));
    *peer = address.toString().toUtf8();
    if (!IsLoopback(from) && !SameHost(from, to)) return addressKey(address);
    if (uid < 0) {
        RefusalLog::write(LOG_NOTE, "services: local caller's user unknown",
                          "%s: the kernel names no owner of its socket (%s), counted by its address",
                          peer->constData(), std::strerror(errno));
        return addressKey(address);
    }
    *peer += " (uid " + QByteArray::number(uid) + ')';
    return "uid " + QByteArray::number(uid);
}

namespace {
// Buckets of callers gone quiet are forgotten once they are full again, looked for at most this often.
constexpr qint64 kSweepMs = 500;

// A door's servers accept on their own.
void SetAccepting(QTcpServer* server, bool on) {
    if (auto* door = dynamic_cast<DoorServer*>(server))
        door->setAccepting(on);
    else if (on)
        server->resumeAccepting();
    else
        server->pauseAccepting();
}

// Forgets the buckets of `table` that are full again at `nowMs`: nothing is lost with them.
void Sweep(QHash<QByteArray, TokenBucket>& table, qint64 nowMs, qint64* sweptMs) {
    if (nowMs - *sweptMs < kSweepMs) return;
    *sweptMs = nowMs;
    for (auto it = table.begin(); it != table.end();)
        it = nowMs >= it->fullAtMs() ? table.erase(it) : std::next(it);
}

// Where a server screened a connection, what admit() takes of it.
constexpr char kCallerProperty[] = "kvCaller";
constexpr char kPeerProperty[] = "kvPeer";
}  // namespace

bool ConnectionAdmission::admit(QTcpSocket* socket, QByteArray* caller) {
    QByteArray peer;
    QByteArray key = socket->property(kCallerProperty).toByteArray();
    if (!key.isEmpty()) {
        peer = socket->property(kPeerProperty).toByteArray();
    } else {
        key = callerKey(int(socket->socketDescriptor()), &peer);
        if (!screen(key, peer, ConnectionPace::nowMs())) {
            socket->abort();
            socket->deleteLater();
            return false;
        }
    }
    if (!take(socket, key, peer)) {
        socket->abort();
        socket->deleteLater();
        return false;
    }
    connect(socket, &QObject::destroyed, this, [this, socket] { release(socket); });
    if (caller) *caller = key;
    return true;
}

bool ConnectionAdmission::takeRequest(const QByteArray& caller, qint64 nowMs, qint64* waitMs, double weight) {
    Sweep(m_rates, nowMs, &m_ratesSweptMs);
    auto rate = m_rates.find(caller);
    if (rate == m_rates.end())
        rate = m_rates.insert(caller, TokenBucket(kCallerRequestsPerSecond, kCallerBurst));
    return rate->take(nowMs, waitMs, weight);
}

bool ConnectionAdmission::screen(const QByteArray& caller, const QByteArray& peer, qint64 nowMs) {
    if (caller == m_exempt) return true;
    const Caps cap = processCaps();
    Sweep(m_connects, nowMs, &m_connectsSweptMs);
    auto connects = m_connects.find(caller);
    // What the thread can take, not what is held: a lowered ceiling (a low open-file limit) leaves it.
    const int perSecond = std::max<int>(kMaxPerCaller, s_callerCeiling);
    if (connects == m_connects.end())
        connects = m_connects.insert(caller, TokenBucket(perSecond, 2.0 * perSecond));
    if (!connects->take(nowMs)) {
        RefusalLog::write(LOG_NOTE, m_refusedKind,
                          "%s from %s: refused, its caller opens more than %d connections a second", m_door,
                          peer.constData(), perSecond);
        return false;
    }
    if (m_held < cap.perDoor && s_processHeld < cap.perProcess) return true;
    const auto holding = m_byCaller.constFind(caller);
    const int holds = holding == m_byCaller.constEnd() ? 0 : int(holding->size());
    const int callers = int(m_byCaller.size()) + (holds == 0 ? 1 : 0);
    const int share = std::max(1, cap.perDoor / callers);
    if (holds < share) return true;
    RefusalLog::write(LOG_NOTE, m_refusedKind,
                      "%s from %s: refused, the services are full (%d at the door, %d in all) and its caller "
                      "holds its share of the door (%d of %d callers' %d)",
                      m_door, peer.constData(), m_held, s_processHeld.load(), holds, callers, cap.perDoor);
    return false;
}

bool ConnectionAdmission::take(QTcpSocket* socket, const QByteArray& key, const QByteArray& peer) {
    const Caps cap = processCaps();
    const int fromCaller = m_byCaller.value(key).size();
    const bool capped = key != m_exempt;
    const bool callerFull = capped && fromCaller >= cap.perAddress;
    const char* full = callerFull                        ? "its caller"
                       : m_held >= cap.perDoor           ? "this door"
                       : s_processHeld >= cap.perProcess ? "the services"
                                                         : nullptr;
    if (full) {
        // The caller's own oldest where it is at its cap, else that of whoever holds the most here, the
        // exempt caller last.
        auto most = m_byCaller.find(key);
        if (!callerFull) {
            most = m_byCaller.end();
            for (auto it = m_byCaller.begin(); it != m_byCaller.end(); ++it) {
                if (it->isEmpty()) continue;
                const bool exempt = it.key() == m_exempt;
                const bool mostExempt = most != m_byCaller.end() && most.key() == m_exempt;
                if (most == m_byCaller.end() || (mostExempt && !exempt) ||
                    (exempt == mostExempt && it->size() > most->size()))
                    most = it;
            }
        }
        if (key == m_exempt && (most == m_byCaller.end() || most->isEmpty() || most.key() == m_exempt)) {
            pauseAccepting();
        } else if (most == m_byCaller.end() || most->isEmpty()) {
            RefusalLog::write(LOG_NOTE, m_refusedKind,
                              "%s from %s: %s holds all the connections it may (%d at the door, %d in all), "
                              "none of them here",
                              m_door, peer.constData(), full, m_held, s_processHeld.load());
            return false;
        } else {
            QTcpSocket* oldest = most->first();
            RefusalLog::write(LOG_NOTE, m_refusedKind,
                              "%s from %s: %s holds all the connections it may (%d from the caller, %d at the "
                              "door, %d in all): the oldest of %s, who holds %d here, is closed",
                              m_door, peer.constData(), full, fromCaller, m_held, s_processHeld.load(),
                              most.key() == key ? "the same caller" : "another caller", int(most->size()));
            release(oldest);
            // Not within this call: the door's own handlers of its end run as for any other end.
            QTimer::singleShot(0, oldest, [oldest] { oldest->abort(); });
        }
    }
    m_byCaller[key].append(socket);
    m_callerOf.insert(socket, key);
    ++m_held;
    const int now = ++s_processHeld;
    for (int peak = g_peak; now > peak && !g_peak.compare_exchange_weak(peak, now);) {
    }
    return true;
}

void ConnectionAdmission::release(QTcpSocket* socket) {
    const auto of = m_callerOf.find(socket);
    if (of == m_callerOf.end()) return;  // closed for another already
    auto it = m_byCaller.find(of.value());
    m_callerOf.erase(of);
    if (it != m_byCaller.end() && it->removeOne(socket) && it->isEmpty()) m_byCaller.erase(it);
    --m_held;
    const int now = --s_processHeld;
    int peak = g_peak;
    if (peak >= kTrimAfterPeak && now < peak / 4 && g_peak.compare_exchange_strong(peak, now)) {
        // After the socket is gone, not within its destruction.
        QTimer::singleShot(0, [] { ::malloc_trim(0); });
    }
    resumeIfRoom();
}

void ConnectionAdmission::pauseAccepting() {
    if (m_resume) return;
    RefusalLog::write(LOG_NOTE, m_refusedKind, "%s: its own nodes hold all the connections it may (%d at the door, "
                      "%d in all): it accepts again once there is room", m_door, m_held, s_processHeld.load());
    for (QTcpServer* server : qAsConst(m_servers)) SetAccepting(server, false);
    // The process's total may be freed at another door, which tells nobody here.
    m_resume = new QTimer(this);
    connect(m_resume, &QTimer::timeout, this, &ConnectionAdmission::resumeIfRoom);
    m_resume->start(kAcceptRetryMs);
}

void ConnectionAdmission::resumeIfRoom() {
    if (!m_resume) return;
    const Caps cap = processCaps();
    if (m_held >= cap.perDoor || s_processHeld >= cap.perProcess) return;
    m_resume->stop();
    m_resume->deleteLater();
    m_resume = nullptr;
    for (QTcpServer* server : qAsConst(m_servers)) SetAccepting(server, true);
}

QTcpServer* ConnectionAdmission::server(QObject* parent) {
    auto* server = new DoorServer(parent, [this](qintptr fd) -> QTcpSocket* {
        const qint64 now = ConnectionPace::nowMs();
        // What came in from a dropped address before the kernel had the list: refused, and told already.
        if (!m_dropped.isEmpty()) {
            sockaddr_in from{};
            socklen_t size = sizeof from;
            if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&from), &size) == 0 && from.sin_family == AF_INET &&
                m_dropped.value(ntohl(from.sin_addr.s_addr)).untilMs > now)
                return nullptr;
        }
        QByteArray peer;
        const QByteArray key = callerKey(int(fd), &peer);
        if (!screen(key, peer, now)) {
            dropAWhile(fd, now);
            return nullptr;
        }
        auto* socket = new QTcpSocket;
        socket->setProperty(kCallerProperty, key);
        socket->setProperty(kPeerProperty, peer);
        return socket;
    });
    watch(server);
    m_doorServers.append(server);
    connect(server, &QObject::destroyed, this, [this, server] { m_doorServers.removeOne(server); });
    return server;
}

void ConnectionAdmission::dropAWhile(qintptr fd, qint64 nowMs) {
    sockaddr_storage from{}, to{};
    socklen_t fromSize = sizeof from, toSize = sizeof to;
    if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&from), &fromSize) != 0 ||
        ::getsockname(int(fd), reinterpret_cast<sockaddr*>(&to), &toSize) != 0 || IsLoopback(from) ||
        SameHost(from, to))
        return;
    bool v4 = false;
    const quint32 address = QHostAddress(reinterpret_cast<const sockaddr*>(&from)).toIPv4Address(&v4);
    if (!v4 || (!m_dropped.contains(address) && m_dropped.size() >= DoorServer::kMaxDropped)) return;
    Dropped& dropped = m_dropped[address];
    // What came in before the kernel had the list.
    if (dropped.untilMs > nowMs) return;
    dropped.forMs = dropped.forMs == 0 ? kDroppedMs : std::min(2 * dropped.forMs, kMaxDroppedMs);
    // Spread: a crowd's addresses, dropped together, would all come back together.
    dropped.untilMs = nowMs + dropped.forMs + QRandomGenerator::global()->bounded(int(dropped.forMs / 2 + 1));
    if (!m_droppedUpdate) {
        m_droppedUpdate = new QTimer(this);
        m_droppedUpdate->setSingleShot(true);
        connect(m_droppedUpdate, &QTimer::timeout, this, &ConnectionAdmission::updateDropped);
    }
    // At once: the crowd's next connections are in the kernel's queue already.
    updateDropped();
}

void ConnectionAdmission::updateDropped() {
    const qint64 now = ConnectionPace::nowMs();
    QVector<quint32> addresses;
    qint64 next = 0;
    for (auto it = m_dropped.begin(); it != m_dropped.end();) {
        // Remembered, no longer dropped, for as long as it was dropped the last time.
        const qint64 due = it->untilMs > now ? it->untilMs : it->untilMs + it->forMs;
        if (due <= now) {
            it = m_dropped.erase(it);
            continue;
        }
        if (it->untilMs > now) addresses.append(it.key());
        next = next == 0 ? due : std::min(next, due);
        ++it;
    }
    for (DoorServer* server : qAsConst(m_doorServers)) server->dropFrom(addresses);
    if (next > 0) m_droppedUpdate->start(int(next - now));
}

void ConnectionAdmission::watch(QTcpServer* server) {
    m_servers.append(server);
    connect(server, &QObject::destroyed, this, [this, server] { m_servers.removeOne(server); });
    connect(server, &QTcpServer::acceptError, this, [this, server](QAbstractSocket::SocketError) {
        RefusalLog::write(LOG_WARMING, "services: accept failed", "%s: %s; accepting again in %d ms", m_door,
                          server->errorString().toUtf8().constData(), kAcceptRetryMs);
        QTimer::singleShot(kAcceptRetryMs, server, [this, server] {
            if (!m_resume) SetAccepting(server, true);  // else once there is room
        });
    });
}

bool ConnectionAdmission::listen(QTcpServer* server, const QHostAddress& address, quint16 port) {
    if (!server->listen(address, port)) return false;
    if (auto* door = dynamic_cast<DoorServer*>(server)) door->acceptOnItsOwn();
    // Past Qt's queue of 50, a burst of connections (a media node's notices of the flood it is ending, all
    // at once) has its SYNs dropped, each sent again only a second later, and the node's places wait with
    // them. A second listen() sets the queue anew; the kernel holds it to net.core.somaxconn.
    if (::listen(int(server->socketDescriptor()), kListenQueue) != 0)
        LogWrite(LOG_WARMING, "services: listen queue left at Qt's: %s", std::strerror(errno));
    return true;
}
