/*
 * Serves audio device lists and defaults from memory, as set by a test. Setters and queries share
 * one mutex, so a test may change the devices while another thread asks for them. Queries return
 * copies, which later changes leave alone. Only the two list queries raise the enumeration count;
 * asking for a default does not.
 */
#include "fakeaudiodeviceenumerator.h"

namespace kvos {

void FakeAudioDeviceEnumerator::setCaptureDevices(const QList<AudioDeviceInfo>& devices) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_capture = devices;
}

void FakeAudioDeviceEnumerator::setPlaybackDevices(const QList<AudioDeviceInfo>& devices) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_playback = devices;
}

void FakeAudioDeviceEnumerator::setDefaultCapture(const AudioDeviceInfo& device) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_defaultCapture = device;
}

void FakeAudioDeviceEnumerator::setDefaultPlayback(const AudioDeviceInfo& device) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_defaultPlayback = device;
}

int FakeAudioDeviceEnumerator::enumerations() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_enumerations;
}

QList<AudioDeviceInfo> FakeAudioDeviceEnumerator::captureDevices() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_enumerations;
    return m_capture;
}

QList<AudioDeviceInfo> FakeAudioDeviceEnumerator::playbackDevices() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_enumerations;
    return m_playback;
}

bool FakeAudioDeviceEnumerator::defaultCaptureDevice(AudioDeviceInfo* device) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The stored device is copied out even when its id is empty and the result is false; a null
    // pointer just asks whether there is a default.
    if (device) *device = m_defaultCapture;
    return !m_defaultCapture.id.isEmpty();
}

bool FakeAudioDeviceEnumerator::defaultPlaybackDevice(AudioDeviceInfo* device) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (device) *device = m_defaultPlayback;
    return !m_defaultPlayback.id.isEmpty();
}

}  // namespace kvos
