#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class ConnectionAdmission;
class ConnectionPace;
class QTcpSocket;

// One client connection of the IM service: splits the stream into lines (bounded) and writes replies
// and pushes. Login state lives here; the service decides what it may do. Until it logs in, a connection
// may hold kPreLoginBytes of unread input and live kLoginDeadlineMs; past either it is closed. Its lines are
// handled at its pace (ConnectionPace), which also bounds what its client leaves unread.
class ImServiceSession : public QObject {
public:
    static constexpr int kMaxLineBytes = 1024 * 1024;
    static constexpr int kPreLoginBytes = 64 * 1024;
    static constexpr int kLoginDeadlineMs = 10 * 1000;

    // Its lines are paced with `caller`'s other connections at `door`.
    ImServiceSession(QTcpSocket* socket, ConnectionAdmission& door, const QByteArray& caller,
                     QObject* parent);
    ~ImServiceSession() override;

    // Called for each complete line, and once for each line that exceeded kMaxLineBytes (empty, tooLong).
    std::function<void(ImServiceSession*, const QByteArray& line, bool tooLong)> onLine;
    std::function<void(ImServiceSession*)> onClosed;

    bool loggedIn() const { return !m_account.isEmpty(); }
    QString account() const { return m_account; }
    int clientType() const { return m_clientType; }
    void setLogin(const QString& account, int clientType);
    void clearLogin();
    // The client ends its login itself (logout), so what it was in is left, not lost with a broken link.
    void setLoggingOut() { m_loggingOut = true; }
    bool loggingOut() const { return m_loggingOut; }

    void reply(qint64 id, int code, const QJsonObject& data = QJsonObject(),
               const QString& error = QString());
    void push(const QString& name, const QJsonObject& data);
    // Ends the connection once what was written has gone out.
    void close();
    // Ends it at once, as a network failure would.
    void abort();

private:
    void onReadyRead();
    void send(const QJsonObject& object);

    QTcpSocket* m_socket;
    ConnectionPace* m_pace;  // the socket's child
    QTimer m_loginDeadline;
    QByteArray m_buffer;
    bool m_discarding = false;
    bool m_closing = false;
    QString m_account;
    int m_clientType = 0;
    bool m_loggingOut = false;
};
