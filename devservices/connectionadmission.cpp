#include "connectionadmission.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

#include "log.h"
#include "refusallog.h"

std::atomic<int> ConnectionAdmission::s_processHeld{0};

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
    caps.perProcess = int(qBound<qint64>(8, budget, 1 << 24));
    caps.perDoor = qMax(4, caps.perProcess / 2);
    caps.perAddress = qMax(2, caps.perProcess / 4);
    return caps;
}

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
        "services: open-file limit %llu: at most %d connections at a door, %d from one address, %d in all",
        static_cast<unsigned long long>(files.rlim_cur), caps.perDoor, caps.perAddress, caps.perProcess);
}

QByteArray ConnectionAdmission::addressKey(const QHostAddress& address) {
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);  // a mapped IPv4 address too
    if (v4) return QByteArray::number(ip4);
    const Q_IPV6ADDR ip6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(ip6.c), 8).toHex();
}

bool ConnectionAdmission::admit(QTcpSocket* socket) {
    const QHostAddress peer = socket->peerAddress();
    const QByteArray key = addressKey(peer);
    const Caps cap = processCaps();
    const int fromAddress = m_byAddress.value(key);
    const char* full = fromAddress >= cap.perAddress     ? "its address"
                       : m_held >= cap.perDoor           ? "this door"
                       : s_processHeld >= cap.perProcess ? "the services"
                                                         : nullptr;
    if (full) {
        RefusalLog::write(
            LOG_NOTE, m_refusedKind,
            "%s from %s: %s holds all the connections it may (%d from the address, %d at the door, "
            "%d in all)",
            m_door, peer.toString().toUtf8().constData(), full, fromAddress, m_held, s_processHeld.load());
        socket->abort();
        socket->deleteLater();
        return false;
    }
    m_byAddress[key] = fromAddress + 1;
    ++m_held;
    const int now = ++s_processHeld;
    for (int peak = g_peak; now > peak && !g_peak.compare_exchange_weak(peak, now);) {
    }
    connect(socket, &QObject::destroyed, this, [this, key] { release(key); });
    return true;
}

void ConnectionAdmission::release(const QByteArray& key) {
    auto it = m_byAddress.find(key);
    if (it != m_byAddress.end() && --it.value() <= 0) m_byAddress.erase(it);
    --m_held;
    const int now = --s_processHeld;
    int peak = g_peak;
    if (peak >= kTrimAfterPeak && now < peak / 4 && g_peak.compare_exchange_strong(peak, now)) {
        // After the socket is gone, not within its destruction.
        QTimer::singleShot(0, [] { ::malloc_trim(0); });
    }
}

void ConnectionAdmission::watch(QTcpServer* server) {
    connect(server, &QTcpServer::acceptError, this, [this, server](QAbstractSocket::SocketError) {
        RefusalLog::write(LOG_WARMING, "services: accept failed", "%s: %s; accepting again in %d ms", m_door,
                          server->errorString().toUtf8().constData(), kAcceptRetryMs);
        QTimer::singleShot(kAcceptRetryMs, server, [server] { server->resumeAccepting(); });
    });
}
