/*
 * Runs the live SDK. A public call is recorded, checked and posted to one worker thread, where the
 * Do functions talk to the live service over m_link, drive players and capture, and report
 * outcomes through Deliver. State shared with callers is guarded by m_mutex, which is not held
 * while callbacks run. m_loginGeneration changes at each login and logout, so late answers can be
 * recognised, and stop counters do the same for publishes and plays. Requests need InitSDK first;
 * a publish or play that meets an unfinished login waits for it. Without a service port, success
 * is simulated.
 */
#include "liveengine.h"

#include <QJsonArray>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "livemediaurl.h"
#include "livesystemdevices.h"
#include "log.h"
#include "serviceconfig.h"
#include "steadyclock.h"

using ZEGO::AV::IZegoLiveCallback;

namespace {
// Bound for the call record and for the callback record. On reaching it the oldest 50000 entries
// go at once, so the cost of shifting the vector is not paid at each new entry.
const size_t kMaxRecords = 100000;
const int kConnectTimeoutMs = 2000;
// The live service tells of a publisher that stopped on the link while the node ends its players: a play
// whose media ends first waits this long for that word before it is reported as failed.
const int kPlayEndGraceMs = 2000;
// A channel whose link to the live service dropped is joined again by itself for this long, the link tried
// again each kRejoinRetryMs: the services' restart (whose media nodes are waited for up to a minute) keeps
// the class, and the application's own few retries wait for it instead of being spent on a closed port.
const int kRejoinMs = 60000;
const int kRejoinRetryMs = 1000;

// Writes a null argument as "(null)", so the call record tells it apart from an empty string.
std::string Text(const char* s) { return s ? std::string(s) : std::string("(null)"); }
bool Empty(const char* s) { return !s || !*s; }
std::string Num(long long value) { return std::to_string(value); }

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned because a negative char would give a negative index into
    // `digits`. The byte 0x2f becomes "2f".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A value that is not an array gives an empty list, and items that are not strings are skipped, so
// a malformed reply costs addresses but does not fail the request.
std::vector<std::string> Strings(const QJsonValue& value) {
    std::vector<std::string> out;
    for (const QJsonValue& item : value.toArray())
        if (item.isString()) out.push_back(item.toString().toStdString());
    return out;
}

// A reply whose code is missing or not an integer counts as kLiveErrBadRequest, so it can't pass
// for a success.
int Code(const QJsonObject& reply) { return reply.value("code").toInt(kLiveErrBadRequest); }

const char* DeviceListName(LiveDeviceKind kind) {
    return kind == LiveDeviceKind::Video ? "GetVideoDeviceList" : "GetAudioDeviceList";
}
}  // namespace

LiveEngine& LiveEngine::Instance() {
    // Never deleted: the SDK thread may run until the process ends.
    static LiveEngine* engine = new LiveEngine;
    return *engine;
}

// The end and reach handlers only post to the SDK thread, because OnPlayerEnded and
// OnPlayerReached use m_pendingPlays, which has no lock. Capturing `this` is sound since the
// engine is never deleted.
LiveEngine::LiveEngine() : m_link(&m_thread) {
    m_link.SetHandlers([this](const QJsonObject& push) { OnPush(push); }, [this] { OnLinkLost(); });
    m_players.SetEndHandler([this](const std::string& stream, unsigned long long serial, int code) {
        m_thread.Post([this, stream, serial, code] { OnPlayerEnded(stream, serial, code); });
    });
    m_players.SetReachHandler([this](const std::string& stream, unsigned long long serial) {
        m_thread.Post([this, stream, serial] { OnPlayerReached(stream, serial); });
    });
    m_players.SetSizeHandler([this](const std::string& stream, int width, int height) {
        Deliver(0, "OnVideoSizeChanged", {stream, Num(width), Num(height)},
                [stream, width, height](IZegoLiveCallback* callback) {
                    callback->OnVideoSizeChanged(stream.c_str(), width, height);
                });
    });
}

// First step of the public SDK calls: records the call and tells whether it may go on. The call is
// recorded before the refusal check, so refused calls appear in the record too. After
// RefuseNext("PlayStream", 2) the next two calls get false and the third passes. Functions without
// a result ignore the answer.
bool LiveEngine::Enter(const char* function, std::vector<std::string> args) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recording) {
        if (m_calls.size() >= kMaxRecords) m_calls.erase(m_calls.begin(), m_calls.begin() + kMaxRecords / 2);
        m_calls.push_back({function, std::move(args)});
    }
    auto it = m_refusals.find(function);
    if (it != m_refusals.end() && it->second > 0) {
        --it->second;
        return false;
    }
    return true;
}

bool LiveEngine::Initialised() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialised;
}

bool LiveEngine::UseService() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_servicePort > 0;
}

// The caller must hold m_mutex. True only in service mode when neither the configuration nor the
// service's reply (`media`) names a server. A server set through SetMediaServer never counts as
// missing, even an empty one, which means state without media.
bool LiveEngine::NoMediaServerLocked(const std::string& media) const {
    return m_servicePort > 0 && !m_mediaServerOverridden && m_mediaServer.empty() && media.empty();
}

// Called after the service has already granted the play or publish, so the service is told to take
// it back; otherwise it would go on listing a stream that carries nothing. The explanation is
// logged the first time only.
void LiveEngine::WithdrawForNoMediaServer(const char* stopOp, const std::string& stream) {
    if (!m_noMediaServerTold)
        LogWrite(LOG_ERROR,
                 "live sdk: neither the live service nor service.ini (LiveMediaServer) names a media server: "
                 "plays and publishes fail");
    m_noMediaServerTold = true;
    if (m_link.IsUp())
        m_link.Request(QJsonObject{{"op", stopOp}, {"stream", QString::fromStdString(stream)}},
                       [](const QJsonObject&) {});
}

// When this returns true the request has been stored and the caller must return at once;
// RunAfterLogin posts it again when the join ends. m_afterLogin is used without the lock, so this
// must run on the SDK thread.
bool LiveEngine::DeferWhileJoining(std::function<void()> request) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_channelState != kJoining) return false;
    }
    m_afterLogin.push_back(std::move(request));
    return true;
}

// Gives the scripted failure code for one outcome of `op`, or 0 for none, and uses up one of the
// scripted failures. The delay is not used up: it applies to successes as well and stays until it
// is changed.
int LiveEngine::TakeFailure(LiveOp op, int* delayMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Script& script = m_scripts[op];
    *delayMs = script.delayMs;
    if (script.failCount <= 0) return 0;
    --script.failCount;
    return script.failCode;
}

