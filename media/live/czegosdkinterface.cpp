/*
 * Wraps the live SDK's global functions in one object that also receives the SDK's callbacks.
 * LoginChannel only asks for a login; the answer in OnLoginChannel starts either a publish or the
 * teacher's stream, and the later publish and play callbacks set the flags that the stop calls
 * consult. Logins are numbered and the numbers of requested logouts are queued, so that a late
 * answer can be told from one for the current login. Separate locks guard the texts, the session
 * state and the device lists. InitZego must run first and SetUser before LoginChannel, while the
 * publish stream id is read only once the login has succeeded.
 */
#include "czegosdkinterface.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "czegosdkcallbacksignal.h"
#include "log.h"
#include "serviceconfig.h"

CZegoSDKInterface* g_pZegoSDK = nullptr;

namespace {
const char* const kPublishTitle = "test";

// Null must not reach a %s format or a std::string, so SDK texts pass through here first.
const char* Safe(const char* text) { return text ? text : ""; }

// The callbacks also say what happened on the process console (the windowed client has none).
void Console(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Flushed line by line, so the text shows at once even when the output is buffered.
void Console(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

// Console lines say "success" when all went well: a code of 0 would read like an error.
std::string Failed(const char* what, int code) {
    return std::string("failed (") + what + ":" + std::to_string(code) + ")";
}
// A code of 7 reads "failed (errcode:7)".
std::string CodeResult(int code) { return code == 0 ? "success" : Failed("errcode", code); }
std::string StateResult(int state) {
    if (state == ZEGO::AV::kStateSuccess) return "success";
    return state == ZEGO::AV::kStateStopped ? "stopped" : Failed("state", state);
}

// Only the first address is used; an empty list or a null first entry gives an empty string.
std::string FirstUrl(const char* const* urls, unsigned int count) {
    if (count == 0 || !urls[0]) return std::string();
    return urls[0];
}
}  // namespace

CZegoSDKInterface* CZegoSDKInterface::Instance() {
    // Never deleted: the SDK may call back until the process ends.
    static CZegoSDKInterface* instance = new CZegoSDKInterface;
    return instance;
}

// ---- set-up and identity ------------------------------------------------------------------------------

bool CZegoSDKInterface::InitZego() {
    // Later calls do nothing. The flag is set only at the end, so a call that failed at the log
    // level or the callback can be repeated.
    if (m_initialised) return true;
    if (!ZEGO::AV::SetLogLevel(ZEGO::AV::kLogDebug, "./")) return false;
    // The callback and the capture factory are registered before InitSDK, so both are in place
    // when the SDK starts.
    if (!ZEGO::AV::SetCallback(this)) return false;
    ZEGO::AV::SetVideoCaptureFactory(&m_captureFactory);
    ZEGO::AV::SetUseTestEnv(false);
    uint32_t appId = 0;
    std::array<unsigned char, 32> appSign{};
    if (ReadLiveCredentials(&appId, &appSign)) {
        ZEGO::AV::InitSDK(appId, appSign.data(), 32);
    } else {
        // The client still starts; every channel login is then refused by the SDK.
        LogWrite(LOG_ERROR,
                 "live sdk credentials missing or malformed in service.ini (LiveAppId, LiveAppSign), "
                 "live streaming unavailable");
    }
    ZEGO::AV::SetVideoBitrate(1000000);
    ZEGO::AV::SetVideoFPS(15);
    ZEGO::AV::SetVideoEncoderRateControlConfig(2, 34);
    // The counts are not used; the calls fill the cached lists that DeviceIdByName searches.
    int count = 0;
    GetAudioDeviceList(0, count);
    GetAudioDeviceList(1, count);
    GetVideoDeviceList(count);
    // Also reached without credentials, so a repeated call does not read them again.
    m_initialised = true;
    return true;
}

// The token goes to the SDK at once, while the id and name wait here until LoginChannel passes
// them on. A change after that takes effect with the next login.
void CZegoSDKInterface::SetUser(const QString& userId, const QString& userName, const QString& token) {
    std::lock_guard<std::mutex> lock(m_textLock);
    m_userId = userId.toStdString();
    m_userName = userName.toStdString();
    ZEGO::AV::SetLoginToken(token.toStdString().c_str());
}

void CZegoSDKInterface::SetChannelId(int classId) {
    std::lock_guard<std::mutex> lock(m_textLock);
    m_channelId = std::to_string(classId);
}

std::string CZegoSDKInterface::ChannelId() const {
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_channelId;
}

void CZegoSDKInterface::SetPublishRole(int role) { m_publishRole = role; }

bool CZegoSDKInterface::SetExternalCaptureActive(bool active) {
    // Only the flag changes here; the SDK is not told.
    m_externalCaptureActive = active;
    return true;
}

void CZegoSDKInterface::SetWantTeacherStream(bool want) { m_wantTeacher = want; }

void CZegoSDKInterface::SetPublishStreamId(const char* streamId) {
    std::lock_guard<std::mutex> lock(m_textLock);
    m_publishStreamId = Safe(streamId);
}

std::string CZegoSDKInterface::PublishStreamId() const {
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_publishStreamId;
}

void CZegoSDKInterface::StreamUrls(std::string* rtmpUrl, std::string* flvUrl, std::string* hlsUrl) const {
    // All three are copied under one lock, so they belong to the same publish. A null pointer
    // skips that address.
    std::lock_guard<std::mutex> lock(m_textLock);
    if (rtmpUrl) *rtmpUrl = m_rtmpUrl;
    if (flvUrl) *flvUrl = m_flvUrl;
    if (hlsUrl) *hlsUrl = m_hlsUrl;
}

// ---- channel, play, publish ---------------------------------------------------------------------------

bool CZegoSDKInterface::SdkLogout(unsigned long long session) {
    std::lock_guard<std::mutex> lock(m_sessionLock);
    return SdkLogoutLocked(session);
}

// The caller holds m_sessionLock; OnLoginChannel already does when it calls this, and locking a
// std::mutex twice on one thread is undefined.
bool CZegoSDKInterface::SdkLogoutLocked(unsigned long long session) {
    // The number is queued before the request and taken back if the SDK refuses it, which leaves
    // one entry for each accepted logout. OnLogoutChannel takes entries from the front, so it
    // relies on answers coming in the order of the requests.
    m_logoutSessions.push_back(session);
    if (ZEGO::AV::LogoutChannel()) return true;
    m_logoutSessions.pop_back();
    return false;
}

bool CZegoSDKInterface::LoginChannel(const char* channelId, int mode) {
    if (!channelId) return false;
    // The new session starts before the old one is logged out, so that answer is known to be the old one's.
    unsigned long long previous;
    {
        std::lock_guard<std::mutex> lock(m_sessionLock);
        // With m_session at 4, the old login is logged out as 4 and the new one becomes 5. When
        // the answer arrives, OnLogoutChannel finds 4 at the front, sees that it differs from 5
        // and leaves the new login's flags alone.
        previous = m_session++;
    }
    if (m_loggedIn) SdkLogout(previous);
    std::string userId, userName;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_channelId = channelId;
        userId = m_userId;
        userName = m_userName;
    }
    {
        // Set before the request, because the answer may arrive on the SDK thread before the call
        // below returns. An old leave mark is cleared too, or it would end this new login.
        std::lock_guard<std::mutex> lock(m_sessionLock);
        m_loggedIn = false;
        m_leftWhilePending = false;
        m_loginPending = true;
    }
    if (ZEGO::AV::LoginChannel(userId.c_str(), userName.c_str(), channelId, mode)) return true;
    // After a refusal nothing is pending, so a later LogoutChannel does not record a leave for it.
    m_loginPending = false;
    return false;
}

bool CZegoSDKInterface::LogoutChannel() {
    unsigned long long session;
    {
        // Under the lock: the login's answer on the SDK thread decides between joined and left the same way.
        std::lock_guard<std::mutex> lock(m_sessionLock);
        if (!m_loggedIn) {
            // Leaving before the login is answered: its success must not join the class that was left.
            if (m_loginPending) m_leftWhilePending = true;
            // Nothing is sent to the SDK here. A pending login is logged out by OnLoginChannel if
            // it succeeds; without one there is nothing to leave.
            return true;
        }
        m_loggedIn = false;
        session = m_session;
    }
    // Called after the block has released m_sessionLock, since SdkLogout takes it itself.
    return SdkLogout(session);
}

bool CZegoSDKInterface::PlayTeacherStream(const char* channelId, int viewIndex) {
    // Channel "42" gives the stream "release-42", the form OnPlayStateUpdate recognises as the
    // teacher's.
    std::string stream = std::string("release-") + Safe(channelId);
    return ZEGO::AV::PlayStream(stream.c_str(), viewIndex);
}

bool CZegoSDKInterface::PlayStream(const char* streamId, int viewIndex) {
    return ZEGO::AV::PlayStream(streamId, viewIndex);
}

bool CZegoSDKInterface::StartPublish(const char* title, const char* streamId, const char* mixStreamId,
                                     int mixWidth, int mixHeight, int flag) {
    return ZEGO::AV::StartPublish(title, streamId, mixStreamId, mixWidth, mixHeight, flag);
}

bool CZegoSDKInterface::StopPlayStream(const char* channelId) {
    std::string stream;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        // Only the teacher stream that reported playing is stopped here.
        if (!channelId || m_channelId != channelId || !m_teacherPlaying) return true;
        // With the channel id gone, a second call returns early, and OnPlayStateUpdate no longer
        // takes the stream for the teacher's, so its stop does not ask for a replay.
        m_channelId.clear();
        m_teacherPlaying = false;
        stream = std::string("release-") + channelId;
    }
    return ZEGO::AV::StopPlayStream(stream.c_str());
}

