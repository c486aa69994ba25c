#pragma once

#include "audiodeviceenumerator.h"

namespace kvos {

// Sound devices from ALSA's device hints (what `aplay -L` shows). Listed: the "default" device when the
// configuration names one, then every hardware device through its converting plug ("plughw:..."), so any
// of them takes 44.1 kHz 16-bit stereo. The default device is "default", else the first card's
// "sysdefault:" (or "default:") device.
class AlsaDeviceEnumerator : public AudioDeviceEnumerator {
public:
    // One hint as ALSA gives it; ioid "Input", "Output" or empty for both directions.
    struct Hint {
        QString name;
        QString description;
        QString ioid;
    };
    struct Devices {
        QList<AudioDeviceInfo> capture;
        QList<AudioDeviceInfo> playback;
        AudioDeviceInfo defaultCapture;  // empty id: none
        AudioDeviceInfo defaultPlayback;
    };

    static Devices fromHints(const QList<Hint>& hints);
    static QList<Hint> readHints();

    QList<AudioDeviceInfo> captureDevices() override;
    QList<AudioDeviceInfo> playbackDevices() override;
    bool defaultCaptureDevice(AudioDeviceInfo* device) override;
    bool defaultPlaybackDevice(AudioDeviceInfo* device) override;
};

}  // namespace kvos
