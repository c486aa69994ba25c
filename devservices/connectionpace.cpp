#include "connectionpace.h"

#include <QTcpSocket>

#include <chrono>

#include "connectionadmission.h"
#include "log.h"
#include "refusallog.h"

ConnectionPace::ConnectionPace(QTcpSocket* socket, ConnectionAdmission& door, const QByteArray& caller,
                               std::function<void()> resume)
    : QObject(socket), m_socket(socket), m_door(door), m_caller(caller) {
    // Qt stops reading the socket once this much waits unread: the kernel's buffer holds the rest back.
    m_socket->setReadBufferSize(kReadChunkBytes);
    m_resume.setSingleShot(true);
    connect(&m_resume, &QTimer::timeout, this, std::move(resume));
}

qint64 ConnectionPace::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ConnectionPace::take(qint64 bytes) {
    if (waiting()) return false;
    const qint64 now = nowMs();
    const double weight = weightOf(bytes);
    qint64 ms = 0;
    if (!m_rate.take(now, &ms, weight)) {
        wait(ms);
        return false;
    }
    if (!m_door.takeRequest(m_caller, now, &ms, weight)) {
        // The connection's own tokens are not spent: they are taken again when the wait is over.
        m_rate.giveBack(weight);
        wait(ms);
        return false;
    }
    return true;
}

void ConnectionPace::wait(qint64 ms) {
    RefusalLog::write(LOG_NOTE, "services: requests held back", "%s from %s: over its rate, waits %lld ms",
                      m_door.door(), m_socket->peerAddress().toString().toUtf8().constData(),
                      static_cast<long long>(ms));
    m_resume.start(int(qMax<qint64>(1, ms)));
}

QByteArray ConnectionPace::read(qint64 room) {
    if (waiting() || room <= 0) return {};
    return m_socket->read(qMin(room, kReadChunkBytes));
}

void ConnectionPace::write(const QByteArray& bytes) {
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState) return;
    m_socket->write(bytes);
    if (m_socket->bytesToWrite() <= kMaxUnsentBytes) return;
    RefusalLog::write(LOG_WARMING, "services: connection closed, its client does not read",
                      "%s from %s: %lld bytes unsent", m_door.door(),
                      m_socket->peerAddress().toString().toUtf8().constData(),
                      static_cast<long long>(m_socket->bytesToWrite()));
    m_closing = true;
    m_resume.stop();
    // Not within the door's own call, which may still use what the connection's end would free.
    QTimer::singleShot(0, m_socket, [socket = m_socket] { socket->abort(); });
}