bool CZegoSDKInterface::StopRunningPublish(int flag) {
    // The exchange lets only one of several callers send the stop, and the flag falls without
    // waiting for the SDK's answer.
    if (!m_publishing.exchange(false)) return true;
    return ZEGO::AV::StopPublish(flag, nullptr);
}

// Unlike StopRunningPublish, this also forgets the stream id, even when nothing is being
// published. SetPublishStreamId must be called again before a login that is to publish.
bool CZegoSDKInterface::StopPublish(int flag) {
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_publishStreamId.clear();
    }
    return StopRunningPublish(flag);
}

// Publishes sound from the microphone only: system sound, external capture and camera are switched
// off first. The id goes straight to the SDK and is not stored, and m_publishing turns true only
// when OnPublishStateUpdate reports success.
bool CZegoSDKInterface::StartStudentPublish(const char* streamId) {
    if (m_publishing) StopPublish(0);
    // With role 0 the stream addresses go out through the student signal, and a later login plays
    // the teacher's stream instead of publishing.
    m_publishRole = 0;
    ZEGO::AV::EnableMic(true);
    ZEGO::AV::EnableMixSystemPlayout(false);
    m_externalCaptureActive = false;
    ZEGO::AV::EnableCamera(false);
    return ZEGO::AV::StartPublish(kPublishTitle, streamId, nullptr, 0, 0, 0);
}

