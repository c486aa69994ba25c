/*
 * Keeps one live-SDK session. InitZego readies the SDK and the device lists, the setters store the
 * user and the stream name, and LoginChannel asks for the login. The answer comes back through
 * OnLoginChannel, which starts the stored stream, so SetUser and SetPlayStreamId must run before
 * LoginChannel. Later callbacks turn play states into flags and log lines. Strings shared between
 * the caller and the SDK's thread are guarded by m_textLock, the device lists by m_deviceLock.
 */
#include "czegosdkinterface.h"

#include <array>
#include <cstring>

#include "log.h"
#include "serviceconfig.h"

namespace {
// A null string becomes an empty one, since building a std::string from null or printing it with
// %s is undefined.
const char* Safe(const char* text) { return text ? text : ""; }
QByteArray Utf8(const QString& text) { return text.toUtf8(); }
}  // namespace

CZegoSDKInterface* CZegoSDKInterface::Instance() {
    static CZegoSDKInterface* instance = new CZegoSDKInterface;
    return instance;
}

// Returns true at once when already set up. Only a refused log level or callback makes it fail;
// missing credentials are logged and the rest still runs, so true does not mean that InitSDK was
// called.
bool CZegoSDKInterface::InitZego() {
    if (m_initialised) return true;
    if (!ZEGO::AV::SetLogLevel(ZEGO::AV::kLogDebug, "./")) return false;
    if (!ZEGO::AV::SetCallback(this)) return false;
    ZEGO::AV::SetVideoCaptureFactory(&m_captureFactory);
    ZEGO::AV::SetUseTestEnv(false);
    std::array<unsigned char, 32> sign{};
    if (ReadLiveCredentials(&m_appId, &sign)) {
        std::memcpy(m_appSign, sign.data(), sizeof m_appSign);
        ZEGO::AV::InitSDK(m_appId, m_appSign, 32);
    } else {
        // The channel login is then refused by the SDK and logged as such.
        LogWrite(LOG_ERROR,
                 "live sdk credentials missing or malformed in service.ini (LiveAppId, LiveAppSign)");
    }
    ZEGO::AV::SetVideoBitrate(1024000);
    ZEGO::AV::SetVideoFPS(20);
    ZEGO::AV::SetPlayVolume(100);
    TakeAudioDevices(ZEGO::AV::AudioDevice_Input, &m_audioInputs);
    TakeAudioDevices(ZEGO::AV::AudioDevice_Output, &m_audioOutputs);
    int count = 0;
    GetVideoDeviceList(count);
    // Set last, so that after a failure above the next call tries the whole setup again.
    m_initialised = true;
    return true;
}

// Frees the previous list before asking for a new one, so a refresh does not leak it. A null
// answer is stored with count 0, whatever the SDK left in count.
void CZegoSDKInterface::TakeAudioDevices(ZEGO::AV::AudioDeviceType type, DeviceList* list) {
    std::lock_guard<std::mutex> lock(m_deviceLock);
    if (list->devices) ZEGO::AV::FreeDeviceList(list->devices);
    int count = 0;
    list->devices = ZEGO::AV::GetAudioDeviceList(type, count);
    list->count = list->devices ? count : 0;
}

// The list stays owned by this object: the returned pointer holds until the next call, which frees
// it, so a caller must neither free nor keep it. With no list the result is null and count is 0.
ZEGO::AV::DeviceInfo* CZegoSDKInterface::GetVideoDeviceList(int& count) {
    std::lock_guard<std::mutex> lock(m_deviceLock);
    if (m_videoDevices.devices) ZEGO::AV::FreeDeviceList(m_videoDevices.devices);
    int listed = 0;
    m_videoDevices.devices = ZEGO::AV::GetVideoDeviceList(listed);
    m_videoDevices.count = m_videoDevices.devices ? listed : 0;
    count = m_videoDevices.count;
    return m_videoDevices.devices;
}

