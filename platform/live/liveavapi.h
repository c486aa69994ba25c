#pragma once

#include <cstdint>

namespace AVE {
class VideoCaptureFactory;
}

// The live audio/video SDK as the media code calls it. Requests check their arguments, enqueue and return;
// outcomes arrive through IZegoLiveCallback on the SDK's own thread, never inside the call.
namespace ZEGO {
namespace AV {

class IZegoLiveCallback;

enum ZegoLogLevel { kLogNone = 0, kLogError = 1, kLogWarning = 2, kLogInfo = 3, kLogDebug = 4 };

enum AudioDeviceType { AudioDevice_Input = 0, AudioDevice_Output = 1 };

enum ZegoVideoViewMode {
    ZegoVideoViewModeScaleAspectFit = 0,
    ZegoVideoViewModeScaleAspectFill = 1,
    ZegoVideoViewModeScaleToFill = 2,
};

// Texts are UTF-8 and NUL-terminated when they fit; readers must not rely on the terminator.
struct DeviceInfo {
    char szDeviceId[512];
    char szDeviceName[512];
};

const unsigned int kMaxStreamUrls = 10;

// Play addresses of a publish; only the first `count` entries of each list are set.
struct ZegoStreamInfo {
    const char* arrRtmpURLs[kMaxStreamUrls];
    unsigned int uiRtmpURLCount;
    const char* arrFlvURLs[kMaxStreamUrls];
    unsigned int uiFlvURLCount;
    const char* arrHlsURLs[kMaxStreamUrls];
    unsigned int uiHlsURLCount;
};

// Publish and play states: 0 success, 1 stopped, anything else a failure code.
const int kStateSuccess = 0;
const int kStateStopped = 1;

bool SetLogLevel(ZegoLogLevel level, const char* logDir);
bool SetCallback(IZegoLiveCallback* callback);
void SetVideoCaptureFactory(AVE::VideoCaptureFactory* factory);
void SetUseTestEnv(bool useTestEnv);
bool InitSDK(uint32_t appId, const unsigned char* appSign, int signLength);
void SetVideoBitrate(int bitrate);
void SetVideoFPS(int fps);
void SetVideoEncoderRateControlConfig(int strategy, int quality);

// Each returned list goes back to FreeDeviceList; null with count 0 when there is none.
DeviceInfo* GetAudioDeviceList(AudioDeviceType type, int& count);
DeviceInfo* GetVideoDeviceList(int& count);
void FreeDeviceList(DeviceInfo* list);
bool SetAudioDevice(AudioDeviceType type, const char* deviceId);
void SetMicDeviceVolume(const char* deviceId, int volume);
void SetPlayVolume(int volume);

bool EnableMic(bool enable);
bool EnableCamera(bool enable);
void EnableMixSystemPlayout(bool enable);

// The proof of the user for the logins that follow: the user's sign-in token (or the ticket a helper program
// was handed). The live service takes a login only with the one that belongs to its user id.
void SetLoginToken(const char* token);
bool LoginChannel(const char* userId, const char* userName, const char* channelId, int netType);
bool LogoutChannel();

bool SetView(void* view, int index);
bool SetViewMode(ZegoVideoViewMode mode, int index);
bool PlayStream(const char* streamId, int index);
bool StopPlayStream(const char* streamId);

bool StartPublish(const char* title, const char* streamId, const char* mixStreamId, int mixVideoWidth,
                  int mixVideoHeight, int flag);
bool StopPublish(int flag, const char* message);
bool SetVideoEncodeResolution(int width, int height);

}  // namespace AV
}  // namespace ZEGO