// The way outcomes reach the application: queued for the SDK thread, even when the caller is
// already on it, so a callback never runs inside the request that caused it. Arguments are held by
// value because delivery may come much later.
void LiveEngine::Deliver(int delayMs, std::string name, std::vector<std::string> args, Invoke invoke) {
    m_thread.Post(
        [this, name = std::move(name), args = std::move(args), invoke = std::move(invoke)] {
            IZegoLiveCallback* callback;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Read at delivery and not when queued, so events still waiting go to the callback
                // registered by then, or to nobody after SetCallback(null). They are recorded in
                // both cases.
                callback = m_callback;
                if (m_recording) {
                    if (m_callbacks.size() >= kMaxRecords)
                        m_callbacks.erase(m_callbacks.begin(), m_callbacks.begin() + kMaxRecords / 2);
                    m_callbacks.push_back({name, args});
                }
            }
            // The lock is released by now: the callback may call SDK functions, and these lock
            // m_mutex, which is not recursive.
            if (callback) invoke(callback);
        },
        delayMs);
}

// ---- set-up -------------------------------------------------------------------------------------------

bool LiveEngine::SetLogLevel(int level, const char* logDir) {
    if (!Enter("SetLogLevel", {Num(level), Text(logDir)})) return false;
    return logDir && level >= ZEGO::AV::kLogNone && level <= ZEGO::AV::kLogDebug;
}

bool LiveEngine::SetCallback(IZegoLiveCallback* callback) {
    if (!Enter("SetCallback", {callback ? "set" : "null"})) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = callback;
    return true;
}

// The device made by the previous factory is destroyed later, by UpdateCapture on the SDK thread,
// and through that same factory. The previous factory must therefore outlive this call until that
// work has run.
void LiveEngine::SetVideoCaptureFactory(AVE::VideoCaptureFactory* factory) {
    Enter("SetVideoCaptureFactory", {factory ? "set" : "null"});
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_factory = factory;
    }
    m_thread.Post([this] { UpdateCapture(); });
}

void LiveEngine::SetUseTestEnv(bool useTestEnv) { Enter("SetUseTestEnv", {useTestEnv ? "true" : "false"}); }

bool LiveEngine::InitSDK(uint32_t appId, const unsigned char* appSign, int signLength) {
    // The signature is a secret: only its length is recorded.
    if (!Enter("InitSDK", {Num(appId), "signature of " + Num(appSign ? signLength : 0) + " bytes"}))
        return false;
    // The signature must be exactly 32 bytes, the length copied below. It is binary, so it is
    // stored with an explicit length, and EnsureLink sends it as hex text.
    if (appId == 0 || !appSign || signLength != 32) {
        LogWrite(LOG_ERROR, "live sdk: initialisation refused, application id or signature missing");
        return false;
    }
    std::string host;
    int port = 0;
    bool overridden, mediaOverridden;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        overridden = m_endpointOverridden;
        mediaOverridden = m_mediaServerOverridden;
    }
    std::string mediaServer;
    // Values set through LiveControl win over service.ini, whether they were set before or after
    // InitSDK.
    if (!mediaOverridden) {
        mediaServer = ServiceConfig::Instance().Value("LiveMediaServer").toStdString();
        if (mediaServer.empty())
            LogWrite(LOG_NOTE,
                     "live sdk: no media server in service.ini (LiveMediaServer), pictures and sound are not "
                     "sent");
    }
    if (!overridden) {
        host = ServiceConfig::Instance().Value("LiveServiceHost").toStdString();
        port = ServiceConfig::Instance().IntValue("LiveServicePort", 0);
        // Host and port are only useful together: if either is missing the port becomes 0, which
        // UseService reads as "simulate".
        if (host.empty() || port <= 0) {
            port = 0;
            LogWrite(LOG_NOTE,
                     "live sdk: no live service in service.ini (LiveServiceHost, LiveServicePort), "
                     "simulating one");
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_appId = appId;
    m_appSign.assign(reinterpret_cast<const char*>(appSign), 32);
    if (!overridden) {
        m_serviceHost = host;
        m_servicePort = port;
    }
    if (!mediaOverridden) m_mediaServer = mediaServer;
    m_initialised = true;
    return true;
}

// Zero and negative values are recorded but leave the current bitrate as it was; SetVideoFPS
// treats the frame rate the same way.
void LiveEngine::SetVideoBitrate(int bitrate) {
    Enter("SetVideoBitrate", {Num(bitrate)});
    std::lock_guard<std::mutex> lock(m_mutex);
    if (bitrate > 0) m_videoBitrate = bitrate;
}

void LiveEngine::SetVideoFPS(int fps) {
    Enter("SetVideoFPS", {Num(fps)});
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fps > 0) m_videoFps = fps;
}

void LiveEngine::SetVideoEncoderRateControlConfig(int strategy, int quality) {
    Enter("SetVideoEncoderRateControlConfig", {Num(strategy), Num(quality)});
}

// ---- devices and volumes ------------------------------------------------------------------------------

ZEGO::AV::DeviceInfo* LiveEngine::GetDeviceList(LiveDeviceKind kind, int& count) {
    // Cleared first, so each path that returns null also reports 0 devices.
    count = 0;
    std::vector<std::string> args;
    if (kind != LiveDeviceKind::Video) args.push_back(Num(static_cast<int>(kind)));
    if (!Enter(DeviceListName(kind), args)) return nullptr;
    std::function<std::vector<LiveDevice>(LiveDeviceKind)> source;
    std::vector<LiveDevice> devices;
    bool scripted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        source = m_deviceSource;
        devices = m_devices[kind];
        scripted = m_devicesScripted;
    }
    // Once a test has set a list or a source, the machine's own devices are no longer asked for.
    // The source runs without the lock, so it may itself call the engine, and an empty answer from
    // it falls back to the list set for this kind.
    if (!scripted) {
        devices = LiveSystemDevices::List(kind);
    } else if (source) {
        std::vector<LiveDevice> fromSource = source(kind);
        if (!fromSource.empty()) devices = std::move(fromSource);
    }
    if (devices.empty()) return nullptr;
    auto* list = new ZEGO::AV::DeviceInfo[devices.size()];
    for (size_t i = 0; i < devices.size(); ++i) {
        // snprintf cuts an id or name to 511 bytes plus the terminator, and the zeroed struct
        // leaves no stray bytes behind a shorter text.
        std::memset(&list[i], 0, sizeof list[i]);
        std::snprintf(list[i].szDeviceId, sizeof list[i].szDeviceId, "%s", devices[i].id.c_str());
        std::snprintf(list[i].szDeviceName, sizeof list[i].szDeviceName, "%s", devices[i].name.c_str());
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Remembered so that FreeDeviceList can tell its own lists from other pointers.
    m_deviceLists.insert(list);
    count = static_cast<int>(devices.size());
    return list;
}

