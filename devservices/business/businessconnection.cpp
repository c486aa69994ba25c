/*
 * Cuts one client's byte stream into frames and hands each decoded message to onMessage; answers
 * go out under the same signature. The first packet must be that signature, since decoding and
 * encoding both use it. When a budget is set, bytes are taken from it before they enter m_buffer
 * and given back as they leave through consume or releaseBuffer. Timeouts, bad frames, a full
 * budget and a disconnect all end in reportClosed, which calls onClosed once.
 */
#include "businessconnection.h"

#include <google/protobuf/message.h>

#include <QTcpSocket>

#include <algorithm>

#include "businessbufferbudget.h"
#include "businessframe.h"
#include "connectionpace.h"
#include "log.h"
#include "logfield.h"
#include "refusallog.h"

BusinessConnection::BusinessConnection(int id, QTcpSocket* socket, QObject* parent)
    : QObject(parent), m_id(id), m_socket(socket) {
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &BusinessConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &BusinessConnection::reportClosed);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this,
            [this] { drop(QString("silent for %1 ms").arg(m_idleTimer.interval())); });
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        drop(QString("frame not whole within %1 ms of its first byte").arg(m_frameTimer.interval()));
    });
}

// The budget counts by this object's address, so what is still held must go back before the object
// is gone.
BusinessConnection::~BusinessConnection() { releaseBuffer(); }

void BusinessConnection::setIdleLimit(int ms) {
    // Zero or less turns the limit off; after closing, the timer must not be started again.
    if (ms <= 0 || m_closedReported) {
        m_idleTimer.stop();
        return;
    }
    m_idleTimer.start(ms);
}

bool BusinessConnection::isOpen() const { return m_socket->state() == QAbstractSocket::ConnectedState; }

bool BusinessConnection::send(const google::protobuf::Message& message) {
    if (!message.IsInitialized()) {
        LogWrite(LOG_ERROR, "business: not sending %s to connection %d: required field missing",
                 message.GetTypeName().c_str(), m_id);
        return false;
    }
    // Until the client's signature packet has been read there is nothing to encode a message
    // under.
    if (m_signature.isEmpty() || !isOpen()) return false;
    sendRaw(BusinessFrame::encode(m_signature, message));
    return true;
}

void BusinessConnection::sendRaw(const QByteArray& bytes) {
    if (!isOpen()) return;
    if (m_pace)
        m_pace->write(bytes);
    else
        m_socket->write(bytes);
}

void BusinessConnection::setPace(ConnectionAdmission& door, const QByteArray& caller) {
    // The pace gets readAvailable as its way to go on, because frames already in m_buffer raise no
    // new readyRead.
    m_pace = new ConnectionPace(m_socket, door, caller, [this] { readAvailable(); });
}