bool CZegoSDKInterface::EnableCamera(bool enable) { return ZEGO::AV::EnableCamera(enable); }

bool CZegoSDKInterface::EnableMic(bool enable) { return ZEGO::AV::EnableMic(enable); }

bool CZegoSDKInterface::EnableMixSystemPlayout(bool enable) {
    ZEGO::AV::EnableMixSystemPlayout(enable);
    return true;
}

bool CZegoSDKInterface::SetEncodeResolution(int width, int height) {
    return ZEGO::AV::SetVideoEncodeResolution(width, height);
}

bool CZegoSDKInterface::SetView(void* view, int viewIndex) { return ZEGO::AV::SetView(view, viewIndex); }

bool CZegoSDKInterface::SetViewMode(int mode, int viewIndex) {
    // The number is cast without a check, so callers must pass a value of ZegoVideoViewMode.
    return ZEGO::AV::SetViewMode(static_cast<ZEGO::AV::ZegoVideoViewMode>(mode), viewIndex);
}

// ---- volumes and devices ------------------------------------------------------------------------------

void CZegoSDKInterface::SetPlayVolume(int volume) { ZEGO::AV::SetPlayVolume(volume); }

// The id is copied under the lock so that the SDK is called without holding it. While no
// microphone has been chosen, null is passed in place of an id.
void CZegoSDKInterface::SetMicVolume(int volume) {
    std::string device;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        device = m_micDeviceId;
    }
    ZEGO::AV::SetMicDeviceVolume(device.empty() ? nullptr : device.c_str(), volume);
}