void LiveEngine::FreeDeviceList(ZEGO::AV::DeviceInfo* list) {
    Enter("FreeDeviceList", {list ? "list" : "null"});
    if (!list) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pointer is looked up before it is deleted, so a foreign pointer, or a list that was
    // already given back, is logged and left alone.
    if (m_deviceLists.erase(list) == 0) {
        LogWrite(LOG_ERROR, "live sdk: FreeDeviceList given a list it did not make, ignored");
        return;
    }
    delete[] list;
}

bool LiveEngine::SetAudioDevice(int type, const char* deviceId) {
    if (!Enter("SetAudioDevice", {Num(type), Text(deviceId)})) return false;
    // The speaker goes straight to the players, while a new microphone is stored and applied on
    // the SDK thread. A null id is stored as an empty one.
    if (type == ZEGO::AV::AudioDevice_Output) m_players.SetSpeaker(deviceId ? deviceId : "");
    if (type == ZEGO::AV::AudioDevice_Input) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_micDevice = deviceId ? deviceId : "";
        }
        m_thread.Post([this] { UpdateCapture(); });
    }
    return type == ZEGO::AV::AudioDevice_Input || type == ZEGO::AV::AudioDevice_Output;
}

void LiveEngine::SetMicDeviceVolume(const char* deviceId, int volume) {
    Enter("SetMicDeviceVolume", {Text(deviceId), Num(volume)});
}

void LiveEngine::SetPlayVolume(int volume) {
    Enter("SetPlayVolume", {Num(volume)});
    // Out-of-range volumes are brought to the nearest limit: 150 becomes 100 and -5 becomes 0. The
    // state reports the clamped value.
    m_players.SetVolume(std::clamp(volume, 0, 100));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_playVolume = std::clamp(volume, 0, 100);
}

bool LiveEngine::EnableMic(bool enable) {
    if (!Enter("EnableMic", {enable ? "true" : "false"})) return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_micOn = enable;
    }
    m_thread.Post([this] { UpdateCapture(); });
    return true;
}

// The flag is stored before the work is posted, and UpdateCapture reads it when it runs. With
// quick on-off-on switching each queued update therefore acts on the latest value and not on the
// one of its own call.
bool LiveEngine::EnableCamera(bool enable) {
    if (!Enter("EnableCamera", {enable ? "true" : "false"})) return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cameraOn = enable;
    }
    m_thread.Post([this] { UpdateCapture(); });
    return true;
}

void LiveEngine::EnableMixSystemPlayout(bool enable) {
    Enter("EnableMixSystemPlayout", {enable ? "true" : "false"});
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mixSystemPlayout = enable;
}

// ---- requests -----------------------------------------------------------------------------------------

void LiveEngine::SetLoginToken(const char* token) {
    // Not passed through Enter, so the token does not show up in the call record.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextToken = token ? token : "";
}

bool LiveEngine::LoginChannel(const char* userId, const char* userName, const char* channelId, int netType) {
    if (!Enter("LoginChannel", {Text(userId), Text(userName), Text(channelId), Num(netType)})) return false;
    if (!Initialised()) {
        LogWrite(LOG_ERROR, "live sdk: LoginChannel refused, the SDK is not initialised");
        return false;
    }
    if (Empty(userId) || Empty(channelId)) return false;
    std::string token;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied at the time of the call: a SetLoginToken that comes before the queued login runs
        // does not change that login's token.
        token = m_nextToken;
    }
    // The caller's pointers may be gone once this returns, so the texts are copied into the task.
    // True means queued; the result comes as OnLoginChannel.
    m_thread.Post([this, user = std::string(userId), name = std::string(userName ? userName : ""),
                   channel = std::string(channelId), token, netType] {
        DoLogin(user, name, channel, token, netType);
    });
    return true;
}

bool LiveEngine::LogoutChannel() {
    if (!Enter("LogoutChannel", {})) return false;
    if (!Initialised()) return false;
    m_thread.Post([this] { DoLogout(); });
    return true;
}

bool LiveEngine::SetView(void* view, int index) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", view);
    if (!Enter("SetView", {text, Num(index)})) return false;
    // The view is passed on as an integer handle for the given index. A negative index is refused,
    // but the call is still recorded.
    if (index >= 0) m_players.SetView(index, reinterpret_cast<uintptr_t>(view));
    return index >= 0;
}

bool LiveEngine::SetViewMode(int mode, int index) {
    if (!Enter("SetViewMode", {Num(mode), Num(index)})) return false;
    return index >= 0;
}

bool LiveEngine::PlayStream(const char* streamId, int index) {
    if (!Enter("PlayStream", {Text(streamId), Num(index)})) return false;
    if (!Initialised() || Empty(streamId) || index < 0) return false;
    // The id becomes part of media addresses, so characters with a meaning in an address are
    // turned away before anything is queued.
    if (!livemedia::IsSafeStreamId(streamId)) {
        LogWrite(LOG_ERROR, "live sdk: PlayStream refused, the stream id is not [A-Za-z0-9_-]");
        return false;
    }
    m_thread.Post([this, stream = std::string(streamId), index] { DoPlay(stream, index); });
    return true;
}

bool LiveEngine::StopPlayStream(const char* streamId) {
    if (!Enter("StopPlayStream", {Text(streamId)})) return false;
    if (!Initialised() || Empty(streamId)) return false;
    m_thread.Post([this, stream = std::string(streamId)] { DoStopPlay(stream); });
    return true;
}

bool LiveEngine::StartPublish(const char* title, const char* streamId, const char* mixStreamId, int mixWidth,
                              int mixHeight, int flag) {
    if (!Enter("StartPublish",
               {Text(title), Text(streamId), Text(mixStreamId), Num(mixWidth), Num(mixHeight), Num(flag)}))
        return false;
    if (!Initialised() || Empty(streamId)) return false;
    if (!livemedia::IsSafeStreamId(streamId)) {
        LogWrite(LOG_ERROR, "live sdk: StartPublish refused, the stream id is not [A-Za-z0-9_-]");
        return false;
    }
    m_thread.Post([this, title = std::string(title ? title : ""), stream = std::string(streamId)] {
        DoPublish(title, stream);
    });
    return true;
}

bool LiveEngine::StopPublish(int flag, const char* message) {
    if (!Enter("StopPublish", {Num(flag), Text(message)})) return false;
    if (!Initialised()) return false;
    m_thread.Post([this] { DoStopPublish(); });
    return true;
}

bool LiveEngine::SetVideoEncodeResolution(int width, int height) {
    if (!Enter("SetVideoEncodeResolution", {Num(width), Num(height)})) return false;
    // Both sizes must be positive, or the previous resolution stays as a whole.
    if (width <= 0 || height <= 0) return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_encodeWidth = width;
        m_encodeHeight = height;
    }
    m_thread.Post([this] { UpdateCapture(); });
    return true;
}

