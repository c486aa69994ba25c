/*
 * Keeps one HTTP connection to each worker process of a node and gives every command to all of
 * them, driven by socket signals. connectMore() opens links, and each first asks its worker for
 * its pid. onReadyRead() takes that answer, lets go of a link whose worker is already held, and
 * gives an accepted one the commands kept in m_unreached, which sendNext() then sends one at a
 * time. A link that closes or answers badly goes through remove(), which keeps its unanswered
 * commands and schedules connectMore() again.
 */
#include "nodecontrol.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include "log.h"

namespace {
// Which worker takes a new connection is the kernel's choice (its hash of the addresses): a connection to a
// worker already reached is closed and another one tried, up to this many per worker.
const int kAttemptsPerWorker = 40;
const int kRetryMs = 200;
const int kMaxResponseBytes = 64 * 1024;
}  // namespace

NodeControl::NodeControl(const QString& host, quint16 port, const QByteArray& path, int workers,
                         const QString& name, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_port(port),
      m_path(path),
      m_workers(std::max(1, workers)),
      m_name(name.toUtf8()) {
    connectMore();
}

NodeControl::~NodeControl() {
    // The socket lambdas hold raw Link pointers, which die with m_links, while the sockets live on
    // as children until the QObject base is destroyed. Cut off here, none can run on a freed link.
    for (auto& link : m_links) link->socket->disconnect(this);
}

int NodeControl::workersReached() const {
    return int(std::count_if(m_links.begin(), m_links.end(), [](const auto& link) { return link->pid > 0; }));
}

void NodeControl::send(const QByteArray& command) {
    // A node that could not be reached (down a while) is tried afresh.
    if (m_links.empty() && !m_retryPending && m_attempts >= kAttemptsPerWorker * m_workers) {
        m_attempts = 0;
        connectMore();
    }
    // With 2 of 4 workers reached, those two get the command below and it is also kept for the
    // other two. A link still waiting for its pid is skipped in the loop and takes the command
    // from m_unreached once accepted.
    if (workersReached() < m_workers) keepUnreached({command});
    for (auto& link : m_links) {
        if (link->pid <= 0) continue;
        link->queue << command;
        sendNext(link.get());
    }
}

void NodeControl::connectMore() {
    m_retryPending = false;
    while (int(m_links.size()) < m_workers && m_attempts < kAttemptsPerWorker * m_workers) {
        ++m_attempts;
        auto link = std::make_unique<Link>();
        // Each Link has its own heap allocation, so this pointer stays good when the vector moves
        // its elements, until remove() erases the link.
        Link* raw = link.get();
        link->socket = new QTcpSocket(this);
        connect(link->socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(link->socket, &QTcpSocket::disconnected, this, [this, raw] { onClosed(raw); });
        connect(link->socket, &QTcpSocket::errorOccurred, this, [this, raw] { onClosed(raw); });
        // The first request asks the worker which it is.
        link->socket->connectToHost(m_host, m_port);
        link->socket->write("GET " + m_path + "/worker HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Holds commands back until the pid is known. `sent` stays empty, so a link lost at this
        // stage has no command to repeat.
        link->waiting = true;
        m_links.push_back(std::move(link));
    }
    if (int(m_links.size()) < m_workers && m_attempts >= kAttemptsPerWorker * m_workers && !m_shortLogged) {
        m_shortLogged = true;
        // A warning: a node restarted on purpose is not reached for a moment either.
        LogWrite(LOG_WARMING,
                 "media node %s: only %d of its %d workers reached on its control port %d: logins and grants "
                 "withdrawn now stay on the others until they are reached; check that the node runs and that "
                 "this port reaches it",
                 m_name.constData(), workersReached(), m_workers, int(m_port));
    }
}

void NodeControl::sendNext(Link* link) {
    // One request at a time per connection, so an answer always belongs to `sent`.
    if (link->waiting || link->queue.isEmpty()) return;
    link->waiting = true;
    link->sent = link->queue.takeFirst();
    link->socket->write("GET " + m_path + "/control/" + link->sent + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

void NodeControl::onReadyRead(Link* link) {
    link->input += link->socket->readAll();
    for (;;) {
        const int end = link->input.indexOf("\r\n\r\n");
        if (end < 0) {
            // remove() frees the link, so nothing may touch it afterwards; hence the return here
            // and below.
            if (link->input.size() > kMaxResponseBytes) return remove(link);
            return;
        }
        qint64 length = 0;
        for (const QByteArray& line : link->input.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (length < 0 || length > kMaxResponseBytes) return remove(link);
        // With the header's end at 100 and a body of 5, 109 bytes are needed. Until then the input
        // stays as it is and is parsed again on the next read.
        if (link->input.size() < end + 4 + length) return;
        const bool ok = link->input.startsWith("HTTP/1.1 200");
        const QByteArray status = link->input.left(link->input.indexOf('\r')).left(64);
        const QByteArray body = link->input.mid(end + 4, int(length));
        link->input.remove(0, end + 4 + int(length));
        link->waiting = false;
        // Any answer settles the command, a refusal too: it is logged below and not sent again.
        link->sent.clear();
        if (link->pid == 0) {
            const qint64 pid = ok ? body.trimmed().toLongLong() : 0;
            // A pid already held means the kernel picked the same worker again. This link's own
            // pid is still 0, so it cannot match a valid one.
            const bool known = std::any_of(m_links.begin(), m_links.end(),
                                           [pid](const auto& other) { return other->pid == pid; });
            if (pid <= 0 || known) return remove(link);
            link->pid = pid;
            // Must be worked out before the pid is inserted. The first worker ever reached is not
            // fresh, as there is nothing to compare it with.
            link->fresh = !m_seenPids.isEmpty() && !m_seenPids.contains(pid);
            m_seenPids.insert(pid);
            // Commands its node had before a restart go once more (a drop done twice drops nothing more).
            link->queue = m_unreached;
            const bool restarted = std::all_of(m_links.begin(), m_links.end(), [](const auto& other) {
                return other->pid <= 0 || other->fresh;
            });
            if (restarted) {
                if (!m_unreached.isEmpty())
                    LogWrite(
                        LOG_NOTE,
                        "media node %s restarted (its workers are new): %d commands for its old sessions "
                        "dropped",
                        m_name.constData(), int(m_unreached.size()));
                clearUnreached();
                // With 101 and 102 seen and only 201 connected, the set becomes {201} and 201
                // stops being fresh. When 202 follows, the restart is not found a second time, and
                // commands kept since then stay for the workers still to come.
                m_seenPids.clear();
                for (const auto& other : m_links)
                    if (other->pid > 0) {
                        other->fresh = false;
                        m_seenPids.insert(other->pid);
                    }
            }
            if (workersReached() == m_workers) {
                clearUnreached();
                m_attempts = 0;
                if (m_shortLogged)
                    LogWrite(LOG_NOTE, "media node %s: all %d workers reached again on its control port",
                             m_name.constData(), m_workers);
                m_shortLogged = false;
            }
        } else if (!ok) {
            LogWrite(LOG_WARMING, "media node %s: a control request was refused (%s)", m_name.constData(),
                     status.toPercentEncoding(" /").constData());
        }
        sendNext(link);
    }
}

void NodeControl::onClosed(Link* link) { remove(link); }

void NodeControl::keepUnreached(const QList<QByteArray>& commands) {
    for (const QByteArray& command : commands)
        if (!m_unreachedSet.contains(command)) {
            m_unreachedSet.insert(command);
            m_unreached << command;
        }
    if (m_unreached.size() <= kMaxUnreached) return;
    if (!m_unreachedFullLogged)
        LogWrite(LOG_WARMING,
                 "media node %s: more than %d commands wait for its workers to be reached: the oldest are "
                 "dropped",
                 m_name.constData(), kMaxUnreached);
    m_unreachedFullLogged = true;
    while (m_unreached.size() > kMaxUnreached) m_unreachedSet.remove(m_unreached.takeFirst());
}

void NodeControl::clearUnreached() {
    // The list gives the order and the set the quick lookup; they must change together.
    m_unreached.clear();
    m_unreachedSet.clear();
    m_unreachedFullLogged = false;
}

void NodeControl::remove(Link* link) {
    auto it = std::find_if(m_links.begin(), m_links.end(), [link](const auto& l) { return l.get() == link; });
    // A link may be reported closed more than once; the later calls find nothing and end here.
    if (it == m_links.end()) return;
    // Whether the worker carried out the command in flight is not known: it goes again, before the rest.
    QList<QByteArray> unanswered = link->queue;
    if (!link->sent.isEmpty()) unanswered.prepend(link->sent);
    if (link->pid > 0 && !unanswered.isEmpty()) {
        LogWrite(
            LOG_NOTE,
            "media node %s: a worker's control connection closed with %d command%s unanswered, sent again "
            "on its next connection",
            m_name.constData(), int(unanswered.size()), unanswered.size() == 1 ? "" : "s");
        // The unanswered first, then what waited before them.
        const QList<QByteArray> before = m_unreached;
        // Emptied first so the order can be rebuilt: with A sent, B and C queued and C and D kept
        // before, the result is A, B, C, D.
        clearUnreached();
        keepUnreached(unanswered);
        keepUnreached(before);
    }
    // A worker that was reached is looked for afresh, however many tries finding the others took.
    if (link->pid > 0) m_attempts = 0;
    // Must come before abort(), whose disconnected signal would otherwise re-enter this function
    // for the same link. deleteLater() is used because this may be running inside one of the
    // socket's own signals.
    link->socket->disconnect(this);
    link->socket->abort();
    link->socket->deleteLater();
    m_links.erase(it);
    if (!m_retryPending) {
        m_retryPending = true;
        // While other links remain, the next try comes on the next pass of the event loop; with
        // none left it waits kRetryMs, so a node that is down is not tried in a tight loop.
        QTimer::singleShot(m_links.empty() ? kRetryMs : 0, this, &NodeControl::connectMore);
    }
}
