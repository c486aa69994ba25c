#pragma once

#include <QJsonObject>

#include <atomic>
#include <functional>
#include <map>
#include <string>

class LiveSdkThread;

// The stand-in SDK's connection to the local live service: one JSON object per line over TCP on the
// loopback. Lives on the SDK thread and is used only there.
class LiveServiceLink {
public:
    using ReplyHandler = std::function<void(const QJsonObject& reply)>;
    using PushHandler = std::function<void(const QJsonObject& push)>;
    using LostHandler = std::function<void()>;

    explicit LiveServiceLink(LiveSdkThread* thread);
    ~LiveServiceLink();

    void SetHandlers(PushHandler onPush, LostHandler onLost);
    bool Connect(const std::string& host, int port, int timeoutMs, std::string* error);
    // From any thread.
    bool IsUp() const { return m_up; }
    // `onReply` gets the service's reply, or {"code": kLiveErrNetwork} when the link fails first.
    void Request(QJsonObject request, ReplyHandler onReply);
    // Closes the link; pending requests fail and the lost handler runs.
    void Drop();

private:
    void OnReadable();
    bool SendLine(const QByteArray& line);
    void HandleLine(const QByteArray& line);

    LiveSdkThread* m_thread;
    int m_fd = -1;
    std::atomic<bool> m_up{false};
    QByteArray m_input;
    int m_sequence = 0;
    std::map<int, ReplyHandler> m_pending;
    PushHandler m_onPush;
    LostHandler m_onLost;
};