// ---- work on the SDK thread ---------------------------------------------------------------------------

void LiveEngine::DoLogin(std::string userId, std::string userName, std::string channel, std::string token,
                         int netType) {
    (void)netType;
    int delay;
    // Taken first, but acted on only after the old channel has been left: a scripted login failure
    // costs the previous channel just as a real one does.
    int failure = TakeFailure(LiveOp::Login, &delay);
    unsigned long long generation;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // From here on, answers to earlier logins carry an older number and can no longer change
        // the channel state or the media key.
        generation = ++m_loginGeneration;
        m_userId = userId;
        m_userName = userName;
        m_channel = channel;
        m_loginToken = token;
        m_channelState = kJoining;
        // The key belongs to one login, so the new channel must not use the previous one's.
        m_mediaKey.clear();
        // Joining a channel leaves the previous one with everything it held.
        m_publishStream.clear();
        m_plays.clear();
    }
    m_players.StopAll();
    // With m_publishStream now empty this closes the camera that fed the old publish.
    UpdateCapture();
    // Ends the login for each path below. The channel state changes at once, and only if this is
    // still the current login, but OnLoginChannel is delivered either way, after the scripted
    // delay. Waiting requests are posted behind it with the same delay, so their outcomes don't
    // get ahead of the login's.
    auto finish = [this, generation, userId, channel, delay](int code) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (generation == m_loginGeneration && m_channelState == kJoining)
                m_channelState = code == 0 ? kIn : kOut;
        }
        Deliver(delay, "OnLoginChannel", {userId, channel, Num(code)},
                [userId, channel, code](IZegoLiveCallback* callback) {
                    callback->OnLoginChannel(userId.c_str(), channel.c_str(), code);
                });
        RunAfterLogin(delay);
    };
    if (failure) return finish(failure);
    if (!UseService()) return finish(0);
    if (!EnsureLink()) return finish(kLiveErrNetwork);
    QJsonObject request{{"op", "login"},
                        {"userId", QString::fromStdString(userId)},
                        {"userName", QString::fromStdString(userName)},
                        {"channel", QString::fromStdString(channel)},
                        {"token", QString::fromStdString(token)}};
    m_link.Request(request, [this, finish, generation](const QJsonObject& reply) {
        // The key is stored before finish opens the channel, so the plays and publishes released
        // by it find the key in place.
        if (Code(reply) == 0) TakeMediaKey(reply, generation);
        finish(Code(reply));
    });
}

// Accepts a key of 1 to 128 ASCII letters and digits. Any other key is dropped with a log line and
// the login goes on without one. A key that answers an older login is ignored.
void LiveEngine::TakeMediaKey(const QJsonObject& reply, unsigned long long generation) {
    const std::string key = reply.value("mediaKey").toString().toStdString();
    // It goes into the media server's addresses: only the plain form is kept.
    const bool plain =
        !key.empty() && key.size() <= 128 &&
        key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") ==
            std::string::npos;
    if (!plain && !key.empty())
        LogWrite(LOG_ERROR, "live sdk: unusable media key from the live service dropped");
    std::lock_guard<std::mutex> lock(m_mutex);
    if (generation == m_loginGeneration) m_mediaKey = plain ? key : std::string();
}

void LiveEngine::DoLogout() {
    int delay;
    int failure = TakeFailure(LiveOp::Logout, &delay);
    std::string userId, channel;
    ChannelState state;
    {
        // Copied before the state is cleared, because OnLogoutChannel has to name the user and
        // channel being left.
        std::lock_guard<std::mutex> lock(m_mutex);
        userId = m_userId;
        channel = m_channel;
        state = m_channelState;
    }
    auto finish = [this, userId, channel, delay](int code) {
        Deliver(delay, "OnLogoutChannel", {userId, channel, Num(code)},
                [userId, channel, code](IZegoLiveCallback* callback) {
                    callback->OnLogoutChannel(userId.c_str(), channel.c_str(), code);
                });
    };
    // A scripted failure returns before anything is cleared, so the user stays in the channel with
    // its streams.
    if (failure) return finish(failure);
    if (state == kOut) return finish(kLiveErrNotLoggedIn);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channelState = kOut;
        // Makes the answer of a login or rejoin still under way stale, so it can't put the user
        // back into the channel.
        ++m_loginGeneration;
        m_mediaKey.clear();
        m_publishStream.clear();
        m_plays.clear();
    }
    m_players.StopAll();
    UpdateCapture();
    // The channel has already been left locally, so without a link there is nothing to ask and the
    // logout succeeds.
    if (!UseService() || !m_link.IsUp()) return finish(0);
    m_link.Request(QJsonObject{{"op", "logout"}},
                   [finish](const QJsonObject& reply) { finish(Code(reply)); });
}

