/*
 * Turns a TCP connection into lines of JSON in both directions. onReadyRead() cuts the input into
 * lines for onLine, while reply() and push() go out through send(). ConnectionPace handles the
 * reads and writes and can call onReadyRead() again to resume input left in m_buffer. Once
 * m_closing is set, no further line is handled and nothing more is sent.
 */
#include "imservicesession.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include "connectionpace.h"
#include "log.h"
#include "refusallog.h"

ImServiceSession::ImServiceSession(QTcpSocket* socket, ConnectionAdmission& door, const QByteArray& caller,
                                   QObject* parent)
    : QObject(parent), m_socket(socket) {
    m_socket->setParent(this);
    m_pace = new ConnectionPace(m_socket, door, caller, [this] { onReadyRead(); });
    connect(m_socket, &QTcpSocket::readyRead, this, &ImServiceSession::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (onClosed) onClosed(this);
    });
    m_loginDeadline.setSingleShot(true);
    connect(&m_loginDeadline, &QTimer::timeout, this, [this] {
        RefusalLog::write(LOG_NOTE, "imservice: connection closed before login", "no login within %d ms",
                          kLoginDeadlineMs);
        abort();
    });
    m_loginDeadline.start(kLoginDeadlineMs);
}

// Cuts the socket's signals first, so that its end cannot call into a session that is being
// destroyed.
ImServiceSession::~ImServiceSession() { m_socket->disconnect(this); }

void ImServiceSession::setLogin(const QString& account, int clientType) {
    m_account = account;
    m_clientType = clientType;
    m_loginDeadline.stop();
}

// loggedIn() is false from here on, so the smaller bound on unread input applies again.
void ImServiceSession::clearLogin() {
    m_account.clear();
    m_clientType = 0;
}

void ImServiceSession::send(const QJsonObject& object) {
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState) return;
    // Compact JSON escapes line breaks inside texts, so the one added here is the only one and
    // marks the end of the message.
    m_pace->write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void ImServiceSession::reply(qint64 id, int code, const QJsonObject& data, const QString& error) {
    QJsonObject object{{"id", id}, {"code", code}, {"data", data}};
    if (!error.isEmpty()) object.insert("error", error);
    send(object);
}

void ImServiceSession::push(const QString& name, const QJsonObject& data) {
    send(QJsonObject{{"push", name}, {"data", data}});
}

void ImServiceSession::close() {
    if (m_closing) return;
    m_closing = true;
    m_socket->disconnectFromHost();
}

void ImServiceSession::abort() {
    // Set before the socket is aborted, because abort() can emit disconnected at once and onClosed
    // then finds a session that sends nothing more.
    m_closing = true;
    m_socket->abort();
}

void ImServiceSession::onReadyRead() {
    // Whole lines first, as the pace allows; more is read only once they are done and the pace lets it.
    for (;;) {
        int start = 0;
        // start moves past each handled line and the buffer is trimmed once afterwards:
        // "ab\ncd\nef" yields "ab" and "cd", and "ef" stays. m_closing is asked again each time
        // because onLine may close the session.
        for (int end; !m_closing && (end = m_buffer.indexOf('\n', start)) >= 0; start = end + 1) {
            if (m_discarding) {
                m_discarding = false;  // the rest of an over-long line
                continue;
            }
            // A line the pace does not allow yet stays in the buffer, as start still points at it.
            if (!m_pace->take(end - start)) break;
            if (onLine) onLine(this, m_buffer.mid(start, end - start), false);
        }
        m_buffer.remove(0, start);
        if (m_closing || m_pace->waiting()) return;
        if (!loggedIn() && m_buffer.size() > kPreLoginBytes) {
            RefusalLog::write(LOG_NOTE, "imservice: connection closed before login",
                              "more than %d bytes before login", kPreLoginBytes);
            m_buffer.clear();
            abort();
            return;
        }
        // What is left here is an unfinished line. It is reported once and thrown away;
        // m_discarding then drops its later parts, up to and including the next line break,
        // without a second report.
        if (m_buffer.size() > kMaxLineBytes) {
            m_buffer.clear();
            if (!m_discarding && onLine) onLine(this, QByteArray(), true);
            m_discarding = true;
        }
        const QByteArray incoming = m_pace->read();
        if (incoming.isEmpty()) return;
        m_buffer += incoming;
    }
}
