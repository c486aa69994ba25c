/*
 * Builds the choosable device lists by enumerating the system, comparing with the previous
 * enumeration and emitting a change signal only when a kind differs. Cameras are published as
 * enumerated, while microphones and speakers first pass through the SDK's list. Names and ids sit
 * in parallel lists, so a position in a name list also selects the id, and the lookups by position
 * depend on that. The scratch lists are shared by all kinds, so each refresh clears them and
 * finishes before the next one starts.
 */
#include "mediadevice.h"

#include <cstring>

#include "audiodeviceenumerator.h"
#include "czegosdkinterface.h"
#include "log.h"

MediaDevice* MediaDevice::instance() {
    // Never deleted: the settings dialog, the camera and the audio engine keep using it until exit.
    static MediaDevice* device = new MediaDevice;
    return device;
}

// Signals emitted during this first enumeration reach nobody, since nothing can be connected yet;
// users of a new object read the name lists instead.
MediaDevice::MediaDevice() : QObject(nullptr) {
    refreshDefaultEndpoints();
    refreshCameras();
    refreshSpeakers();
    refreshMicrophones();
}

void MediaDevice::getMediaDeviceList() {
    refreshDefaultEndpoints();
    refreshCameras();
    refreshSpeakers();
    refreshMicrophones();
}

// Clears the map first, so an endpoint that has gone away, or one reported without an id or a
// name, has no entry and its name lookup returns false.
bool MediaDevice::refreshDefaultEndpoints() {
    m_defaultEndpoints.clear();
    kvos::AudioDeviceEnumerator* audio = kvos::AudioDeviceEnumerator::instance();
    if (!audio) return false;
    kvos::AudioDeviceInfo device;
    if (audio->defaultPlaybackDevice(&device) && !device.id.isEmpty() && !device.name.isEmpty())
        m_defaultEndpoints.insert(kRender, {device.id, device.name});
    // Reset so that fields filled by the playback query can't pass for a capture device.
    device = kvos::AudioDeviceInfo();
    if (audio->defaultCaptureDevice(&device) && !device.id.isEmpty() && !device.name.isEmpty())
        m_defaultEndpoints.insert(kCapture, {device.id, device.name});
    return true;
}

// Appends to m_scratchNames without clearing it; refreshCameras does that beforehand.
void MediaDevice::enumerateCameras() {
    m_scratchCameras.clear();
    kvos::CameraSource* source = kvos::CameraSource::instance();
    if (!source) return;
    for (const kvos::CameraInfo& camera : source->cameras()) {
        // Stops before either append, so names and cameras stay the same length at the limit.
        if (m_scratchCameras.size() >= kvos::CameraSource::kMaxCameras) break;
        m_scratchCameras.append(camera);
        m_scratchNames.append(camera.name);
    }
    // What opens each camera follows every enumeration, also when the names stay the same.
    m_cameras = m_scratchCameras;
}

// The comparison includes order, so a reordered list counts as changed. A kind without a
// remembered list also counts as changed, even when its first enumeration is empty.
bool MediaDevice::rawChanged(int rawKey, const QStringList& names) {
    auto it = m_rawLists.find(rawKey);
    if (it != m_rawLists.end() && *it == names) return false;
    m_rawLists.insert(rawKey, names);
    return true;
}

void MediaDevice::refreshCameras() {
    m_scratchNames.clear();
    enumerateCameras();
    if (!rawChanged(kRawCameras, m_scratchNames)) return;
    m_cameraNames = m_scratchNames;
    LogWrite(LOG_DEBUG, "media devices: %d camera(s)", int(m_cameraNames.size()));
    emit signal_mediaDeviceChange(MediaDeviceCamera, m_cameraNames);
}

void MediaDevice::onSoundDevice(const QString& description, const QString& id) {
    m_scratchNames.append(description);
    m_scratchIds.append(id);
}