void CZegoSDKInterface::SetUser(const char* userId, const char* userName) {
    std::lock_guard<std::mutex> lock(m_textLock);
    m_userId = Safe(userId);
    m_userName = Safe(userName);
}

// Only 0 means input; each other value selects output.
bool CZegoSDKInterface::SetAudioDevice(int type, const char* deviceId) {
    return ZEGO::AV::SetAudioDevice(type == 0 ? ZEGO::AV::AudioDevice_Input : ZEGO::AV::AudioDevice_Output,
                                    deviceId);
}

// Copies the user under the lock and calls the SDK after releasing it. The callbacks take the same
// non-recursive mutex, so one that ran inside the login call would otherwise block for good.
bool CZegoSDKInterface::LoginChannel(const char* channelId, int mode) {
    std::string userId, userName;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_channelId = QString::fromUtf8(Safe(channelId));
        userId = m_userId;
        userName = m_userName;
    }
    return ZEGO::AV::LoginChannel(userId.c_str(), userName.c_str(), Safe(channelId), mode);
}

void CZegoSDKInterface::SetPlayStreamId(const char* streamId) {
    std::lock_guard<std::mutex> lock(m_textLock);
    m_playStreamId = QString::fromUtf8(Safe(streamId));
}

bool CZegoSDKInterface::PlayStream(const char* streamId, int view) {
    return ZEGO::AV::PlayStream(streamId, view);
}

// Returns a copy, so the caller can go on using the text after the lock is released, even if
// another thread sets a new one.
std::string CZegoSDKInterface::PlayStreamId() const {
    std::lock_guard<std::mutex> lock(m_textLock);
    return Utf8(m_playStreamId).toStdString();
}

std::string CZegoSDKInterface::ChannelId() const {
    std::lock_guard<std::mutex> lock(m_textLock);
    return Utf8(m_channelId).toStdString();
}

// ---- callbacks (SDK thread) ---------------------------------------------------------------------------

void CZegoSDKInterface::OnLoginChannel(const char*, const char* channelId, int errorCode) {
    const char* channel = Safe(channelId);
    if (errorCode != 0) {
        loggedIn = false;
        LogWrite(LOG_ERROR, "access OnLoginChannel success, login channel failed----(errcode:%d)", errorCode);
        LogWrite(LOG_ERROR, "login channel: %s failed (errcode:%d)", channel, errorCode);
        return;
    }
    loggedIn = true;
    // No view: the player is sound only.
    ZEGO::AV::SetView(nullptr, 1);
    ZEGO::AV::SetViewMode(ZEGO::AV::ZegoVideoViewModeScaleAspectFit, 1);
    const std::string stream = PlayStreamId();
    // Plays in view 1, the same index that was set up above; the name is the one SetPlayStreamId
    // stored last.
    ZEGO::AV::PlayStream(stream.c_str(), 1);
    LogWrite(LOG_MSG, "access OnLoginChannel success, login channel success %s", channel);
    LogWrite(LOG_MSG, "login channel: %s success", channel);
}

void CZegoSDKInterface::OnLogoutChannel(const char*, const char* channelId, int errorCode) {
    const char* channel = Safe(channelId);
    if (errorCode != 0) {
        LogWrite(LOG_ERROR, "access OnLogoutChannel success, logout channel failed----(errcode:%d)",
                 errorCode);
        LogWrite(LOG_ERROR, "logout channel: %s failed (errcode:%d)", channel, errorCode);
        return;
    }
    LogWrite(LOG_MSG, "access OnLogoutChannel success, logout channel success");
    LogWrite(LOG_MSG, "logout channel: %s success", channel);
}

