#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class BusinessBufferBudget;
class QTcpSocket;

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

// One client connection of the local business server: reads the signature packet, then frames, each
// checked against that signature; frames every message it sends with the same signature. It closes when
// it has sent nothing for its idle limit, and when what it would buffer passes the server's budget.
class BusinessConnection : public QObject {
    Q_OBJECT
public:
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
    // 0: never closed for silence. The count starts again now.
    void setIdleLimit(int ms);
    // Shared by all connections of a server; what this connection buffers is taken from it.
    void setBufferBudget(std::shared_ptr<BusinessBufferBudget> budget) { m_budget = std::move(budget); }

    MessageFn onMessage;
    RefusedFn onRefused;
    std::function<void(BusinessConnection&)> onSignature;
    std::function<void(BusinessConnection&)> onClosed;

private:
    void readAvailable();
    void dropConnection(const QString& why);
    void reportClosed();
    // The first `bytes` of the buffer are done with.
    void consume(int bytes);
    void releaseBuffer();

    const int m_id;
    QTcpSocket* m_socket;
    QTimer m_idleTimer;
    std::shared_ptr<BusinessBufferBudget> m_budget;
    QByteArray m_buffer;  // what the budget holds for this connection
    QByteArray m_signature;
    QString m_protocolError;
    bool m_closedReported = false;
};
