#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

#include "connectionadmission.h"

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
    // The body is a stored file's bytes, shared with the store: a connection sending it holds only what
    // waits in its buffer, not the rest.
    bool stored = false;
};

// The HTTP/1.1 side of the local web services: one request per connection on 127.0.0.1 (or the address
// given), bounded header and body, Content-Length only; malformed requests get a 4xx with a JSON reason and
// never reach the handler. Connections are admitted per address and in total (ConnectionAdmission); a
// request's header must be whole within kHeaderTimeoutMs of the connect and the whole request within
// kRequestTimeoutMs, and what all connections buffer together is bounded: when it is full, the largest
// request of the caller holding the most in all goes first, so that callers who send slowly or never finish
// hold neither the door nor the memory, and many mid-size requests of one caller cannot push out another's
// upload. A reply is the one thing a connection is sent, a chunk at a time as the client reads it (through a
// kernel send buffer of a bounded size), and it is
// gone at the request's time-out if left unread. What replies hold unsent (what waits in their buffers, and
// the rest of a body that is not a stored file's) is bounded for each caller and for the door: past either
// bound, the oldest reply of that caller (of the caller holding the most) is dropped, so that slow readers
// hold neither the memory nor the door.
class HttpEndpoint : public QObject {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // May change a reply before it goes out; false drops the connection instead (tests of client errors).
    using ReplyFilter = std::function<bool(HttpReply&)>;
    // Runs `fn` after `ms` on the endpoint's thread; tests put their own in place of a real wait.
    using Timer = std::function<void(int ms, std::function<void()> fn)>;

    static constexpr int kHeaderTimeoutMs = 5000;
    static constexpr int kRequestTimeoutMs = 30000;
    // What of a reply waits in a connection's buffer at most: the next chunk goes once the kernel took it.
    static constexpr qint64 kReplyChunkBytes = 16 * 1024;
    // What the kernel holds of a reply for a client that does not read (Linux doubles it): its own
    // buffers would grow to megabytes for each, which a crowd of such clients takes from every connection
    // of the machine.
    static constexpr int kSendBufferBytes = 64 * 1024;
    static constexpr qint64 kCallerUnsentBytes = 2 * 1024 * 1024;
    static constexpr qint64 kDoorUnsentBytes = 32 * 1024 * 1024;

    // `door` names it in the log (a string literal), its refused connections too.
    HttpEndpoint(const char* door, qint64 maxBodyBytes, Handler handler, QObject* parent = nullptr);
    ~HttpEndpoint() override;

    bool listen(quint16 port, QString* error, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const { return m_port; }
    QHostAddress address() const { return m_address; }
    QString baseUrl() const;
    void setReplyFilter(ReplyFilter filter) { m_filter = std::move(filter); }
    // Empty: a real wait.
    void setTimer(Timer timer) { m_timer = std::move(timer); }

    static HttpReply JsonStatus(int status, const char* why);
    ConnectionAdmission& admission() { return m_admission; }
    // What the replies going out hold unsent, as the bounds count it.
    qint64 unsentBytes() const { return m_unsent; }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void send(QTcpSocket* socket, HttpReply reply);
    // The header's and the request's time-outs.
    void armDeadlines(QTcpSocket* socket);
    // Forgets what the socket's request buffered.
    void unbuffer(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    // Counts what the reply on `socket` holds unsent now, and drops the oldest replies past the bounds
    // (never that one).
    void holdUnsent(QTcpSocket* socket, qint64 bytes);
    // Forgets the reply on `socket`: it is gone or going.
    void forgetReply(QTcpSocket* socket);

    const char* const m_door;
    const qint64 m_maxBodyBytes;
    // What all requests being read may hold at once.
    const qint64 m_maxBufferedBytes;
    Handler m_handler;
    ReplyFilter m_filter;
    Timer m_timer;
    QTcpServer* m_server = nullptr;
    std::atomic<quint16> m_port{0};
    QHostAddress m_address{QHostAddress::LocalHost};  // set before the port, never after
    ConnectionAdmission m_admission;
    QHash<QTcpSocket*, QByteArray> m_pending;   // requests being read
    qint64 m_buffered = 0;                      // their bytes
    QHash<QTcpSocket*, QByteArray> m_callerOf;  // as the admission counts them
    QHash<QByteArray, qint64> m_callerBytes;    // what each caller's requests being read hold
    QSet<QTcpSocket*> m_waiting;                // whole requests whose reply is delayed
    QList<QTcpSocket*> m_replying;              // replies going out, oldest first
    QHash<QTcpSocket*, qint64> m_unsentOf;      // what each holds unsent
    QHash<QByteArray, qint64> m_callerUnsent;   // what each caller's hold
    qint64 m_unsent = 0;                        // what all hold
};
