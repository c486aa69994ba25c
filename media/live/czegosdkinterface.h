#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "capturefactoryimpl.h"
#include "izegolivecallback.h"
#include "liveavapi.h"

// The one process-wide object through which the client talks to the live SDK, and the SDK's callback
// object. It keeps who the user is, which channel is joined, whether a publish runs and whether the teacher
// stream plays; it publishes or plays after a channel login and asks again for a lost teacher stream.
// Events reach the windows as signals of CZegoSDKCallBackSignal. Calls come from the GUI thread, callbacks
// from the SDK thread; the flags are atomic and the texts sit behind a lock.
class CZegoSDKInterface : public ZEGO::AV::IZegoLiveCallback {
public:
    static CZegoSDKInterface* Instance();

    bool InitZego();
    // `token`: the signed-in session's proof of the user, which every channel login carries.
    void SetUser(const QString& userId, const QString& userName, const QString& token = QString());
    void SetChannelId(int classId);
    std::string ChannelId() const;
    void SetPublishRole(int role);
    int PublishRole() const { return m_publishRole; }
    bool SetExternalCaptureActive(bool active);
    bool IsExternalCaptureActive() const { return m_externalCaptureActive; }
    bool IsPublishing() const { return m_publishing; }
    bool IsLoggedIn() const { return m_loggedIn; }
    bool IsTeacherPlaying() const { return m_teacherPlaying; }
    void SetWantTeacherStream(bool want);
    void SetPublishStreamId(const char* streamId);
    std::string PublishStreamId() const;
    // The play addresses of the last successful publish.
    void StreamUrls(std::string* rtmpUrl, std::string* flvUrl, std::string* hlsUrl) const;

    bool LoginChannel(const char* channelId, int mode);
    bool LogoutChannel();
    bool PlayTeacherStream(const char* channelId, int viewIndex);
    bool PlayStream(const char* streamId, int viewIndex);
    bool StartPublish(const char* title, const char* streamId, const char* mixStreamId, int mixWidth,
                      int mixHeight, int flag);
    bool StopPlayStream(const char* channelId);
    bool StopPublish(int flag);
    bool StartStudentPublish(const char* streamId);
    bool EnableCamera(bool enable);
    bool EnableMic(bool enable);
    bool EnableMixSystemPlayout(bool enable);
    bool SetEncodeResolution(int width, int height);
    bool SetView(void* view, int viewIndex);
    bool SetViewMode(int mode, int viewIndex);

    void SetPlayVolume(int volume);
    void SetMicVolume(int volume);
    // type 0 input, any other value output.
    ZEGO::AV::DeviceInfo* GetAudioDeviceList(int type, int& count);
    ZEGO::AV::DeviceInfo* GetVideoDeviceList(int& count);
    // type 0 input, 1 output, any other value video; `id` is left as it was when the name is not listed.
    void DeviceIdByName(int type, const QString& name, QString* id) const;
    // type 0 input, any other value output; null or empty selects the SDK's default device.
    bool SetAudioDevice(int type, const char* deviceId);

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
    void OnVideoSizeChanged(const char* streamId, int width, int height) override;
    void OnCaptureVideoSizeChanged(int, int, int) override {}
    void OnDeviceStateChanged(const char* deviceId, int state) override;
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

    // Logs out through the SDK, remembering which login session the answer will belong to.
    bool SdkLogout(unsigned long long session);
    bool SdkLogoutLocked(unsigned long long session);  // m_sessionLock held
    // Stops a running publish; the stream id stays.
    bool StopRunningPublish(int flag);
    DeviceList& List(int type);
    const DeviceList& List(int type) const;
    void Refresh(DeviceList& list, int type);

    std::atomic<bool> m_loggedIn{false};
    std::atomic<bool> m_teacherPlaying{false};
    std::atomic<bool> m_wantTeacher{false};
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_publishing{false};
    std::atomic<bool> m_externalCaptureActive{false};
    std::atomic<int> m_publishRole{0};
    // A channel login was asked and not yet answered; the class was left meanwhile.
    std::atomic<bool> m_loginPending{false};
    std::atomic<bool> m_leftWhilePending{false};

    mutable std::mutex m_textLock;
    std::string m_rtmpUrl, m_flvUrl, m_hlsUrl;
    std::string m_channelId;
    std::string m_userName, m_userId;
    std::string m_publishStreamId;
    std::string m_micDeviceId, m_speakerDeviceId;

    CaptureFactoryImpl m_captureFactory;

    mutable std::mutex m_deviceLock;
    DeviceList m_inputDevices, m_outputDevices, m_videoDevices;

    // Each login is a session; an SDK logout answers for the session it was sent in, so a late answer for
    // an earlier login leaves the current one alone.
    std::mutex m_sessionLock;
    unsigned long long m_session = 0;
    std::deque<unsigned long long> m_logoutSessions;
};

// Set by main to the object Instance returns; the media code and the windows reach the wrapper through it.
extern CZegoSDKInterface* g_pZegoSDK;