CZegoSDKInterface::DeviceList& CZegoSDKInterface::List(int type) {
    // 0 is input, 1 is output, and every other value means the video devices.
    return type == 0 ? m_inputDevices : type == 1 ? m_outputDevices : m_videoDevices;
}

const CZegoSDKInterface::DeviceList& CZegoSDKInterface::List(int type) const {
    return type == 0 ? m_inputDevices : type == 1 ? m_outputDevices : m_videoDevices;
}

// The caller holds m_deviceLock. The old array is freed first, so pointers handed out for this
// list earlier become invalid.
void CZegoSDKInterface::Refresh(DeviceList& list, int type) {
    if (list.devices) ZEGO::AV::FreeDeviceList(list.devices);
    list.devices = nullptr;
    list.count = 0;
    int count = 0;
    ZEGO::AV::DeviceInfo* devices =
        type == 2 ? ZEGO::AV::GetVideoDeviceList(count)
                  : ZEGO::AV::GetAudioDeviceList(
                        type == 0 ? ZEGO::AV::AudioDevice_Input : ZEGO::AV::AudioDevice_Output, count);
    list.devices = devices;
    // A null list or a negative count is stored as 0, so loops up to count never touch a null
    // array.
    list.count = devices && count > 0 ? count : 0;
}

// The array stays owned by this object: callers must not free it, and it is good only until the
// same list is fetched again. Any type other than 0 means the output devices.
ZEGO::AV::DeviceInfo* CZegoSDKInterface::GetAudioDeviceList(int type, int& count) {
    std::lock_guard<std::mutex> lock(m_deviceLock);
    DeviceList& list = List(type == 0 ? 0 : 1);
    Refresh(list, type == 0 ? 0 : 1);
    count = list.count;
    return list.devices;
}

ZEGO::AV::DeviceInfo* CZegoSDKInterface::GetVideoDeviceList(int& count) {
    std::lock_guard<std::mutex> lock(m_deviceLock);
    Refresh(m_videoDevices, 2);
    count = m_videoDevices.count;
    return m_videoDevices.devices;
}

// Searches the list as last fetched, without asking the SDK again. The first device with the name
// wins; when none matches, *id keeps its old value, so the caller should set it beforehand.
void CZegoSDKInterface::DeviceIdByName(int type, const QString& name, QString* id) const {
    if (!id) return;
    std::lock_guard<std::mutex> lock(m_deviceLock);
    const DeviceList& list = List(type == 0 || type == 1 ? type : 2);
    for (int i = 0; i < list.count; ++i) {
        const ZEGO::AV::DeviceInfo& device = list.devices[i];
        // The SDK's texts need not end in a terminator.
        QString deviceName = QString::fromUtf8(
            device.szDeviceName, static_cast<int>(strnlen(device.szDeviceName, sizeof device.szDeviceName)));
        if (deviceName == name) {
            *id = QString::fromUtf8(device.szDeviceId,
                                    static_cast<int>(strnlen(device.szDeviceId, sizeof device.szDeviceId)));
            return;
        }
    }
}

