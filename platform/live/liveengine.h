#pragma once

#include <QJsonObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "izegolivecallback.h"
#include "liveframesink.h"
#include "liveplayers.h"
#include "livepublisher.h"
#include "liverecords.h"
#include "livesdkthread.h"
#include "liveservicelink.h"
#include "videocaptureinterfaces.h"

// The stand-in live SDK behind the ZEGO::AV functions and LiveControl. Calls validate and enqueue; the
// work and every callback run on the SDK thread. Channel, publish and play state go through the local live
// service when service.ini names one; without it every request succeeds by simulation.
class LiveEngine {
public:
    static LiveEngine& Instance();

    // The SDK interface.
    bool SetLogLevel(int level, const char* logDir);
    bool SetCallback(ZEGO::AV::IZegoLiveCallback* callback);
    void SetVideoCaptureFactory(AVE::VideoCaptureFactory* factory);
    void SetUseTestEnv(bool useTestEnv);
    bool InitSDK(uint32_t appId, const unsigned char* appSign, int signLength);
    void SetVideoBitrate(int bitrate);
    void SetVideoFPS(int fps);
    void SetVideoEncoderRateControlConfig(int strategy, int quality);
    ZEGO::AV::DeviceInfo* GetDeviceList(LiveDeviceKind kind, int& count);
    void FreeDeviceList(ZEGO::AV::DeviceInfo* list);
    bool SetAudioDevice(int type, const char* deviceId);
    void SetMicDeviceVolume(const char* deviceId, int volume);
    void SetPlayVolume(int volume);
    bool EnableMic(bool enable);
    bool EnableCamera(bool enable);
    void EnableMixSystemPlayout(bool enable);
    void SetLoginToken(const char* token);
    bool LoginChannel(const char* userId, const char* userName, const char* channelId, int netType);
    bool LogoutChannel();
    bool SetView(void* view, int index);
    bool SetViewMode(int mode, int index);
    bool PlayStream(const char* streamId, int index);
    bool StopPlayStream(const char* streamId);
    bool StartPublish(const char* title, const char* streamId, const char* mixStreamId, int mixWidth,
                      int mixHeight, int flag);
    bool StopPublish(int flag, const char* message);
    bool SetVideoEncodeResolution(int width, int height);

    // The control API (LiveControl forwards here).
    void ClearRecords();
    void ClearScripts();
    void FailNext(LiveOp op, int count, int code);
    void RefuseNext(const std::string& function, int count);
    void SetDelay(LiveOp op, int ms);
    void SetPublishAddresses(const std::vector<std::string>& rtmp, const std::vector<std::string>& flv,
                             const std::vector<std::string>& hls);
    void Inject(std::function<void(ZEGO::AV::IZegoLiveCallback*)> inject, int delayMs);
    void SetDevices(LiveDeviceKind kind, const std::vector<LiveDevice>& devices);
    void SetDeviceSource(std::function<std::vector<LiveDevice>(LiveDeviceKind)> source);
    void SetServiceEndpoint(const std::string& host, int port);
    void DropServiceLink();
    // The media server's RTMP application base in place of service.ini's LiveMediaServer and of the node
    // the live service names.
    void SetMediaServer(const std::string& rtmpBase);
    // Calls, callbacks and frames are recorded only while a test asks for it.
    void SetRecording(bool on, bool frames);
    // The media key a login would get from the live service (tests without one).
    void SetMediaKey(const std::string& key);
    std::vector<LiveCall> Calls() const;
    std::vector<LiveCallback> Callbacks() const;
    LiveFrameSink& Frames() { return m_sink; }
    LiveState State() const;
    bool WaitIdle(int timeoutMs) { return m_thread.WaitIdle(timeoutMs); }
    bool OnSdkThread() const { return m_thread.IsCurrent(); }

    // What a publish or play URL needs (livemedia::StreamUrl): the media server's RTMP application base
    // (empty: media is unavailable) and the media key the live service gave the current channel login
    // (empty while none holds).
    std::string MediaServer() const;
    std::string MediaKey() const;

private:
    enum ChannelState { kOut = 0, kJoining = 1, kIn = 2 };
    struct Script {
        int failCount = 0;
        int failCode = 0;
        int delayMs = 0;
    };
    struct Addresses {
        bool set = false;
        std::vector<std::string> rtmp, flv, hls;
        // The media node the live service sends this publish to; empty: service.ini's LiveMediaServer.
        std::string media;
    };
    using Invoke = std::function<void(ZEGO::AV::IZegoLiveCallback*)>;

    LiveEngine();

    // Records the call; false when a test refused it.
    bool Enter(const char* function, std::vector<std::string> args);
    bool Initialised() const;
    // Takes the next scripted failure of `op` (0 when none) and its delay.
    int TakeFailure(LiveOp op, int* delayMs);
    void Deliver(int delayMs, std::string name, std::vector<std::string> args, Invoke invoke);
    bool UseService() const;
    // With m_mutex held: a class on a live service whose media goes nowhere, since neither the service
    // (`media`, its answer's node) nor service.ini names a media server. Told none, it keeps state only.
    bool NoMediaServerLocked(const std::string& media) const;
    // SDK thread: withdraws a granted publish or play (`stopOp`) whose media would go nowhere; says why
    // once.
    void WithdrawForNoMediaServer(const char* stopOp, const std::string& stream);
    // SDK thread: true when the request was put aside until the pending login is answered.
    bool DeferWhileJoining(std::function<void()> request);
    void TakeMediaKey(const QJsonObject& reply, unsigned long long generation);

