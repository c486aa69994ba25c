#pragma once

#include <QObject>

#include <string>

// Re-emits the live SDK's channel, publish and play events as signals. They are emitted on the SDK's own
// thread only; windows connect them with Qt::BlockingQueuedConnection.
class CZegoSDKCallBackSignal : public QObject {
    Q_OBJECT
public:
    static CZegoSDKCallBackSignal* Instance();

    void EmitLoginChannelStatus(const char* channel, bool success);
    void EmitReplayStream(const char* channel, const char* streamId, unsigned int viewIndex);
    void EmitStartPublishStatus(const char* channel, const char* streamId, bool success);
    void EmitStopPublishStatus(const char* channel, const char* streamId);
    void EmitStreamUrls(bool teacher, const char* rtmpUrl, const char* flvUrl, const char* hlsUrl);
    void EmitVideoSizeChanged(const char* streamId, int width, int height);
    void EmitMicrophoneGone(bool gone);

signals:
    void signal_StudentSendStreamUrl(std::string rtmpUrl, std::string flvUrl, std::string hlsUrl);
    void signal_TeacherSendStreamUrl(std::string rtmpUrl, std::string flvUrl, std::string hlsUrl);
    void signal_ZegoLoginChannelStatus(std::string strClassId, bool bLoginSuccess);
    void signal_ZegoStopPublishStatus(std::string strClassId, std::string strStreamId);
    void signal_ZegoStartPublishStatus(std::string strClassId, std::string strStreamId, bool bSuccess);
    void signal_ZegoReplayStream(std::string strClassId, std::string strStreamId, uint uiChannelId);
    // A play drew its first picture, or one of a new size; queued, never blocking.
    void signal_ZegoVideoSizeChanged(QString streamId, int width, int height);
    // The microphone of the stream sent went (silence is sent in its place), or is back; queued.
    void signal_ZegoMicrophoneGone(bool gone);

private:
    CZegoSDKCallBackSignal() = default;
    // A blocking connection emitted on the GUI thread would wait for itself.
    bool OnGuiThread(const char* what) const;
};
