#pragma once

#include <mutex>

#include "audiodeviceenumerator.h"

namespace kvos {

// AudioDeviceEnumerator for tests: answers what it was given, and counts the enumerations.
class FakeAudioDeviceEnumerator : public AudioDeviceEnumerator {
public:
    void setCaptureDevices(const QList<AudioDeviceInfo>& devices);
    void setPlaybackDevices(const QList<AudioDeviceInfo>& devices);
    // An empty id: no default of that direction.
    void setDefaultCapture(const AudioDeviceInfo& device);
    void setDefaultPlayback(const AudioDeviceInfo& device);
    int enumerations() const;

    QList<AudioDeviceInfo> captureDevices() override;
    QList<AudioDeviceInfo> playbackDevices() override;
    bool defaultCaptureDevice(AudioDeviceInfo* device) override;
    bool defaultPlaybackDevice(AudioDeviceInfo* device) override;

private:
    mutable std::mutex m_lock;
    QList<AudioDeviceInfo> m_capture;
    QList<AudioDeviceInfo> m_playback;
    AudioDeviceInfo m_defaultCapture;
    AudioDeviceInfo m_defaultPlayback;
    int m_enumerations = 0;
};

}  // namespace kvos