void CZegoSDKInterface::OnPlayStateUpdate(const char*, const char* channelId, int state,
                                          const char* streamId) {
    const char* channel = Safe(channelId);
    const char* stream = Safe(streamId);
    // Stays true from the first play state on, good or bad, while playing follows the latest
    // state: success and then stopped leaves this true and playing false.
    playStateSeen = true;
    playing = state == ZEGO::AV::kStateSuccess;
    if (state == ZEGO::AV::kStateSuccess) {
        LogWrite(LOG_MSG, "access OnPlayStateUpdate success, play success %d %s", 0, channel);
        LogWrite(LOG_MSG, "channel: %s streamid: %s play success", channel, stream);
    } else if (state == ZEGO::AV::kStateStopped) {
        LogWrite(LOG_MSG, "ccess OnPlayStateUpdate success, play stoped %s err----stream stoped", stream);
        LogWrite(LOG_MSG, "channel: %s streamid: %s play stoped", channel, stream);
    } else {
        LogWrite(LOG_MSG, "ccess OnPlayStateUpdate success, play failed %d %s", state, stream);
        LogWrite(LOG_MSG, "channel: %s streamid: %s play failed (errcode: %d)", channel, stream, state);
    }
}

void CZegoSDKInterface::OnPlayQuality(const char* streamId, int quality, double videoFPS, double videoKBS) {
    // The callback names only the stream, so the channel is the one remembered by LoginChannel.
    const std::string channel = ChannelId();
    LogWrite(LOG_MSG,
             "current Play quality: channel %s stream %s (quality: %d) (videoFPS: %lf) (videoKBS: %lf)",
             channel.c_str(), Safe(streamId), quality, videoFPS, videoKBS);
}

void CZegoSDKInterface::OnPublishQuality(const char* streamId, int quality, double videoFPS,
                                         double videoKBS) {
    const std::string channel = ChannelId();
    LogWrite(LOG_MSG,
             "current Publish quality: channel %s stream %s (quality: %d) (videoFPS: %lf) (videoKBS: %lf)",
             channel.c_str(), Safe(streamId), quality, videoFPS, videoKBS);
}

void CZegoSDKInterface::OnPublishStateUpdate(const char*, const char* channelId, int state, const char*,
                                             const ZEGO::AV::ZegoStreamInfo& info) {
    const char* channel = Safe(channelId);
    // Held to the end, so the three addresses change together.
    std::lock_guard<std::mutex> lock(m_textLock);
    // Cleared for each state, so addresses of a stopped or failed publish do not linger.
    m_rtmpUrl.clear();
    m_flvUrl.clear();
    m_hlsUrl.clear();
    if (state == ZEGO::AV::kStateSuccess) {
        LogWrite(LOG_MSG, "access OnPublishStateUpdate success, publish success %d %s", 0, channel);
        LogWrite(LOG_MSG, "channel: %s publish success", channel);
        // Keeps only the first address of a kind: with a count of 2, urls[1] is ignored. A count
        // of 0 or a null first entry leaves the field empty, as cleared above.
        auto take = [](const char* const* urls, unsigned int count, const char* kind, QString* into) {
            if (count == 0 || !urls[0]) return;
            *into = QString::fromUtf8(urls[0]);
            LogWrite(LOG_MSG, "%s: %s", kind, urls[0]);
        };
        take(info.arrRtmpURLs, info.uiRtmpURLCount, "rtmp", &m_rtmpUrl);
        take(info.arrFlvURLs, info.uiFlvURLCount, "flv", &m_flvUrl);
        take(info.arrHlsURLs, info.uiHlsURLCount, "hls", &m_hlsUrl);
    } else if (state == ZEGO::AV::kStateStopped) {
        LogWrite(LOG_MSG, "access OnPublishStateUpdate success, publish stoped ---- (errcode: %d)", state);
        LogWrite(LOG_MSG, "channel: %s publish stoped", channel);
    } else {
        LogWrite(
            LOG_ERROR,
            "access OnPublishStateUpdate success, publish failed ---- (errcode: %d) for login channel failed",
            state);
        LogWrite(LOG_ERROR, "channel: %s publish failed (errcode:%d) ---- login channel %s failed", channel,
                 state, channel);
    }
}