    // SDK thread only.
    void DoLogin(std::string userId, std::string userName, std::string channel, std::string token, int netType);
    void DoLogout();
    void DoPublish(std::string title, std::string stream);
    void DoStopPublish();
    void DoPlay(std::string stream, int view);
    void DoStopPlay(std::string stream);
    void OnPlayerEnded(const std::string& stream, unsigned long long serial, int code);
    void OnPlayerReached(const std::string& stream, unsigned long long serial);
    // play: the play that failed, 0 for whichever is running.
    void FailPlay(const std::string& stream, int code, unsigned long long play);
    // Links to the live service when it is not linked; false when it cannot (logged, or said in `failure`).
    bool EnsureLink(std::string* failure = nullptr);
    void OnPush(const QJsonObject& push);
    void OnLinkLost();
    // SDK thread: a channel whose link was lost is joined again by itself, the link tried again every
    // second until `until` (steady milliseconds); requests made meanwhile wait for it, as for a login.
    void Rejoin(unsigned long long generation, long long until);
    // SDK thread: the requests that waited for a login or rejoin go on.
    void RunAfterLogin(int delayMs);
    void UpdateCapture();
    void DeliverPublishState(int delayMs, const std::string& channel, int state, const std::string& stream,
                             const Addresses& urls);
    void DeliverPlayState(int delayMs, const std::string& channel, int state, const std::string& stream);

    // Sending the publish's pictures and sound (liveengine_publish.cpp). SDK thread only.
    void UpdatePublisher();
    void StopPublisher();
    void OnPublisherFailed(unsigned long long generation, const std::string& reason, int code);
    void OnPublisherStarted(unsigned long long generation);
    std::string PublishMediaKey() const;

    mutable std::mutex m_mutex;
    LiveSdkThread m_thread;
    LiveServiceLink m_link;
    LiveFrameSink m_sink;
    LivePlayers m_players;

    // Set up.
    bool m_initialised = false;
    uint32_t m_appId = 0;
    std::string m_appSign;
    ZEGO::AV::IZegoLiveCallback* m_callback = nullptr;
    AVE::VideoCaptureFactory* m_factory = nullptr;
    bool m_endpointOverridden = false;
    std::string m_serviceHost;
    int m_servicePort = 0;
    bool m_mediaServerOverridden = false;
    std::string m_mediaServer;
    std::atomic<bool> m_recording{false};

    // Media settings.
    bool m_micOn = false;
    bool m_cameraOn = false;
    bool m_mixSystemPlayout = false;
    int m_playVolume = 100;
    int m_videoBitrate = 1000000;
    int m_videoFps = 15;
    int m_encodeWidth = 0;
    int m_encodeHeight = 0;
    std::string m_micDevice;
    std::string m_testMediaKey;

    // Channel, publish and plays.
    ChannelState m_channelState = kOut;
    unsigned long long m_loginGeneration = 0;
    std::string m_userId, m_userName, m_channel;
    std::string m_nextToken;   // for the next login: never logged or recorded
    std::string m_loginToken;  // of the current login, for a rejoin
    std::string m_mediaKey;
    std::string m_publishStream;
    std::string m_publishMedia;  // the node the service named for the publish, empty for the default
    std::map<std::string, int> m_plays;
    // Which play of a stream is the running one: a failure reported late must be of that play.
    std::map<std::string, unsigned long long> m_playSerials;
    unsigned long long m_playCount = 0;
    // A play that pulls media is reported only once its media server took the player's connection:
    // (stream) -> its player's serial and the success to deliver then. SDK thread only.
    struct PendingPlay {
        unsigned long long player = 0;
        int delayMs = 0;
        std::string channel;
    };
    std::map<std::string, PendingPlay> m_pendingPlays;
    bool m_noMediaServerTold = false;  // SDK thread only

    // Requests made while a login is still unanswered wait for its answer. SDK thread only.
    std::vector<std::function<void()>> m_afterLogin;

    // A stop sent while its publish or play is unanswered holds once the answer comes: the answer of a
    // request made before the latest stop is withdrawn, not reported. SDK thread only.
    unsigned long long m_publishStops = 0;
    std::map<std::string, int> m_publishRequests;
    std::map<std::string, unsigned long long> m_playStops;
    std::map<std::string, int> m_playRequests;

    // Capture device, SDK thread only.
    AVE::VideoCaptureDevice* m_device = nullptr;
    AVE::VideoCaptureFactory* m_deviceFactory = nullptr;

    // The running publish's media, SDK thread only.
    std::unique_ptr<LivePublisher> m_publisher;
    std::string m_publisherStream;
    std::string m_publisherUrl;
    bool m_publisherVideo = false;
    unsigned long long m_publisherGeneration = 0;
    bool m_publisherStarted = false;  // the media node accepted the running publisher's stream
    // A granted publish is reported only once its media node accepted the stream.
    struct PendingPublish {
        bool set = false;
        int delayMs = 0;
        std::string channel, stream;
        Addresses urls;
    } m_pendingPublish;
    bool m_noMediaLogged = false;
    std::atomic<long long> m_keyframesAsked{0};
    std::string m_pictureStages;  // the last publish's, under m_mutex

    // Scripts and records.
    std::map<LiveOp, Script> m_scripts;
    std::map<std::string, int> m_refusals;
    Addresses m_addresses;
    std::map<LiveDeviceKind, std::vector<LiveDevice>> m_devices;
    std::function<std::vector<LiveDevice>(LiveDeviceKind)> m_deviceSource;
    // Until a test scripts a list or a source, the machine's own devices are listed.
    bool m_devicesScripted = false;
    std::set<ZEGO::AV::DeviceInfo*> m_deviceLists;
    std::vector<LiveCall> m_calls;
    std::vector<LiveCallback> m_callbacks;
};