// Matches system devices to SDK devices by name, because the two sides use different ids. Without
// an audio enumerator the scratch lists stay empty, which is handled like a system with no
// devices.
void MediaDevice::refreshSound(int rawKey, int sdkType, uint deviceType, QStringList* names,
                               QStringList* ids) {
    m_scratchNames.clear();
    m_scratchIds.clear();
    if (kvos::AudioDeviceEnumerator* audio = kvos::AudioDeviceEnumerator::instance()) {
        const QList<kvos::AudioDeviceInfo> devices =
            rawKey == kRawMicrophones ? audio->captureDevices() : audio->playbackDevices();
        for (const kvos::AudioDeviceInfo& device : devices) onSoundDevice(device.name, device.id);
    }
    if (!rawChanged(rawKey, m_scratchNames)) return;
    // On a first enumeration that finds nothing, both sides are empty, so the SDK isn't asked and
    // no signal goes out.
    if (*names == m_scratchNames && *ids == m_scratchIds) return;

    // Only what the SDK lists too, in its order, so every name has an SDK id.
    QStringList takenNames, takenIds;
    int count = 0;
    // With A, B, C from the system and C, X, A from the SDK, the result is C, A with their system
    // ids: X has no system id and B is not known to the SDK.
    const ZEGO::AV::DeviceInfo* sdkList = CZegoSDKInterface::Instance()->GetAudioDeviceList(sdkType, count);
    for (int i = 0; sdkList && i < count; ++i) {
        const char* text = sdkList[i].szDeviceName;
        // strnlen bounds the read to the array, so a name that fills it without a terminator is
        // still read correctly.
        const QString name = QString::fromUtf8(text, int(strnlen(text, sizeof sdkList[i].szDeviceName)));
        const int found = m_scratchNames.indexOf(name);
        if (found < 0) continue;
        takenNames.append(m_scratchNames.at(found));
        takenIds.append(m_scratchIds.at(found));
    }
    *names = takenNames;
    *ids = takenIds;
    LogWrite(LOG_DEBUG, "media devices: %d %s of %d the system lists", int(names->size()),
             deviceType == MediaDeviceMicrophone ? "microphone(s)" : "speaker(s)",
             int(m_scratchNames.size()));
    emit signal_mediaDeviceChange(deviceType, *names);
}

void MediaDevice::refreshMicrophones() {
    refreshSound(kRawMicrophones, 0, MediaDeviceMicrophone, &m_micNames, &m_micIds);
}

void MediaDevice::refreshSpeakers() {
    refreshSound(kRawSpeakers, 1, MediaDeviceSpeaker, &m_speakerNames, &m_speakerIds);
}

// Returns index -1 only when there are no devices. An empty sdkDeviceId with index 0 marks the
// fallback to the first device.
MediaDeviceInfo MediaDevice::soundAt(uint position, int sdkType, const QStringList& names,
                                     const QStringList& ids) const {
    MediaDeviceInfo info;
    if (names.isEmpty() || ids.isEmpty()) return info;
    if (position < uint(names.size()) && position < uint(ids.size())) {
        QString sdkId;
        CZegoSDKInterface::Instance()->DeviceIdByName(sdkType, names.at(int(position)), &sdkId);
        // DeviceIdByName leaves sdkId untouched for an unlisted name, so empty means not found.
        if (!sdkId.isEmpty()) {
            info.index = int(position);
            info.deviceId = ids.at(int(position));
            info.sdkDeviceId = sdkId;
            info.displayName = names.at(int(position));
            return info;
        }
    }
    // A position past the list, or a name the SDK no longer knows: the first device, without SDK id or name.
    info.index = 0;
    info.deviceId = ids.first();
    return info;
}

MediaDeviceInfo MediaDevice::micAt(uint position) const { return soundAt(position, 0, m_micNames, m_micIds); }

MediaDeviceInfo MediaDevice::speakerAt(uint position) const {
    return soundAt(position, 1, m_speakerNames, m_speakerIds);
}

// A position past the end selects the first camera: with two cameras, position 5 gives index 0.
// With no cameras the index stays -1.
MediaDeviceInfo MediaDevice::cameraAt(uint position) const {
    MediaDeviceInfo info;
    if (m_cameras.isEmpty()) return info;
    const bool inList = position < uint(m_cameras.size());
    info.index = inList ? int(position) : 0;
    info.camera = m_cameras.at(info.index);
    return info;
}

// The name is cleared before the lookup, so a caller that ignores the result sees an empty text,
// not an old one.
bool MediaDevice::defaultMicName(QString& name) const {
    name.clear();
    auto it = m_defaultEndpoints.find(kCapture);
    if (it == m_defaultEndpoints.end()) return false;
    name = it->friendlyName;
    return true;
}

bool MediaDevice::defaultSpeakerName(QString& name) const {
    name.clear();
    auto it = m_defaultEndpoints.find(kRender);
    if (it == m_defaultEndpoints.end()) return false;
    name = it->friendlyName;
    return true;
}
