/*
 * Accepts connections from a listening socket through a read notifier of its own and puts each
 * descriptor to the screen callback. Both ways in, acceptSome and Qt's incomingConnection, end in
 * take, which either queues a socket as pending or resets and closes the descriptor. m_accepting
 * holds what the caller asked for and m_retrying a short pause after a failed accept.
 * acceptOnItsOwn needs the descriptor, so it comes after listening has begun.
 */
#include "doorserver.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/filter.h>
#include <sys/socket.h>
#include <unistd.h>

#include "log.h"
#include "refusallog.h"

namespace {
// An accept that failed for want of a file is tried again after this long.
constexpr int kAcceptAgainMs = 200;
}  // namespace

DoorServer::DoorServer(QObject* parent, std::function<QTcpSocket*(qintptr)> screen)
    : QTcpServer(parent), m_screen(std::move(screen)) {}

void DoorServer::acceptOnItsOwn() {
    delete m_notifier;
    QTcpServer::pauseAccepting();
    m_notifier = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    m_notifier->setEnabled(m_accepting);
    connect(m_notifier, &QSocketNotifier::activated, this, &DoorServer::acceptSome);
}

void DoorServer::setAccepting(bool on) {
    m_accepting = on;
    // During a retry pause the wish is only recorded; the timer's callback applies it.
    if (m_notifier) m_notifier->setEnabled(on && !m_retrying);
}

void DoorServer::acceptSome() {
    if (!isListening()) {
        // Closed (Qt's close() tells nobody): its descriptor may be another's by now.
        m_notifier->deleteLater();
        m_notifier = nullptr;
        return;
    }
    // m_accepting is read again each round, as a slot on newConnection may turn accepting off.
    // Connections left after the last round keep the descriptor readable, so the notifier fires
    // again.
    for (int i = 0; i < kAcceptsAtOnce && m_accepting; ++i) {
        const int descriptor =
            ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            if (take(descriptor)) emit newConnection();
            continue;
        }
        // These two end one attempt, not the accepting; each still uses up a round.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        RefusalLog::write(LOG_WARMING, "services: accept failed", "%s; accepting again in %d ms",
                          std::strerror(errno), kAcceptAgainMs);
        m_retrying = true;
        // The connection that could not be accepted stays queued and would fire the notifier
        // without pause.
        m_notifier->setEnabled(false);
        QTimer::singleShot(kAcceptAgainMs, this, [this] {
            m_retrying = false;
            setAccepting(m_accepting);
        });
        return;
    }
}

QTcpSocket* DoorServer::nextPendingConnection() {
    QTcpSocket* socket = QTcpServer::nextPendingConnection();
    if (m_notifier) QTcpServer::pauseAccepting();
    return socket;
}

void DoorServer::incomingConnection(qintptr descriptor) { take(int(descriptor)); }

bool DoorServer::take(int descriptor) {
    QTcpSocket* socket = m_screen(descriptor);
    if (socket) {
        // A connection takes the listening socket's filter with it: its own packets are none of its business.
        if (m_dropping) ::setsockopt(descriptor, SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0);
        socket->setParent(this);
        if (socket->setSocketDescriptor(descriptor)) {
            addPendingConnection(socket);
            return true;
        }
        delete socket;
    }
    // A reset, not a close that lingers: nothing of it stays behind.
    const linger reset{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(descriptor);
    return false;
}

bool DoorServer::dropFrom(const QVector<quint32>& addresses) {
    const int fd = int(socketDescriptor());
    if (fd < 0) return false;
    if (addresses.isEmpty()) {
        if (m_dropping) ::setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0);
        m_dropping = false;
        return true;
    }
    // IPv4 packets from one of the addresses are dropped, everything else taken whole.
    constexpr quint32 kTake = 0xffffffff, kDrop = 0;
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, quint32(SKF_NET_OFF)),  // version and header length
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0xf0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x40, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, kTake),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, quint32(SKF_NET_OFF + 12)),  // the source address
    };
    for (int i = 0; i < addresses.size() && i < kMaxDropped; ++i) {
        // A match falls through to the drop; any other address skips that one instruction and
        // meets the next comparison. The kernel loads the word in host order, hence the order
        // asked of the addresses. With 2000 of them the program has 5 + 4000 + 1 = 4006
        // instructions, under the kernel's limit of 4096.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, addresses[i], 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, kDrop));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, kTake));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Attaching replaces the filter already there; on failure the earlier one stays, and so does
    // m_dropping.
    if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) != 0) {
        RefusalLog::write(LOG_WARMING, "services: the kernel takes no list of addresses to drop at a door",
                          "%s", std::strerror(errno));
        return false;
    }
    m_dropping = true;
    return true;
}
