#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QTcpServer;
class QTcpSocket;

struct HttpRequest {
    QByteArray method;
    QByteArray path;                        // the target up to "?"
    QByteArray query;                       // after "?", still escaped
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QString peer;  // the caller's address
};

struct HttpReply {
    int status = 200;
    QByteArray contentType = "application/json;charset=UTF-8";
    QByteArray body;
    // Sent this long after the request, without holding up the others; 0: at once.
    int delayMs = 0;
};

// The HTTP/1.1 side of the local web services: one request per connection on 127.0.0.1 (or the address
// given), bounded header
// and body, Content-Length only; malformed requests get a 4xx with a JSON reason and never reach the handler.
class HttpEndpoint : public QObject {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // May change a reply before it goes out; false drops the connection instead (tests of client errors).
    using ReplyFilter = std::function<bool(HttpReply&)>;
    // Runs `fn` after `ms` on the endpoint's thread; tests put their own in place of a real wait.
    using Timer = std::function<void(int ms, std::function<void()> fn)>;

    HttpEndpoint(qint64 maxBodyBytes, Handler handler, QObject* parent = nullptr);
    ~HttpEndpoint() override;

    bool listen(quint16 port, QString* error, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const { return m_port; }
    QHostAddress address() const { return m_address; }
    QString baseUrl() const;
    void setReplyFilter(ReplyFilter filter) { m_filter = std::move(filter); }
    // Empty: a real wait.
    void setTimer(Timer timer) { m_timer = std::move(timer); }

    static HttpReply JsonStatus(int status, const char* why);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void send(QTcpSocket* socket, HttpReply reply);

    const qint64 m_maxBodyBytes;
    Handler m_handler;
    ReplyFilter m_filter;
    Timer m_timer;
    QTcpServer* m_server = nullptr;
    std::atomic<quint16> m_port{0};
    QHostAddress m_address{QHostAddress::LocalHost};  // set before the port, never after
    QHash<QTcpSocket*, QByteArray> m_pending;
};
