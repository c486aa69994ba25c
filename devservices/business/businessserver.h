#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "businesshandlers.h"
#include "connectionadmission.h"
#include "devservice.h"

class QTcpServer;
class BusinessBufferBudget;
class BusinessConnection;

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

// The business server's transport on 127.0.0.1: signature packet, framed Agreement.proto messages, many
// connections at once. Requests go to the handler registered for their type name (BusinessHandlers, or
// a test's own through setHandler). The control part below lets tests spoil the link on purpose.
class BusinessServer : public DevService {
    Q_OBJECT
public:
    using Handler = BusinessHandlers::Handler;

    // The client's heartbeat period; a connection silent for three of them is closed.
    static constexpr int kHeartbeatPeriodMs = 10000;
    // What all connections together may hold of frames still arriving: two of the longest.
    static constexpr qint64 kMaxBufferedBytes = 32 * 1024 * 1024;

    enum class Corruption {
        BadChecksum,
        ForeignSignature,
        MissingRequiredField,  // a nested record lacks a required field
        UnknownName,
        ZeroLength,
        HugeLength,
    };

    struct ReceivedFrame {
        int connection = 0;
        QByteArray signature;  // the signature the frame carried
        QString typeName;
        bool accepted = false;
        QString reason;  // why it was refused
    };

    struct ConnectionInfo {
        int id = 0;
        QByteArray signature;  // from its signature packet
        bool open = false;
        QString protocolError;
    };

    explicit BusinessServer(QObject* parent = nullptr);
    ~BusinessServer() override;

    QString name() const override { return "business"; }
    // Port from the seed's "ports"/"business" (0 or missing: a free one).
    bool start(const QJsonObject& seed, QString* error) override;
    // BusinessHost and BusinessPort.
    QMap<QString, QString> serviceIni() const override;
    // The sessions and lessons (BusinessState::kept).
    QJsonObject keptState() const override;

    // For handlers, on the server's thread. A reply obeys the delay and drop settings; a message that
    // lacks a required field is never sent.
    void reply(BusinessConnection& connection, const google::protobuf::Message& response);
    QList<BusinessConnection*> openConnections() const;
    const QJsonObject& seed() const { return m_seed; }

    // Test control, callable from any thread. A connection id of 0 means the newest connection.
    quint16 port() const { return m_port; }
    void setHandler(const QString& typeName, Handler handler);
    void setReplyDelay(int ms) { m_replyDelayMs = ms; }
    // Drops the next `count` replies; -1 drops all of them, 0 none.
    void setDropReplies(int count) { m_dropReplies = count; }
    bool sendMessage(const google::protobuf::Message& message, int connectionId = 0);
    void sendCorrupt(Corruption kind, int connectionId = 0);
    // Writes bytes as they stand, in chunks of `chunkSize` (0: at once) with a pause between chunks.
    void sendRaw(const QByteArray& bytes, int connectionId = 0, int chunkSize = 0, int chunkDelayMs = 0);
    // The frame of a message as it would go to that connection.
    QByteArray frame(const google::protobuf::Message& message, int connectionId = 0);
    void closeConnections();
    // Stops listening (connects are refused) or listens again on the same port.
    void setRefuseConnections(bool refuse);
    // Accepts and closes every new connection at once.
    void setDropOnAccept(bool drop) { m_dropOnAccept = drop; }
    // Applies to the open connections too; 0 never closes a silent one.
    void setHeartbeatPeriod(int ms);
    void setBufferLimit(qint64 bytes);
    // How long a frame may take to arrive whole, from its first byte; applies to new frames. 0: no limit.
    void setFrameTimeout(int ms);
    // The clock of the sessions and of the user centre's waits on this server's thread.
    void setClock(std::function<qint64()> clock);
    // Bytes held by all connections' read buffers.
    qint64 bufferedBytes() const;
    // The latest frames received (the last 1024) and the connections (the open ones and the last 256
    // closed), oldest first.
    QList<ReceivedFrame> receivedFrames() const;
    QList<ConnectionInfo> connections() const;
    void clearRecords();

private:
    template <typename F>
    void onServerThread(F&& f);
    void onNewConnection();
    void onMessage(BusinessConnection& connection, const std::shared_ptr<google::protobuf::Message>& message);
    void record(const ReceivedFrame& frame);
    void updateInfo(BusinessConnection& connection);
    BusinessConnection* connectionById(int id) const;
    void writeChunks(QPointer<BusinessConnection> connection, QByteArray bytes, int chunkSize, int delayMs);

    QJsonObject m_seed;
    QTcpServer* m_server = nullptr;
    ConnectionAdmission m_admission{"business", "business: connection refused"};
    std::atomic<quint16> m_port{0};
    QHostAddress m_address{QHostAddress::LocalHost};  // set at start, before the port
    std::atomic<int> m_replyDelayMs{0};
    std::atomic<int> m_dropReplies{0};
    std::atomic<bool> m_dropOnAccept{false};
    std::atomic<int> m_heartbeatPeriodMs{kHeartbeatPeriodMs};
    std::atomic<int> m_frameTimeoutMs;
    // Shared: connections, deleted with the server's children after its members, give back to it.
    std::shared_ptr<BusinessBufferBudget> m_budget;
    int m_nextId = 1;
    std::map<int, QPointer<BusinessConnection>> m_connections;  // server thread only

    mutable QMutex m_mutex;  // guards what follows
    QHash<QString, Handler> m_handlers;
    QList<ReceivedFrame> m_frames;
    QList<ConnectionInfo> m_infos;
};
