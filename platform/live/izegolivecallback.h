#pragma once

#include "liveavapi.h"

namespace ZEGO {
namespace AV {

// Events of the live SDK, called on the SDK's own thread. Error codes and states: 0 success; states use
// 1 for stopped; every other value is a failure code.
class IZegoLiveCallback {
public:
    virtual ~IZegoLiveCallback() = default;

    virtual void OnChannelUserUpdate(const char* channelId, const char* const* userIds, int count) = 0;
    virtual void OnKickOut(const char* channelId, int reason) = 0;
    virtual void OnDisconnect(const char* channelId) = 0;
    virtual void OnReconnect(const char* channelId, int attempt) = 0;
    virtual void OnLoginChannel(const char* userId, const char* channelId, int errorCode) = 0;
    virtual void OnLogoutChannel(const char* userId, const char* channelId, int errorCode) = 0;
    // updateType 0: a stream was added to the channel, 1: removed.
    virtual void OnStreamUpdated(const char* channelId, int updateType, const char* streamId,
                                 const char* userId) = 0;
    virtual void OnPublishStateUpdate(const char* userId, const char* channelId, int state,
                                      const char* streamId, const ZegoStreamInfo& info) = 0;
    virtual void OnVideoSizeChanged(const char* streamId, int width, int height) = 0;
    virtual void OnPlayStateUpdate(const char* userId, const char* channelId, int state,
                                   const char* streamId) = 0;
    virtual void OnPlayQuality(const char* streamId, int quality, double videoFPS, double videoKBS) = 0;
    virtual void OnPublishQuality(const char* streamId, int quality, double videoFPS, double videoKBS) = 0;
    virtual void OnCaptureVideoSizeChanged(int index, int width, int height) = 0;
    virtual void OnDeviceStateChanged(const char* deviceId, int state) = 0;
    virtual void OnPlayVolumeUpdate(const char* streamId, float volume) = 0;
    virtual void OnMixStreamUpdate(const char* mixStreamId, int state, const char* info) = 0;
    virtual void OnRecvBroadcastMessage(const char* channelId, const char* fromUserId, const char* content,
                                        int type) = 0;
    virtual void OnEngineStopped() = 0;
};

}  // namespace AV
}  // namespace ZEGO
