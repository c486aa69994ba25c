/*
 * Turns a client's byte stream into checked messages for the callbacks. readAvailable appends what
 * the socket has to one buffer, takes the signature packet first, then cuts off one
 * length-prefixed frame after another and decodes it against that signature. Bytes are charged to
 * the shared budget before they are buffered, and given back as they are consumed or when the
 * buffer is released. A disconnect, a broken limit and close() all end in reportClosed, which acts
 * only once.
 */
#include "businessconnection.h"

#include <google/protobuf/message.h>

#include <QTcpSocket>

#include "businessbufferbudget.h"
#include "businessframe.h"
#include "log.h"

BusinessConnection::BusinessConnection(int id, QTcpSocket* socket, QObject* parent)
    : QObject(parent), m_id(id), m_socket(socket) {
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &BusinessConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &BusinessConnection::reportClosed);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this,
            [this] { dropConnection(QString("silent for %1 ms").arg(m_idleTimer.interval())); });
}

BusinessConnection::~BusinessConnection() { releaseBuffer(); }

void BusinessConnection::setIdleLimit(int ms) {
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
    // Without the client's signature there is nothing to frame with, so sending before its packet
    // has arrived fails.
    if (m_signature.isEmpty() || !isOpen()) return false;
    sendRaw(BusinessFrame::encode(m_signature, message));
    return true;
}

void BusinessConnection::sendRaw(const QByteArray& bytes) {
    if (isOpen()) m_socket->write(bytes);
}

void BusinessConnection::close() {
    // abort() can emit disconnected and so run reportClosed before it returns; the call below then
    // does nothing.
    if (m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
    reportClosed();
}

void BusinessConnection::reportClosed() {
    if (m_closedReported) return;
    m_closedReported = true;
    m_idleTimer.stop();
    releaseBuffer();
    if (onClosed) onClosed(*this);
}

void BusinessConnection::dropConnection(const QString& why) {
    LogWrite(LOG_ERROR, "business: connection %d dropped: %s", m_id, why.toUtf8().constData());
    // Set before close(), so that onClosed can already read the reason.
    m_protocolError = why;
    releaseBuffer();
    close();
}

void BusinessConnection::consume(int bytes) {
    m_buffer.remove(0, bytes);
    if (m_budget) m_budget->give(bytes);
}

void BusinessConnection::releaseBuffer() {
    if (m_budget) m_budget->give(m_buffer.size());
    m_buffer.clear();
}

void BusinessConnection::readAvailable() {
    const QByteArray incoming = m_socket->readAll();
    if (incoming.isEmpty()) return;
    // Only a running timer is restarted, with its old interval; without an idle limit it stays
    // stopped.
    if (m_idleTimer.isActive()) m_idleTimer.start();
    // Taken before appending: on refusal m_buffer holds only bytes already charged, which is what
    // releaseBuffer gives back.
    if (m_budget && !m_budget->take(incoming.size()))
        return dropConnection(
            QString("the read buffers of all connections would pass %1 bytes").arg(m_budget->limit()));
    m_buffer += incoming;
    for (;;) {
        if (m_buffer.size() < 4) return;
        const qint32 length = static_cast<qint32>(BusinessFrame::bigEndian(m_buffer.constData()));
        if (m_signature.isEmpty()) {
            // Nothing may come before the signature packet.
            if (length != BusinessFrame::kSignatureLength) return dropConnection("no signature packet first");
            if (m_buffer.size() < 4 + length) return;
            m_signature = m_buffer.mid(4, length);
            consume(4 + length);
            if (onSignature) onSignature(*this);
            continue;
        }
        // A length out of range leaves no way to find the next frame.
        if (length <= 0 || length > BusinessFrame::kMaxBodyLength)
            return dropConnection(QString("frame length %1 out of range").arg(length));
        // For a length of 10, 14 bytes are needed; with fewer, the part frame stays buffered until
        // the next readyRead.
        if (m_buffer.size() < 4 + length) return;
        const QByteArray body = m_buffer.mid(4, length);
        // Consumed before decoding, so a refused frame is skipped and the loop goes on at the next
        // length.
        consume(4 + length);
        QString why, typeName;
        std::shared_ptr<google::protobuf::Message> message =
            BusinessFrame::decode(body, m_signature, &why, &typeName);
        if (!message) {
            LogWrite(LOG_ERROR, "business: connection %d refused a frame (%s): %s", m_id,
                     typeName.toUtf8().constData(), why.toUtf8().constData());
            if (onRefused) onRefused(*this, typeName, why);
            continue;
        }
        if (onMessage) onMessage(*this, message);
        if (!isOpen()) return;
    }
}