void LiveEngine::DoPublish(std::string title, std::string stream) {
    // A stop while it waits for the (re)join holds: the publish is not made then.
    const unsigned long long stopsBefore = m_publishStops;
    // The stop count is remembered with the request. If StopPublish runs during the wait, the
    // numbers differ when the request comes back and it is dropped without a callback.
    if (DeferWhileJoining([this, title, stream, stopsBefore] {
            if (stopsBefore == m_publishStops) DoPublish(title, stream);
        }))
        return;
    int delay;
    int failure = TakeFailure(LiveOp::Publish, &delay);
    std::string channel, previous;
    ChannelState state;
    unsigned long long generation;
    Addresses scripted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        channel = m_channel;
        state = m_channelState;
        generation = m_loginGeneration;
        previous = m_publishStream;
        scripted = m_addresses;
    }
    if (failure) return DeliverPublishState(delay, channel, failure, stream, {});
    if (state != kIn) return DeliverPublishState(delay, channel, kLiveErrNotLoggedIn, stream, {});
    // A new publish replaces the running one.
    if (!previous.empty() && previous != stream) DoStopPublish();
    // Takes the granted publish into use. It may run long after the request, so it checks again
    // that the same login is still in its channel; if not, the publish is reported as not logged
    // in.
    auto succeed = [this, delay, channel, stream, generation](const Addresses& urls) {
        bool current, noMedia;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            current = generation == m_loginGeneration && m_channelState == kIn;
            noMedia = NoMediaServerLocked(urls.media);
            if (current && !noMedia) {
                // Must be set before UpdateCapture below, which runs the camera only while a
                // publish stream is named.
                m_publishStream = stream;
                m_publishMedia = urls.media;
            }
        }
        if (!current) return DeliverPublishState(delay, channel, kLiveErrNotLoggedIn, stream, {});
        if (noMedia) {
            // Granted, but the pictures and sound would go nowhere: the class hears of a failed publish.
            WithdrawForNoMediaServer("stopPublish", stream);
            return DeliverPublishState(delay, channel, kLiveErrNetwork, stream, {});
        }
        m_pendingPublish = PendingPublish();
        UpdateCapture();
        // Sending media: a success only once the media node took the stream, else its refusal is the
        // publish's failure (the application's retries count it).
        if (m_publisher && m_publisherStream == stream && !m_publisherStarted) {
            // Holds back the success callback together with what it needs. A stop, a new publish
            // or a lost link replaces this entry, and the held success is then not reported from
            // it.
            m_pendingPublish = PendingPublish{true, delay, channel, stream, urls};
            return;
        }
        DeliverPublishState(delay, channel, ZEGO::AV::kStateSuccess, stream, urls);
    };
    if (!UseService()) {
        if (scripted.set) return succeed(scripted);
        Addresses simulated;
        // The "invalid" top-level domain is reserved, so these addresses never lead to a real
        // server.
        simulated.rtmp = {"rtmp://simulated.invalid/live/" + stream};
        simulated.flv = {"http://simulated.invalid/live/" + stream + ".flv"};
        simulated.hls = {"http://simulated.invalid/live/" + stream + ".m3u8"};
        return succeed(simulated);
    }
    if (!EnsureLink()) return DeliverPublishState(delay, channel, kLiveErrNetwork, stream, {});
    QJsonObject request{{"op", "publish"},
                        {"stream", QString::fromStdString(stream)},
                        {"title", QString::fromStdString(title)}};
    const unsigned long long stops = m_publishStops;
    // Counts the unanswered publish requests of this stream, so that a late answer can see whether
    // a newer request for it is on its way.
    ++m_publishRequests[stream];
    m_link.Request(request, [this, delay, channel, stream, scripted, succeed,
                             stops](const QJsonObject& reply) {
        if (--m_publishRequests[stream] <= 0) m_publishRequests.erase(stream);
        int code = Code(reply);
        if (stops != m_publishStops) {
            // StopPublish came while this was unanswered: the stop holds, the publish is withdrawn.
            bool current;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                current = m_publishStream == stream;
            }
            // Withdraws the grant only if nothing newer wants the stream. For publish, stop,
            // publish of one stream, the first answer finds the stop count changed from 0 to 1 but
            // one request still open, so it sends no stopPublish that would end the second
            // publish; the second answer finds 1 and 1 and succeeds.
            if (code == 0 && !current && !m_publishRequests.count(stream) && m_link.IsUp())
                m_link.Request(QJsonObject{{"op", "stopPublish"}, {"stream", QString::fromStdString(stream)}},
                               [](const QJsonObject&) {});
            return;
        }
        if (code != 0) return DeliverPublishState(delay, channel, code, stream, {});
        // Scripted addresses replace the service's lists, though the service was still asked and
        // could refuse.
        if (scripted.set) return succeed(scripted);
        Addresses urls;
        urls.rtmp = Strings(reply.value("rtmp"));
        urls.flv = Strings(reply.value("flv"));
        urls.hls = Strings(reply.value("hls"));
        urls.media = reply.value("media").toString().toStdString();
        succeed(urls);
    });
}

// The count goes up even when nothing is published, since that is how a publish that is deferred
// or unanswered learns of the stop. Taking the stream name out before UpdateCapture lets the
// camera close. No callback reports the stop.
void LiveEngine::DoStopPublish() {
    ++m_publishStops;
    m_pendingPublish = PendingPublish();
    std::string stream;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stream.swap(m_publishStream);
    }
    UpdateCapture();
    if (stream.empty() || !UseService() || !m_link.IsUp()) return;
    m_link.Request(QJsonObject{{"op", "stopPublish"}, {"stream", QString::fromStdString(stream)}},
                   [](const QJsonObject&) {});
}

// Asks the service for a stream and starts a player for it. Success is reported at once only if no
// player connection has to be awaited.
void LiveEngine::DoPlay(std::string stream, int view) {
    if (DeferWhileJoining([this, stream, view] { DoPlay(stream, view); })) return;
    int delay;
    int failure = TakeFailure(LiveOp::Play, &delay);
    std::string channel;
    ChannelState state;
    unsigned long long generation;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        channel = m_channel;
        state = m_channelState;
        generation = m_loginGeneration;
    }
    if (failure) return DeliverPlayState(delay, channel, failure, stream);
    if (state != kIn) return DeliverPlayState(delay, channel, kLiveErrNotLoggedIn, stream);
    // `media`: the play node the live service gave this login, empty for service.ini's LiveMediaServer.
    auto succeed = [this, delay, channel, stream, view, generation](const std::string& media) {
        std::string userId, base;
        bool noMedia;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A play granted to an earlier login is dropped without a callback.
            if (generation != m_loginGeneration) return;
            noMedia = NoMediaServerLocked(media);
            if (!noMedia) {
                m_plays[stream] = view;
                // Numbers each granted play, so a failure noticed later can be told from a newer
                // play of the same stream.
                m_playSerials[stream] = ++m_playCount;
                userId = m_userId;
                // A media server set by the application holds over the service's choice.
                base = media.empty() || m_mediaServerOverridden ? m_mediaServer : media;
            }
        }
        if (noMedia) {
            WithdrawForNoMediaServer("stopPlay", stream);
            return DeliverPlayState(delay, channel, kLiveErrNetwork, stream);
        }
        // Pulling media: a success only once the media server took the player's connection, else the
        // player's failure is the play's (the application asks again).
        if (const unsigned long long player = m_players.Start(stream, view, base, userId, MediaKey())) {
            // The player's number is kept with the waiting success; OnPlayerReached reports it
            // only for this same player.
            m_pendingPlays[stream] = PendingPlay{player, delay, channel};
            return;
        }
        // Start gave 0, so there is no connection to wait for and the play counts as running.
        DeliverPlayState(delay, channel, ZEGO::AV::kStateSuccess, stream);
    };
    if (!UseService()) return succeed({});
    if (!EnsureLink()) return DeliverPlayState(delay, channel, kLiveErrNetwork, stream);
    auto stopsOf = [this](const std::string& id) {
        auto it = m_playStops.find(id);
        return it == m_playStops.end() ? 0ULL : it->second;
    };
    // Compared with the count at the time of the answer. For play, stop, play of one stream the
    // requests start with 0 and 1 stops: the first answer sees 1 and is taken as stopped, the
    // second sees 1 and goes on.
    const unsigned long long stops = stopsOf(stream);
    ++m_playRequests[stream];
    m_link.Request(QJsonObject{{"op", "play"}, {"stream", QString::fromStdString(stream)}},
                   [this, delay, channel, stream, succeed, stops, stopsOf](const QJsonObject& reply) {
                       // Must be read before the erase below, which forgets the stop count once
                       // the last open request is answered.
                       const bool stopped = stopsOf(stream) != stops;
                       if (--m_playRequests[stream] <= 0) {
                           m_playRequests.erase(stream);
                           m_playStops.erase(stream);
                       }
                       int code = Code(reply);
                       if (stopped) {
                           // StopPlayStream came while this was unanswered: the stop holds.
                           bool playing;
                           {
                               std::lock_guard<std::mutex> lock(m_mutex);
                               playing = m_plays.count(stream) > 0;
                           }
                           // As with publishes, a stopPlay goes out only if the stream is not
                           // playing and no newer request for it is open, since it would end that
                           // one too.
                           if (code == 0 && !playing && !m_playRequests.count(stream) && m_link.IsUp())
                               m_link.Request(QJsonObject{{"op", "stopPlay"},
                                                          {"stream", QString::fromStdString(stream)}},
                                              [](const QJsonObject&) {});
                           return;
                       }
                       if (code != 0) return DeliverPlayState(delay, channel, code, stream);
                       succeed(reply.value("media").toString().toStdString());
                   });
}

