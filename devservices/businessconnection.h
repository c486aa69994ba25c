#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTcpSocket;

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

// One client connection of the local business server: reads the signature packet, then frames, each
// checked against that signature; frames every message it sends with the same signature.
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

    MessageFn onMessage;
    RefusedFn onRefused;
    std::function<void(BusinessConnection&)> onSignature;
    std::function<void(BusinessConnection&)> onClosed;

private:
    void readAvailable();
    void dropConnection(const QString& why);
    void reportClosed();

    const int m_id;
    QTcpSocket* m_socket;
    QByteArray m_buffer;
    QByteArray m_signature;
    QString m_protocolError;
    bool m_closedReported = false;
};