bool CZegoSDKInterface::SetAudioDevice(int type, const char* deviceId) {
    // An empty id counts as no id: the SDK gets null, and an empty string is stored, which
    // SetMicVolume turns back into null.
    const char* passed = deviceId && *deviceId ? deviceId : nullptr;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        (type == 0 ? m_micDeviceId : m_speakerDeviceId) = Safe(deviceId);
    }
    return ZEGO::AV::SetAudioDevice(type == 0 ? ZEGO::AV::AudioDevice_Input : ZEGO::AV::AudioDevice_Output,
                                    passed);
}

// ---- callbacks (SDK thread) ---------------------------------------------------------------------------

void CZegoSDKInterface::OnLoginChannel(const char* /*userId*/, const char* channelId, int errorCode) {
    const char* channel = Safe(channelId);
    Console("access OnLoginChannel %s %s", channel, CodeResult(errorCode).c_str());
    unsigned long long session;
    bool left;
    {
        std::lock_guard<std::mutex> lock(m_sessionLock);
        session = m_session;
        // Reading and clearing the mark in one step makes a leave count for one answer only.
        left = m_leftWhilePending.exchange(false);
        // A success stays pending while the window handles it, so a leave meanwhile is seen below.
        if (errorCode != 0 || left) m_loginPending = false;
        if (errorCode != 0) m_loggedIn = false;
    }
    if (errorCode == 0 && left) {
        LogWrite(LOG_DEBUG, "login channel: %s success after the class was left, logging out", channel);
        // The windows get no signal for this login; it is just undone.
        SdkLogout(session);
        return;
    }
    if (errorCode != 0) {
        CZegoSDKCallBackSignal::Instance()->EmitLoginChannelStatus(channel, false);
        LogWrite(LOG_DEBUG, "login channel: %s failed (errcode:%d)", channel, errorCode);
        return;
    }
    // Emitted without m_sessionLock. The windows' blocking connection holds this thread until
    // their handler returns, and a handler that calls LogoutChannel or LoginChannel needs that
    // lock.
    CZegoSDKCallBackSignal::Instance()->EmitLoginChannelStatus(channel, true);
    // Read after the signal, so a stream id set by a window's handler is the one published.
    std::string storedChannel, streamId;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        storedChannel = m_channelId;
        streamId = m_publishStreamId;
    }
    // Held until the publish or play is queued, so a logout asked for now is queued after it and ends it.
    std::lock_guard<std::mutex> lock(m_sessionLock);
    // A LoginChannel made during the handler has raised m_session above the number remembered at
    // the start.
    if (m_session != session) return;  // a newer login is on its way and answers for itself
    m_loginPending = false;
    if (m_leftWhilePending.exchange(false)) {
        LogWrite(LOG_DEBUG, "login channel: %s success, but the class was left meanwhile", channel);
        // The lock is already held here, hence the Locked variant.
        SdkLogoutLocked(session);
        return;
    }
    m_loggedIn = true;
    // Role 1 publishes with microphone, system sound and camera; any other role plays the
    // teacher's stream in view 0.
    if (m_publishRole == 1) {
        // The stream id was read above: stopping the old publish must not take it from the new one.
        if (m_publishing) StopRunningPublish(0);
        ZEGO::AV::EnableMic(true);
        ZEGO::AV::EnableMixSystemPlayout(true);
        ZEGO::AV::EnableCamera(true);
        ZEGO::AV::StartPublish(kPublishTitle, streamId.c_str(), nullptr, 0, 0, 0);
        LogWrite(LOG_DEBUG, "login channel: %s success, start publish stream: %s", channel,
                 storedChannel.c_str());
    } else if (PlayTeacherStream(storedChannel.c_str(), 0)) {
        LogWrite(LOG_DEBUG, "login channel: %s success, start play stream: %s", channel,
                 storedChannel.c_str());
    }
    LogWrite(LOG_DEBUG, "login channel: %s success", channel);
}