void LiveEngine::DoStopPlay(std::string stream) {
    // A play still unanswered is stopped when its answer comes.
    if (m_playRequests.count(stream)) ++m_playStops[stream];
    bool wasPlaying;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wasPlaying = m_plays.erase(stream) > 0;
    }
    // Without this, a player that connects just now would still be reported as a successful play.
    m_pendingPlays.erase(stream);
    m_players.Stop(stream);
    // The service hears of the stop only if the play had been granted; a play still unanswered is
    // withdrawn when its answer comes.
    if (!wasPlaying || !UseService() || !m_link.IsUp()) return;
    m_link.Request(QJsonObject{{"op", "stopPlay"}, {"stream", QString::fromStdString(stream)}},
                   [](const QJsonObject&) {});
}

// Handles a player that ended by itself. With the service linked, the failure is held for
// kPlayEndGraceMs: if "playStopped" arrives in that time it removes the play, and FailPlay then
// finds nothing to report. Without a link no such message can come, so the play fails at once.
void LiveEngine::OnPlayerEnded(const std::string& stream, unsigned long long serial, int code) {
    if (!m_players.Forget(stream, serial)) return;
    if (UseService() && m_link.IsUp()) {
        unsigned long long play;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            play = m_playSerials[stream];
        }
        // A stopped lesson reported as a failed play would be asked for again and again.
        m_thread.Post([this, stream, code, play] { FailPlay(stream, code, play); }, kPlayEndGraceMs);
        return;
    }
    FailPlay(stream, code, 0);
}

void LiveEngine::OnPlayerReached(const std::string& stream, unsigned long long serial) {
    auto pending = m_pendingPlays.find(stream);
    // A number that doesn't match belongs to an earlier player of the same stream, whose
    // connection says nothing about the current one.
    if (pending == m_pendingPlays.end() || pending->second.player != serial) return;
    // A copy, because the erase that follows invalidates the iterator.
    const PendingPlay play = pending->second;
    m_pendingPlays.erase(pending);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_plays.count(stream)) return;  // stopped meanwhile
    }
    LogWrite(LOG_NOTE, "live sdk: the media server took the player of stream %s", stream.c_str());
    DeliverPlayState(play.delayMs, play.channel, ZEGO::AV::kStateSuccess, stream);
}

// `play` is the number the play had when its player ended, or 0 to skip the check. If the stream
// was played as number 3 and is now number 4, the late failure of 3 is dropped.
void LiveEngine::FailPlay(const std::string& stream, int code, unsigned long long play) {
    std::string channel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stopped meanwhile (by the application, the service or a lost link), or played again.
        if (play && (!m_plays.count(stream) || m_playSerials[stream] != play)) return;
        channel = m_channel;
    }
    // The media path failed: the play is over, reported as a failed play so the application asks again.
    DoStopPlay(stream);
    DeliverPlayState(0, channel, code, stream);
}

// Opens the link to the service if it is down. On failure the reason goes either to `failure` or
// to the log: Rejoin passes a string so that its repeated tries don't each write an error.
bool LiveEngine::EnsureLink(std::string* failure) {
    if (m_link.IsUp()) return true;
    std::string host, sign;
    int port;
    uint32_t appId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        host = m_serviceHost;
        port = m_servicePort;
        appId = m_appId;
        sign = m_appSign;
    }
    std::string error;
    if (!m_link.Connect(host, port, kConnectTimeoutMs, &error)) {
        if (failure)
            *failure = error;
        else
            LogWrite(LOG_ERROR, "live sdk: %s", error.c_str());
        return false;
    }
    // Sent right after connecting and so ahead of the request that needed the link. The answer is
    // not awaited, and a refusal is only logged. The application id goes as a double, which holds
    // any 32-bit number exactly.
    m_link.Request(QJsonObject{{"op", "hello"},
                               {"appId", static_cast<double>(appId)},
                               {"appSign", QString::fromStdString(Hex(sign))}},
                   [](const QJsonObject& reply) {
                       if (Code(reply) != 0)
                           LogWrite(LOG_ERROR, "live sdk: the live service refused the application (code %d)",
                                    Code(reply));
                   });
    return true;
}

// Posts the waiting requests whether the join succeeded or not: on failure they run, find no
// channel and report kLiveErrNotLoggedIn. The list is emptied first, so a request that meets
// another join can be stored anew.
void LiveEngine::RunAfterLogin(int delayMs) {
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_afterLogin);
    for (auto& request : waiting) m_thread.Post(std::move(request), delayMs);
}