void BusinessConnection::close() {
    if (m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
    // Aborting a connected socket already gets here through the disconnected signal; this call
    // covers a socket that was unconnected before, and the flag in reportClosed absorbs the second
    // one.
    reportClosed();
}

void BusinessConnection::reportClosed() {
    if (m_closedReported) return;
    // Set before onClosed runs, so that a close() from inside the handler does not report again.
    m_closedReported = true;
    m_idleTimer.stop();
    m_frameTimer.stop();
    releaseBuffer();
    if (onClosed) onClosed(*this);
}

void BusinessConnection::drop(const QString& why) {
    RefusalLog::write(LOG_ERROR, "business: connection dropped", "connection %d: %s", m_id, why.toUtf8().constData());
    // Stored before close(), so that onClosed can already read the reason.
    m_protocolError = why;
    releaseBuffer();
    close();
}

void BusinessConnection::consume(int bytes) {
    m_buffer.remove(0, bytes);
    if (m_budget) m_budget->give(this, bytes);
}

void BusinessConnection::releaseBuffer() {
    if (m_budget) m_budget->give(this, m_buffer.size());
    m_buffer.clear();
}

// Example with a limit of 100: this connection holds 10 and wants 20 while another holds 90.
// Taking would make 120, so it fails; 90 is more than the 30 this one would hold, so the other is
// dropped, its 90 come back and the next try passes with 30. On a tie, or when its own share alone
// would pass the limit, this connection is the one dropped.
bool BusinessConnection::hold(qint64 bytes) {
    if (!m_budget) return true;
    while (!m_budget->take(this, bytes)) {
        // Room is made at the expense of whoever holds the most, so that a few connections holding
        // much cannot lock everyone else out.
        const qint64 mine = m_budget->heldBy(this) + bytes;
        BusinessConnection* largest = m_budget->largestOther(this);
        const qint64 theirs = largest ? m_budget->heldBy(largest) : 0;
        if (!largest || theirs <= mine || mine > m_budget->limit()) {
            drop(QString("the read buffers of all connections would pass %1 bytes and it would hold the "
                         "most (%2)")
                     .arg(m_budget->limit())
                     .arg(mine));
            return false;
        }
        largest->drop(QString("the read buffers of all connections were full and it held the most (%1)")
                          .arg(theirs));
    }
    return true;
}

void BusinessConnection::readAvailable() {
    // Whole frames first, as their pace allows; then more is read, but never while the pace holds the
    // connection back, nor more before login than the cap leaves room for: the rest waits in the socket
    // until the frames before it have been read, as a login or a resume lifts the cap.
    while (!m_closedReported && readFrames()) {
        if (m_pace && m_pace->waiting()) return;
        qint64 room = ConnectionPace::kReadChunkBytes;
        if (!isLoggedIn || !isLoggedIn(*this)) {
            room = std::min<qint64>(room, kPreLoginBufferBytes - m_buffer.size());
            if (room <= 0 && m_socket->bytesAvailable() > 0)
                return drop(QString("more than %1 bytes held before login").arg(kPreLoginBufferBytes));
        }
        const QByteArray incoming = m_pace ? m_pace->read(room) : m_socket->read(room);
        if (incoming.isEmpty()) return;
        // Any incoming bytes restart the silence limit, but only if one is set.
        if (m_idleTimer.isActive()) m_idleTimer.start();
        // Must come before the append: if it drops this connection, releaseBuffer gives back
        // m_buffer's size, which must not include bytes that were never taken.
        if (!hold(incoming.size())) return;
        // Only the first byte of a frame starts the clock; later pieces do not extend it, so a
        // frame sent in trickles still runs out of time.
        if (m_buffer.isEmpty() && m_frameTimeoutMs > 0) m_frameTimer.start(m_frameTimeoutMs);
        m_buffer += incoming;
    }
}

// True means that more bytes or the pace must be waited for, false that the connection has ended
// and the caller must stop.
bool BusinessConnection::readFrames() {
    for (;;) {
        if (m_buffer.isEmpty()) {
            m_frameTimer.stop();
            return true;
        }
        if (m_buffer.size() < 4) return true;
        // Signed on purpose: a prefix with its top bit set turns negative and fails the range
        // checks below.
        const qint32 length = static_cast<qint32>(BusinessFrame::bigEndian(m_buffer.constData()));
        if (m_signature.isEmpty()) {
            // Nothing may come before the signature packet.
            if (length != BusinessFrame::kSignatureLength) {
                drop("no signature packet first");
                return false;
            }
            if (m_buffer.size() < 4 + length) return true;
            m_signature = m_buffer.mid(4, length);
            consume(4 + length);
            restartFrameClock();
            if (onSignature) onSignature(*this);
            // The handler may have closed the connection.
            if (!isOpen()) return false;
            continue;
        }
        // A length out of range leaves no way to find the next frame.
        if (length <= 0 || length > BusinessFrame::kMaxBodyLength) {
            drop(QString("frame length %1 out of range").arg(length));
            return false;
        }
        // Such a frame could never become whole, as readAvailable stops filling the buffer at the
        // same cap; the 4 prefix bytes count too.
        if (4 + length > kPreLoginBufferBytes && (!isLoggedIn || !isLoggedIn(*this))) {
            drop(QString("frame of %1 bytes before login").arg(length));
            return false;
        }
        if (m_buffer.size() < 4 + length) return true;
        // Left whole in the buffer until the pace lets it go on.
        if (m_pace && !m_pace->take(4 + length)) return true;
        const QByteArray body = m_buffer.mid(4, length);
        // The body is a copy, so the frame can leave the buffer before any handler runs; a close
        // from within a handler then gives back only what follows it.
        consume(4 + length);
        restartFrameClock();
        QString why, typeName;
        std::shared_ptr<google::protobuf::Message> message =
            BusinessFrame::decode(body, m_signature, &why, &typeName);
        if (!message) {
            RefusalLog::write(LOG_ERROR, "business: frame refused", "connection %d, %s: %s", m_id,
                              LogField(typeName).constData(), why.toUtf8().constData());
            if (onRefused) onRefused(*this, typeName, why);
            // The length was valid, so the next frame's start is known and one undecodable body
            // does not end the connection.
            continue;
        }
        if (onMessage) onMessage(*this, message);
        if (!isOpen()) return false;
    }
}

// Each following frame gets the full time from the moment the one before it was taken out, not
// from when its own first bytes came in.
void BusinessConnection::restartFrameClock() {
    // What is left in the buffer is the start of the next frame.
    if (m_buffer.isEmpty() || m_frameTimeoutMs <= 0)
        m_frameTimer.stop();
    else
        m_frameTimer.start(m_frameTimeoutMs);
}
