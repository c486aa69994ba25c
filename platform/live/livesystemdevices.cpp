/*
 * Copies the system's device lists into LiveDevice records, the opening id first and then the
 * name, both as UTF-8 and in the order the enumerators give. A kind other than Video or AudioInput
 * gets the playback devices.
 */
#include "livesystemdevices.h"

#include "audiodeviceenumerator.h"
#include "camerasource.h"

std::vector<LiveDevice> LiveSystemDevices::List(LiveDeviceKind kind) {
    std::vector<LiveDevice> devices;
    if (kind == LiveDeviceKind::Video) {
        for (const kvos::CameraInfo& camera : kvos::CameraSource::instance()->cameras())
            devices.push_back({camera.device.toStdString(), camera.name.toStdString()});
        return devices;
    }
    kvos::AudioDeviceEnumerator* audio = kvos::AudioDeviceEnumerator::instance();
    const QList<kvos::AudioDeviceInfo> list =
        kind == LiveDeviceKind::AudioInput ? audio->captureDevices() : audio->playbackDevices();
    for (const kvos::AudioDeviceInfo& device : list)
        devices.push_back({device.id.toStdString(), device.name.toStdString()});
    return devices;
}
