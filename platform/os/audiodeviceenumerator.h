#pragma once

#include <QList>
#include <QString>

namespace kvos {

// A sound device as the catalogue lists it: the description shown to the user and the id that opens it
// (an ALSA PCM name such as "default" or "plughw:CARD=PCH,DEV=0").
struct AudioDeviceInfo {
    QString name;
    QString id;
    bool operator==(const AudioDeviceInfo& other) const { return name == other.name && id == other.id; }
};

// Lists the microphones and speakers. The live stand-in and the catalogue both ask the installed instance,
// so they see the same devices.
class AudioDeviceEnumerator {
public:
    virtual ~AudioDeviceEnumerator() = default;

    virtual QList<AudioDeviceInfo> captureDevices() = 0;
    virtual QList<AudioDeviceInfo> playbackDevices() = 0;
    // The system's default microphone or speaker; false (and an empty device) when there is none.
    virtual bool defaultCaptureDevice(AudioDeviceInfo* device) = 0;
    virtual bool defaultPlaybackDevice(AudioDeviceInfo* device) = 0;

    // The process-wide enumerator: ALSA unless a test installed another.
    static AudioDeviceEnumerator* instance();
    // Installs an enumerator (not owned; it must outlive its use). Null restores ALSA.
    static void setInstance(AudioDeviceEnumerator* enumerator);
};

}  // namespace kvos