// One try to get back into the channel after a lost link, repeated until `until`, a SteadyMs time.
// It carries the generation of the lost login, so a login or logout by the application ends the
// series.
void LiveEngine::Rejoin(unsigned long long generation, long long until) {
    std::string userId, userName, channel, token;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Logged in anew meanwhile: that login's answer lets the waiting requests go on; logged out, they
        // fail now.
        if (generation != m_loginGeneration || m_channelState != kJoining) {
            const bool out = m_channelState == kOut;
            lock.unlock();
            if (out) RunAfterLogin(0);
            return;
        }
        userId = m_userId;
        userName = m_userName;
        channel = m_channel;
        token = m_loginToken;
    }
    // Ends the rejoin. The application hears OnReconnect on success; a failure sends no callback
    // of its own and shows through the waiting requests, which then fail.
    auto end = [this, generation, channel](int code) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (generation != m_loginGeneration || m_channelState != kJoining) return;
            m_channelState = code == 0 ? kIn : kOut;
        }
        if (code == 0) {
            LogWrite(LOG_NOTE, "live sdk: channel %s joined again", channel.c_str());
            Deliver(0, "OnReconnect", {channel, "1"},
                    [channel](IZegoLiveCallback* callback) { callback->OnReconnect(channel.c_str(), 1); });
        } else {
            LogWrite(LOG_ERROR, "live sdk: rejoining channel %s failed (code %d)", channel.c_str(), code);
        }
        RunAfterLogin(0);
    };
    // Tried again while the service is away (restarting); said once, not at every try.
    auto again = [this, generation, until, end](const std::string& why) {
        // With 1000 ms between tries and 60000 ms in all, about 60 tries are made at most, fewer
        // if connecting takes long.
        if (SteadyMs() >= until) {
            LogWrite(LOG_ERROR, "live sdk: the live service did not come back within %d s (%s)",
                     kRejoinMs / 1000, why.c_str());
            return end(kLiveErrNetwork);
        }
        m_thread.Post([this, generation, until] { Rejoin(generation, until); }, kRejoinRetryMs);
    };
    std::string failure;
    if (!EnsureLink(&failure)) return again(failure);
    QJsonObject login{{"op", "login"},
                      {"userId", QString::fromStdString(userId)},
                      {"userName", QString::fromStdString(userName)},
                      {"channel", QString::fromStdString(channel)},
                      {"token", QString::fromStdString(token)}};
    m_link.Request(login, [this, generation, end, again](const QJsonObject& reply) {
        const int code = Code(reply);
        // A network error here means the link went down before an answer came, so it is tried
        // again. Other codes are the service's decision and end the rejoin.
        if (code == kLiveErrNetwork) return again("the link dropped before the login was answered");
        if (code == 0) TakeMediaKey(reply, generation);
        end(code);
    });
}

// Handles messages the service sends unasked. The channel is read once at the start and named in
// the callbacks queued from here.
void LiveEngine::OnPush(const QJsonObject& push) {
    QString op = push.value("op").toString();
    std::string stream = push.value("stream").toString().toStdString();
    std::string channel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        channel = m_channel;
    }
    if (op == "playStopped") {
        bool wasPlaying;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            wasPlaying = m_plays.erase(stream) > 0;
        }
        m_pendingPlays.erase(stream);
        m_players.Stop(stream);
        // A publisher that stopped ends the play; one whose link dropped fails it, so the application asks
        // again until it is back.
        const int state = push.value("lost").toBool() ? kLiveErrStreamLost : ZEGO::AV::kStateStopped;
        // A play the application has already stopped gets no further callback.
        if (wasPlaying) DeliverPlayState(0, channel, state, stream);
    } else if (op == "keyframe") {
        // A player just joined our stream: it starts at a keyframe, so one goes out now.
        if (m_publisher && stream == m_publisherStream) {
            m_publisher->RequestKeyframe();
            ++m_keyframesAsked;
            LogWrite(LOG_NOTE, "live sdk: a player joined stream %s, keyframe asked", stream.c_str());
        }
    } else if (op == "streamAdded" || op == "streamRemoved") {
        int type = op == "streamAdded" ? 0 : 1;
        std::string userId = push.value("userId").toString().toStdString();
        Deliver(0, "OnStreamUpdated", {channel, Num(type), stream, userId},
                [channel, type, stream, userId](IZegoLiveCallback* callback) {
                    callback->OnStreamUpdated(channel.c_str(), type, stream.c_str(), userId.c_str());
                });
    } else {
        // The text comes from outside, so at most 64 characters of it go into the log.
        LogWrite(LOG_ERROR, "live sdk: unknown message \"%s\" from the live service dropped",
                 op.left(64).toUtf8().constData());
    }
}

// Takes the publish and the plays out of the state and reports them as failed, then starts
// rejoining if the channel had been joined. A link lost while joining starts no second series,
// because the open login or rejoin request deals with its own failure.
void LiveEngine::OnLinkLost() {
    std::string channel, publish;
    std::map<std::string, int> plays;
    ChannelState state;
    unsigned long long generation;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        channel = m_channel;
        state = m_channelState;
        publish.swap(m_publishStream);
        // Set before the callbacks go out, so an application that plays or publishes again from
        // them has its request held until the rejoin ends.
        plays.swap(m_plays);
        // A channel that was joined is joined again; what comes meanwhile waits for it.
        if (state == kIn) m_channelState = kJoining;
        generation = m_loginGeneration;
    }
    m_pendingPublish = PendingPublish();
    m_players.StopAll();
    UpdateCapture();
    if (state == kOut) return;
    // OnDisconnect is queued ahead of the stream failures, so the application knows the cause when
    // they arrive.
    Deliver(0, "OnDisconnect", {channel},
            [channel](IZegoLiveCallback* callback) { callback->OnDisconnect(channel.c_str()); });
    if (!publish.empty()) DeliverPublishState(0, channel, kLiveErrNetwork, publish, {});
    for (const auto& play : plays) DeliverPlayState(0, channel, kLiveErrNetwork, play.first);
    if (state == kIn) {
        LogWrite(LOG_WARMING, "live sdk: the link to the live service dropped; joining channel %s again",
                 channel.c_str());
        const long long until = SteadyMs() + kRejoinMs;
        // Posted behind those callbacks and not called directly, so they are not kept waiting by a
        // connection attempt.
        m_thread.Post([this, generation, until] { Rejoin(generation, until); });
    }
}

// Brings the capture device in line with the current state, and can be called at any time on the
// SDK thread because it does nothing to a device that already fits. Capture needs a factory, an
// initialised SDK, the camera switched on and a publish stream.
void LiveEngine::UpdateCapture() {
    AVE::VideoCaptureFactory* factory;
    bool wanted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        factory = m_factory;
        wanted = factory && m_initialised && m_cameraOn && !m_publishStream.empty();
    }
    // A changed factory passes through both blocks: the old device is closed by the factory that
    // made it, then the new factory creates one.
    if (m_device && (!wanted || m_deviceFactory != factory)) {
        m_device->StopCapture();
        m_deviceFactory->Destroy(m_device);
        m_device = nullptr;
        m_deviceFactory = nullptr;
        m_sink.SetActive(false);
    }
    if (wanted && !m_device) {
        m_device = factory->Create("kelvora-external-capture");
        if (m_device) {
            m_deviceFactory = factory;
            // Active before the start, so the sink is ready when the device delivers its first
            // frame.
            m_sink.SetActive(true);
            m_device->StartCapture(&m_sink);
        } else {
            LogWrite(LOG_ERROR, "live sdk: the capture factory made no device");
        }
    }
    // Called even when the device stayed as it was, because changes of microphone and encode
    // resolution also arrive through this function.
    UpdatePublisher();
}

