#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <string>

class QTcpSocket;
class QTimer;

// One link to the local IM service, on the SDK thread. The protocol is newline-delimited JSON objects:
//   request  {"id": n, "req": "<name>", "args": {...}}
//   reply    {"id": n, "code": 200 | error, "data": {...}, "error": "<text>"}
//   push     {"push": "<name>", "data": {...}}
// In test mode (SdkTestControl::scripted) the link talks to a scripted service instead of a socket.
class SdkLink : public QObject {
public:
    using ReplyHandler = std::function<void(int code, const QJsonObject& data)>;
    using PushHandler = std::function<void(const std::string& name, const QJsonObject& data)>;

    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kReplyTimeoutMs = 15000;
    static constexpr int kMaxLineBytes = 8 * 1024 * 1024;

    explicit SdkLink(QObject* parent = nullptr);
    ~SdkLink() override;

    // Connects; `done` runs once, later on this thread, unless Close() comes first.
    void Open(const QString& host, quint16 port, std::function<void(bool ok)> done);
    // Ends the link from our side: pending requests get 415, no dropped notice.
    void Close();
    // Ends the link as a network failure would: pending requests get 415, then the dropped notice.
    void Drop();
    bool IsOpen() const { return m_open; }

    // `handler` runs once, later on this thread: the reply, 415 when the link is not open or ends first,
    // 408 when no reply comes in time.
    void Send(const std::string& name, const QJsonObject& args, ReplyHandler handler);

    void SetPushHandler(PushHandler handler) { m_pushHandler = std::move(handler); }
    void SetDroppedHandler(std::function<void()> handler) { m_droppedHandler = std::move(handler); }

private:
    void FinishOpen(bool ok);
    void OnReadyRead();
    void OnSocketGone();
    void HandleLine(const QByteArray& line);
    void ReleaseSocket();
    void FailPending();
    void Answer(qint64 id, int code, const QJsonObject& data);

    QTcpSocket* m_socket = nullptr;
    QTimer* m_connectTimer = nullptr;
    std::function<void(bool)> m_openDone;
    bool m_open = false;
    bool m_discarding = false;
    quint64 m_generation = 0;
    QByteArray m_buffer;
    qint64 m_nextId = 1;
    std::map<qint64, ReplyHandler> m_pending;
    PushHandler m_pushHandler;
    std::function<void()> m_droppedHandler;
};