void CZegoSDKInterface::OnLogoutChannel(const char* /*userId*/, const char* channelId, int errorCode) {
    const char* channel = Safe(channelId);
    Console("access OnLogoutChannel %s %s", channel, CodeResult(errorCode).c_str());
    bool earlierLogin = false;
    {
        std::lock_guard<std::mutex> lock(m_sessionLock);
        // Each answer uses up one queued number, whether the logout succeeded or not. An answer
        // for the current session, or one with no number waiting, goes on to the flags below.
        if (!m_logoutSessions.empty()) {
            earlierLogin = m_logoutSessions.front() != m_session;
            m_logoutSessions.pop_front();
        }
    }
    if (earlierLogin) {
        LogWrite(LOG_DEBUG,
                 "logout channel: %s answered for an earlier login (errcode:%d), current login kept", channel,
                 errorCode);
        return;
    }
    // Cleared whatever the result, while m_loggedIn is touched only on success.
    m_publishing = false;
    if (errorCode == 0) {
        m_loggedIn = false;
        LogWrite(LOG_DEBUG, "logout channel: %s success", channel);
    } else {
        LogWrite(LOG_DEBUG, "logout channel: %s failed (errcode:%d)", channel, errorCode);
    }
}

void CZegoSDKInterface::OnPublishStateUpdate(const char* /*userId*/, const char* channelId, int state,
                                             const char* streamId, const ZEGO::AV::ZegoStreamInfo& info) {
    const char* channel = Safe(channelId);
    const char* stream = Safe(streamId);
    Console("access OnPublishStateUpdate %s %s %s", channel, stream, StateResult(state).c_str());
    {
        // Cleared on every state change, so StreamUrls does not hand out the addresses of a
        // publish that has ended or failed.
        std::lock_guard<std::mutex> lock(m_textLock);
        m_rtmpUrl.clear();
        m_flvUrl.clear();
        m_hlsUrl.clear();
    }
    CZegoSDKCallBackSignal* signal = CZegoSDKCallBackSignal::Instance();
    if (state == ZEGO::AV::kStateSuccess) {
        // Set before the signal, so a window handling it already sees the publish as running.
        m_publishing = true;
        signal->EmitStartPublishStatus(channel, stream, true);
        LogWrite(LOG_DEBUG, "channel: %s publish success", channel);
        // Counts beyond the lists' size are the SDK's fault; never read past them.
        auto count = [](unsigned int n) {
            return n < ZEGO::AV::kMaxStreamUrls ? n : ZEGO::AV::kMaxStreamUrls;
        };
        std::string rtmp = FirstUrl(info.arrRtmpURLs, count(info.uiRtmpURLCount));
        std::string flv = FirstUrl(info.arrFlvURLs, count(info.uiFlvURLCount));
        std::string hls = FirstUrl(info.arrHlsURLs, count(info.uiHlsURLCount));
        {
            std::lock_guard<std::mutex> lock(m_textLock);
            m_rtmpUrl = rtmp;
            m_flvUrl = flv;
            m_hlsUrl = hls;
        }
        // Sent after the addresses are stored and m_textLock is released: the sender waits for the
        // window's handler, which may itself call StreamUrls.
        signal->EmitStreamUrls(m_publishRole == 1, rtmp.c_str(), flv.c_str(), hls.c_str());
        return;
    }
    m_publishing = false;
    if (state == ZEGO::AV::kStateStopped) {
        signal->EmitStopPublishStatus(channel, stream);
        LogWrite(LOG_DEBUG, "channel: %s publish stoped", channel);
    } else if (m_loggedIn) {
        // The windows hear of a failed publish only while logged in; without a login it is just
        // logged.
        signal->EmitStartPublishStatus(channel, stream, false);
        LogWrite(LOG_DEBUG, "channel: %s publish failed (errcode:%d)", channel, state);
    } else {
        LogWrite(LOG_DEBUG, "channel: %s publish failed (errcode:%d) ---- login channel %s failed", channel,
                 state, channel);
    }
}

