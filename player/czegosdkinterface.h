#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "capturefactoryimpl.h"
#include "izegolivecallback.h"
#include "liveavapi.h"

// The stream player's own live-SDK session: a channel login under a fixed identity that plays one stream
// as sound only. The SDK's callbacks set the three flags the player's main loop watches. Made once and
// never deleted: the SDK may call back until the process ends.
class CZegoSDKInterface : public ZEGO::AV::IZegoLiveCallback {
public:
    static CZegoSDKInterface* Instance();

    bool InitZego();
    void SetUser(const char* userId, const char* userName);
    // type 0 input, 1 output; a null id selects the default device.
    bool SetAudioDevice(int type, const char* deviceId);
    bool LoginChannel(const char* channelId, int mode);
    void SetPlayStreamId(const char* streamId);
    bool PlayStream(const char* streamId, int view);
    ZEGO::AV::DeviceInfo* GetVideoDeviceList(int& count);

    std::string PlayStreamId() const;
    std::string ChannelId() const;

    std::atomic<bool> loggedIn{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> playStateSeen{false};

    // ZEGO::AV::IZegoLiveCallback
    void OnLoginChannel(const char* userId, const char* channelId, int errorCode) override;
    void OnLogoutChannel(const char* userId, const char* channelId, int errorCode) override;
    void OnPublishStateUpdate(const char* userId, const char* channelId, int state, const char* streamId,
                              const ZEGO::AV::ZegoStreamInfo& info) override;
    void OnPlayStateUpdate(const char* userId, const char* channelId, int state,
                           const char* streamId) override;
    void OnPlayQuality(const char* streamId, int quality, double videoFPS, double videoKBS) override;
    void OnPublishQuality(const char* streamId, int quality, double videoFPS, double videoKBS) override;
    void OnChannelUserUpdate(const char*, const char* const*, int) override {}
    void OnKickOut(const char*, int) override {}
    void OnDisconnect(const char*) override {}
    void OnReconnect(const char*, int) override {}
    void OnStreamUpdated(const char*, int, const char*, const char*) override {}
    void OnVideoSizeChanged(const char*, int, int) override {}
    void OnCaptureVideoSizeChanged(int, int, int) override {}
    void OnDeviceStateChanged(const char*, int) override {}
    void OnPlayVolumeUpdate(const char*, float) override {}
    void OnMixStreamUpdate(const char*, int, const char*) override {}
    void OnRecvBroadcastMessage(const char*, const char*, const char*, int) override {}
    void OnEngineStopped() override {}

private:
    CZegoSDKInterface() = default;
    struct DeviceList {
        ZEGO::AV::DeviceInfo* devices = nullptr;
        int count = 0;
    };
    void TakeAudioDevices(ZEGO::AV::AudioDeviceType type, DeviceList* list);

    bool m_initialised = false;
    uint32_t m_appId = 0;
    unsigned char m_appSign[32] = {};

    // Written by the main thread before the channel login, read by the callbacks.
    mutable std::mutex m_textLock;
    std::string m_userId, m_userName;
    QString m_channelId;
    QString m_playStreamId;
    QString m_rtmpUrl, m_flvUrl, m_hlsUrl;

    std::mutex m_deviceLock;
    DeviceList m_audioInputs, m_audioOutputs, m_videoDevices;

    // Registered with the SDK; it never receives frames.
    CaptureFactoryImpl m_captureFactory;
};
