#include "imservicesession.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include "log.h"
#include "refusallog.h"

ImServiceSession::ImServiceSession(QTcpSocket* socket, QObject* parent) : QObject(parent), m_socket(socket) {
    m_socket->setParent(this);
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

ImServiceSession::~ImServiceSession() { m_socket->disconnect(this); }

void ImServiceSession::setLogin(const QString& account, int clientType) {
    m_account = account;
    m_clientType = clientType;
    m_loginDeadline.stop();
}

void ImServiceSession::clearLogin() {
    m_account.clear();
    m_clientType = 0;
}

void ImServiceSession::send(const QJsonObject& object) {
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState) return;
    m_socket->write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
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
    m_closing = true;
    m_socket->abort();
}

void ImServiceSession::onReadyRead() {
    m_buffer.append(m_socket->readAll());
    int start = 0;
    for (int end; !m_closing && (end = m_buffer.indexOf('\n', start)) >= 0; start = end + 1) {
        if (m_discarding) {
            m_discarding = false;  // the rest of an over-long line
            continue;
        }
        if (onLine) onLine(this, m_buffer.mid(start, end - start), false);
    }
    m_buffer.remove(0, start);
    if (!loggedIn() && !m_closing && m_buffer.size() > kPreLoginBytes) {
        RefusalLog::write(LOG_NOTE, "imservice: connection closed before login",
                          "more than %d bytes before login", kPreLoginBytes);
        m_buffer.clear();
        abort();
        return;
    }
    if (m_buffer.size() > kMaxLineBytes) {
        m_buffer.clear();
        if (!m_discarding && onLine) onLine(this, QByteArray(), true);
        m_discarding = true;
    }
}
