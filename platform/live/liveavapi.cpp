/*
 * Forwards the SDK's free functions to the one LiveEngine of the process and keeps no state of its
 * own. Recording, argument checks and queueing happen in the engine. A true result from a channel,
 * play or publish request means that it was accepted and queued, while its outcome comes later
 * through the registered callback.
 */
#include "liveavapi.h"

#include "liveengine.h"

namespace ZEGO {
namespace AV {

namespace {
// Fetched at each call, so the engine is created by whichever SDK function runs first.
LiveEngine& Engine() { return LiveEngine::Instance(); }
}  // namespace

bool SetLogLevel(ZegoLogLevel level, const char* logDir) { return Engine().SetLogLevel(level, logDir); }
bool SetCallback(IZegoLiveCallback* callback) { return Engine().SetCallback(callback); }
void SetVideoCaptureFactory(AVE::VideoCaptureFactory* factory) { Engine().SetVideoCaptureFactory(factory); }
void SetUseTestEnv(bool useTestEnv) { Engine().SetUseTestEnv(useTestEnv); }

bool InitSDK(uint32_t appId, const unsigned char* appSign, int signLength) {
    return Engine().InitSDK(appId, appSign, signLength);
}

void SetVideoBitrate(int bitrate) { Engine().SetVideoBitrate(bitrate); }
void SetVideoFPS(int fps) { Engine().SetVideoFPS(fps); }
void SetVideoEncoderRateControlConfig(int strategy, int quality) {
    Engine().SetVideoEncoderRateControlConfig(strategy, quality);
}

DeviceInfo* GetAudioDeviceList(AudioDeviceType type, int& count) {
    // Any type other than AudioDevice_Input asks for the output devices.
    return Engine().GetDeviceList(
        type == AudioDevice_Input ? LiveDeviceKind::AudioInput : LiveDeviceKind::AudioOutput, count);
}

DeviceInfo* GetVideoDeviceList(int& count) { return Engine().GetDeviceList(LiveDeviceKind::Video, count); }
// Must be given the pointer exactly as a list function returned it: the engine looks it up among
// the lists it handed out before deleting it.
void FreeDeviceList(DeviceInfo* list) { Engine().FreeDeviceList(list); }
bool SetAudioDevice(AudioDeviceType type, const char* deviceId) {
    return Engine().SetAudioDevice(type, deviceId);
}
void SetMicDeviceVolume(const char* deviceId, int volume) { Engine().SetMicDeviceVolume(deviceId, volume); }
void SetPlayVolume(int volume) { Engine().SetPlayVolume(volume); }
bool EnableMic(bool enable) { return Engine().EnableMic(enable); }
bool EnableCamera(bool enable) { return Engine().EnableCamera(enable); }
void EnableMixSystemPlayout(bool enable) { Engine().EnableMixSystemPlayout(enable); }

// Sets the token for later LoginChannel calls; a login already requested keeps the token it was
// queued with.
void SetLoginToken(const char* token) { Engine().SetLoginToken(token); }

bool LoginChannel(const char* userId, const char* userName, const char* channelId, int netType) {
    return Engine().LoginChannel(userId, userName, channelId, netType);
}

bool LogoutChannel() { return Engine().LogoutChannel(); }
bool SetView(void* view, int index) { return Engine().SetView(view, index); }
bool SetViewMode(ZegoVideoViewMode mode, int index) { return Engine().SetViewMode(mode, index); }
bool PlayStream(const char* streamId, int index) { return Engine().PlayStream(streamId, index); }
bool StopPlayStream(const char* streamId) { return Engine().StopPlayStream(streamId); }

// Of these arguments the engine acts on the title and the stream id; the mix id, the mix size and
// the flag go into the call record.
bool StartPublish(const char* title, const char* streamId, const char* mixStreamId, int mixVideoWidth,
                  int mixVideoHeight, int flag) {
    return Engine().StartPublish(title, streamId, mixStreamId, mixVideoWidth, mixVideoHeight, flag);
}

bool StopPublish(int flag, const char* message) { return Engine().StopPublish(flag, message); }
bool SetVideoEncodeResolution(int width, int height) {
    return Engine().SetVideoEncodeResolution(width, height);
}

}  // namespace AV
}  // namespace ZEGO