void LiveEngine::DeliverPublishState(int delayMs, const std::string& channel, int state,
                                     const std::string& stream, const Addresses& urls) {
    std::string userId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        userId = m_userId;
    }
    // The record keeps just the first address of each list, or an empty text, while the callback
    // gets the lists themselves.
    std::vector<std::string> args{userId, channel, Num(state), stream};
    for (const auto* list : {&urls.rtmp, &urls.flv, &urls.hls})
        args.push_back(list->empty() ? "" : list->front());
    Deliver(delayMs, "OnPublishStateUpdate", args,
            [userId, channel, state, stream, urls](IZegoLiveCallback* callback) {
                ZEGO::AV::ZegoStreamInfo info{};
                auto fill = [](const std::vector<std::string>& from, const char** to, unsigned int* count) {
                    *count =
                        static_cast<unsigned int>(std::min<size_t>(from.size(), ZEGO::AV::kMaxStreamUrls));
                    // These pointers lead into the copy held by this task, so the receiver must
                    // copy the addresses it wants to keep before the callback returns. Of 12
                    // addresses the first 10 are passed on.
                    for (unsigned int i = 0; i < *count; ++i) to[i] = from[i].c_str();
                };
                fill(urls.rtmp, info.arrRtmpURLs, &info.uiRtmpURLCount);
                fill(urls.flv, info.arrFlvURLs, &info.uiFlvURLCount);
                fill(urls.hls, info.arrHlsURLs, &info.uiHlsURLCount);
                callback->OnPublishStateUpdate(userId.c_str(), channel.c_str(), state, stream.c_str(), info);
            });
}

void LiveEngine::DeliverPlayState(int delayMs, const std::string& channel, int state,
                                  const std::string& stream) {
    std::string userId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The user is read when the outcome is decided, so a login during the delay does not
        // change whom the callback names.
        userId = m_userId;
    }
    Deliver(delayMs, "OnPlayStateUpdate", {userId, channel, Num(state), stream},
            [userId, channel, state, stream](IZegoLiveCallback* callback) {
                callback->OnPlayStateUpdate(userId.c_str(), channel.c_str(), state, stream.c_str());
            });
}

// ---- control ------------------------------------------------------------------------------------------

void LiveEngine::ClearRecords() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
        m_callbacks.clear();
    }
    m_sink.Clear();
}

// Leaves device lists, the service endpoint and the media server as they were set.
void LiveEngine::ClearScripts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts.clear();
    m_refusals.clear();
    m_addresses = Addresses();
}

void LiveEngine::FailNext(LiveOp op, int count, int code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces what is left of an earlier count instead of adding to it. A code of 0 is turned
    // into kLiveErrScripted because TakeFailure uses 0 for "no failure".
    m_scripts[op].failCount = count;
    m_scripts[op].failCode = code == 0 ? kLiveErrScripted : code;
}

void LiveEngine::RefuseNext(const std::string& function, int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refusals[function] = count;
}

void LiveEngine::SetDelay(LiveOp op, int ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[op].delayMs = ms;
}

void LiveEngine::SetPublishAddresses(const std::vector<std::string>& rtmp,
                                     const std::vector<std::string>& flv,
                                     const std::vector<std::string>& hls) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag marks the lists as scripted even if they are empty, so a publish without addresses
    // can be tested.
    m_addresses.set = true;
    m_addresses.rtmp = rtmp;
    m_addresses.flv = flv;
    m_addresses.hls = hls;
}

// Unlike Deliver, this adds nothing to the callback record; the lock is released before `inject`
// runs, so that it may call the SDK.
void LiveEngine::Inject(std::function<void(IZegoLiveCallback*)> inject, int delayMs) {
    m_thread.Post(
        [this, inject = std::move(inject)] {
            IZegoLiveCallback* callback;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                callback = m_callback;
            }
            if (callback) inject(callback);
        },
        delayMs);
}

void LiveEngine::SetDevices(LiveDeviceKind kind, const std::vector<LiveDevice>& devices) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices[kind] = devices;
    // One flag covers the device kinds together: setting only cameras makes the microphone list
    // empty instead of leaving the machine's own.
    m_devicesScripted = true;
}

void LiveEngine::SetDeviceSource(std::function<std::vector<LiveDevice>(LiveDeviceKind)> source) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceSource = std::move(source);
    m_devicesScripted = true;
}

void LiveEngine::SetServiceEndpoint(const std::string& host, int port) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endpointOverridden = true;
        m_serviceHost = host;
        // A port of 0 or less switches to simulation from the next request on.
        m_servicePort = port > 0 ? port : 0;
    }
    // Closes the link to the old endpoint; EnsureLink then connects to the new one when a request
    // needs it.
    m_thread.Post([this] { m_link.Drop(); });
}

void LiveEngine::SetMediaServer(const std::string& rtmpBase) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag, not the text, marks the override, so an empty base holds against service.ini and
    // against the node the service names.
    m_mediaServerOverridden = true;
    m_mediaServer = rtmpBase;
}

void LiveEngine::SetRecording(bool on, bool frames) {
    m_recording = on;
    // Frames are recorded only if both flags are set; calls and callbacks follow `on` alone.
    m_sink.SetRecording(on && frames);
}

std::string LiveEngine::MediaServer() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mediaServer;
}

std::string LiveEngine::MediaKey() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mediaKey;
}

void LiveEngine::DropServiceLink() {
    m_thread.Post([this] { m_link.Drop(); });
}

std::vector<LiveCall> LiveEngine::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<LiveCallback> LiveEngine::Callbacks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbacks;
}

// A snapshot for tests. The engine's own fields are read under one lock and agree with each other,
// while the link, sink and player values are asked from their owners at that moment. Work still
// queued on the SDK thread is not reflected, so WaitIdle should come first when an outcome is
// checked.
LiveState LiveEngine::State() const {
    LiveState state;
    std::lock_guard<std::mutex> lock(m_mutex);
    state.initialised = m_initialised;
    state.serviceMode = m_servicePort > 0;
    state.linkUp = m_link.IsUp();
    state.channelState = m_channelState;
    state.channel = m_channel;
    state.userId = m_userId;
    state.publishStream = m_publishStream;
    for (const auto& play : m_plays) state.plays.push_back(play.first);
    state.micOn = m_micOn;
    state.cameraOn = m_cameraOn;
    state.mixSystemPlayout = m_mixSystemPlayout;
    state.captureRunning = m_sink.Active();
    state.playVolume = m_playVolume;
    state.keyframesAsked = m_keyframesAsked;
    const LivePlayerStats& shown = *m_players.Stats();
    state.framesShown = shown.framesShown;
    state.shownWidth = shown.lastWidth;
    state.shownHeight = shown.lastHeight;
    state.pictureStages = m_pictureStages;
    return state;
}
