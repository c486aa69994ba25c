#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class BusinessBufferBudget;
class ConnectionAdmission;
class ConnectionPace;
class QTcpSocket;

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

// One client connection of the local business server: reads the signature packet, then frames, each
// checked against that signature; frames every message it sends with the same signature. It closes when
// it has sent nothing for its idle limit, when a frame (or the signature packet) is not whole within the
// frame time-out of its first byte, and when it holds more than kPreLoginBufferBytes before login. When
// what it would buffer passes the server's budget, the connection that holds the most is closed. Its frames
// are handled at its pace (ConnectionPace), which also bounds what its client leaves unread.
class BusinessConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int kPreLoginBufferBytes = 64 * 1024;
    static constexpr int kFrameTimeoutMs = 30 * 1000;

    using MessageFn =
        std::function<void(BusinessConnection&, const std::shared_ptr<google::protobuf::Message>&)>;
    // A frame the connection refused: its type name (when readable) and the reason.
    using RefusedFn = std::function<void(BusinessConnection&, const QString&, const QString&)>;

    BusinessConnection(int id, QTcpSocket* socket, QObject* parent = nullptr);
    ~BusinessConnection() override;

    int id() const { return m_id; }
    // Empty until the signature packet has arrived.
    QByteArray signature() const { return m_signature; }
    bool isOpen() const;
    // Why the server dropped the connection, empty while it is fine.
    QString protocolError() const { return m_protocolError; }

    // Sends a complete message; one that lacks a required field is refused (false, nothing sent).
    bool send(const google::protobuf::Message& message);
    void sendRaw(const QByteArray& bytes);
    void close();
    // Closes it, logged as a fault with the reason (protocolError).
    void drop(const QString& why);
    // 0: never closed for silence. The count starts again now.
    void setIdleLimit(int ms);
    // Shared by all connections of a server; what this connection buffers is taken from it.
    void setBufferBudget(std::shared_ptr<BusinessBufferBudget> budget) { m_budget = std::move(budget); }
    // 0: no limit. Applies from the next frame on.
    void setFrameTimeout(int ms) { m_frameTimeoutMs = ms; }
    // Paces its frames and bounds its unsent output, with `caller`'s other connections at `door`.
    void setPace(ConnectionAdmission& door, const QByteArray& caller);

    MessageFn onMessage;
    RefusedFn onRefused;
    std::function<void(BusinessConnection&)> onSignature;
    std::function<void(BusinessConnection&)> onClosed;
    // Whether a session has this connection; until then it may hold little. Empty: never.
    std::function<bool(const BusinessConnection&)> isLoggedIn;

private:
    void readAvailable();
    // Takes what the buffer grows by from the budget; false when this connection was closed for it.
    bool hold(qint64 bytes);
    // Handles the whole frames in the buffer; false when the connection closed meanwhile.
    bool readFrames();
    void restartFrameClock();
    void reportClosed();
    // The first `bytes` of the buffer are done with.
    void consume(int bytes);
    void releaseBuffer();

    const int m_id;
    QTcpSocket* m_socket;
    ConnectionPace* m_pace = nullptr;  // the socket's child
    QTimer m_idleTimer;
    QTimer m_frameTimer;  // runs from the first byte of the frame being read
    int m_frameTimeoutMs = kFrameTimeoutMs;
    std::shared_ptr<BusinessBufferBudget> m_budget;
    QByteArray m_buffer;  // what the budget holds for this connection
    QByteArray m_signature;
    QString m_protocolError;
    bool m_closedReported = false;
};