void CZegoSDKInterface::OnPlayStateUpdate(const char* /*userId*/, const char* channelId, int state,
                                          const char* streamId) {
    const char* channel = Safe(channelId);
    const std::string stream = Safe(streamId);
    Console("access OnPlayStateUpdate %s %s %s", channel, stream.c_str(), StateResult(state).c_str());
    std::string storedChannel;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        storedChannel = m_channelId;
    }
    // The teacher stream carries the channel id after a prefix; on-mic streams are marked by their own
    // prefix.
    size_t at = storedChannel.empty() ? std::string::npos : stream.find(storedChannel);
    // With channel "42", "release-42" holds the id at position 8 and counts as the teacher's.
    // "release-42-onwheat-7" is ruled out by its prefix, and a bare "42" because the id stands at
    // position 0. With no stored channel, no stream counts.
    bool teacherStream = stream.find("release-" + storedChannel + "-onwheat-") == std::string::npos &&
                         at != std::string::npos && at > 0;
    if (state == ZEGO::AV::kStateSuccess) {
        LogWrite(LOG_DEBUG, "channel: %s streamid: %s play success", channel, stream.c_str());
        // From here on StopPlayStream acts on this channel; before, it returns without calling the
        // SDK.
        if (teacherStream) m_teacherPlaying = true;
    } else if (state == ZEGO::AV::kStateStopped) {
        LogWrite(LOG_DEBUG, "channel: %s streamid: %s play stoped", channel, stream.c_str());
        // A replay is only asked for through the signal, not started here, and only while the
        // stream is wanted and the login stands.
        if (teacherStream && m_wantTeacher && !m_teacherPlaying && m_loggedIn)
            CZegoSDKCallBackSignal::Instance()->EmitReplayStream(channel, stream.c_str(), 0);
    } else {
        LogWrite(LOG_DEBUG, "channel: %s streamid: %s play failed (errcode: %d)", channel, stream.c_str(),
                 state);
        // Failures of other streams are only logged.
        if (teacherStream) {
            // A failed stream is not playing, whether or not it is asked for again.
            m_teacherPlaying = false;
            if (m_wantTeacher && m_loggedIn)
                CZegoSDKCallBackSignal::Instance()->EmitReplayStream(channel, stream.c_str(), 0);
        }
    }
}

void CZegoSDKInterface::OnDeviceStateChanged(const char* deviceId, int state) {
    LogWrite(LOG_NOTE, "the microphone %s %s", Safe(deviceId), state == 0 ? "is back" : "is gone");
    // State 0 means the microphone is back, so the signal's flag is the reverse: true for any
    // other state.
    CZegoSDKCallBackSignal::Instance()->EmitMicrophoneGone(state != 0);
}

void CZegoSDKInterface::OnVideoSizeChanged(const char* streamId, int width, int height) {
    LogWrite(LOG_DEBUG, "streamid: %s shows pictures of %dx%d", Safe(streamId), width, height);
    CZegoSDKCallBackSignal::Instance()->EmitVideoSizeChanged(Safe(streamId), width, height);
}

// The callback brings no channel, so the stored one is logged; it is empty once StopPlayStream has
// cleared it. ChannelId takes m_textLock, so this must not run with that lock held.
void CZegoSDKInterface::OnPlayQuality(const char* streamId, int quality, double videoFPS, double videoKBS) {
    Console("access OnPlayQuality %s (quality:%d)", Safe(streamId), quality);
    LogWrite(LOG_DEBUG,
             "current Play quality: channel %s stream %s (quality: %d) (videoFPS: %f) (videoKBS: %f)",
             ChannelId().c_str(), Safe(streamId), quality, videoFPS, videoKBS);
}

void CZegoSDKInterface::OnPublishQuality(const char* streamId, int quality, double videoFPS,
                                         double videoKBS) {
    Console("access OnPublishQuality %s (quality:%d)", Safe(streamId), quality);
    // The channel logged is again the stored one, which may already belong to a newer login.
    LogWrite(LOG_DEBUG,
             "current Publish quality: channel %s stream %s (quality: %d) (videoFPS: %f) (videoKBS: %f)",
             ChannelId().c_str(), Safe(streamId), quality, videoFPS, videoKBS);
}
