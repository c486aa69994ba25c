/*
 * Owns the playback device and routes sound chunks to queues by channel number. An opened device
 * is attached to queue 1, which the microphone monitor (channel 1) and the test file (channel 4)
 * share, one at a time, through m_activeChannel. enableChannel() opens the stored speaker when no
 * device is open, and disableChannel() closes it again. Chunks handed to played() drive the
 * speaker's level meter.
 */
#include "audiooutput.h"

#include <cmath>

#include "audiofunction.h"
#include "audioplay.h"
#include "datasynchronization.h"
#include "log.h"
#include "mediadevice.h"

AudioOutput* AudioOutput::instance() {
    static AudioOutput* output = new AudioOutput;
    return output;
}

AudioOutput::AudioOutput() : QObject(nullptr) {
    for (AudioPlay*& play : m_plays) play = new AudioPlay(this);
    setVolume(99);
}

// The result is in hundredths of a decibel: 50 gives log10(0.5) * 2000, cut to -602. Zero is taken
// apart because its logarithm is infinite; a negative volume wraps to a large unsigned value and
// counts as full.
int AudioOutput::volumeToBuffer(int volume) {
    const unsigned v = unsigned(volume);
    if (v == 0) return -10000;
    if (v >= 100) return 0;
    return int(std::log10(v / 100.0) * 20 * 100);
}

bool AudioOutput::setVolume(int volume) {
    m_bufferVolume = volumeToBuffer(volume);
    m_volume = unsigned(volume) >= 100 ? 100 : volume;
    return true;
}

void AudioOutput::closeDevice() {
    // Queues stop and let go of the buffer before the device is destroyed, so none is left
    // pointing at it.
    for (AudioPlay* play : m_plays) {
        play->stopPlaying();
        play->attachBuffer(nullptr);
    }
    m_device.reset();
}

bool AudioOutput::openPlaybackDevice(int deviceIndex) {
    return openPlaybackDevice(MediaDevice::instance()->speakerAt(uint(deviceIndex)), deviceIndex);
}

bool AudioOutput::openPlaybackDevice(const MediaDeviceInfo& speaker, int deviceIndex) {
    // The queue's thread writes to the device: it ends before the device goes, and starts again after.
    const bool wasPlaying = m_plays[1]->isRunning();
    closeDevice();
    // Kept even when opening fails, so enableChannel() can try the same speaker again.
    m_speaker = speaker;
    bool ok = false;
    if (speaker.index == -1) {
        LogWrite(LOG_ERROR, "No suitable playback device found ");
    } else {
        if (speaker.index != deviceIndex)
            LogWrite(LOG_DEBUG, "Playback device:%d does not exist, has switched to the default device ",
                     deviceIndex);
        m_deviceIndex = speaker.index;
        auto device = kvos::PcmFactory::instance()->createPlayback();
        if (!device->open(speaker.deviceId.toStdString(), kvos::PcmFormat())) {
            LogWrite(LOG_ERROR, "audio: %s", device->lastError().c_str());
        } else {
            m_device = std::move(device);
            // Counts successful opens, so a loss can be matched to the device a test plays on.
            ++m_deviceNumber;
            m_plays[1]->attachBuffer(m_device.get());
            ok = AudioFunction::instance()->openPlaybackEndpoint(speaker, m_device->card());
        }
    }
    if (!ok) {
        closeDevice();
        emit signal_AudioOutputState(1);
        DataSynchronization::instance()->set(~0u);
        LogWrite(LOG_ERROR, "Audio playback device initialization failed");
        return false;
    }
    LogWrite(LOG_DEBUG, "Audio playback device initialization, device ID:%d ", m_deviceIndex);
    if (wasPlaying && m_activeChannel != 0) m_plays[1]->startPlaying(true);
    return true;
}

// Channels 1 and 4 share queue 1: with 4 active, a chunk of 1 gives -1 and is dropped. Channels 2
// and 3 ignore the active one.
int AudioOutput::routeTarget(int channel, int active) {
    switch (channel) {
    case 2: return 0;
    case 3: return 2;
    case 1:
    case 4: return channel == active ? 1 : -1;
    default: return -1;
    }
}

void AudioOutput::routeChunk(AudioChunkData* chunk) {
    if (!chunk) return;
    const int target = routeTarget(chunk->channel, m_activeChannel);
    if (target >= 0) m_plays[target]->accumulate(*chunk);
}

bool AudioOutput::enableChannel(uint channel) {
    if (!m_device && !openPlaybackDevice(m_speaker, m_deviceIndex)) return false;
    m_activeChannel = int(channel);
    return m_plays[1]->startPlaying(true);
}

bool AudioOutput::disableChannel(int channel) {
    // Ending one test leaves the other's playback alone: with 4 active, disabling 1 changes
    // nothing.
    if (channel != m_activeChannel) return false;
    m_activeChannel = 0;
    const bool stopped = m_plays[1]->stopPlaying();
    // Nothing plays: the device goes, for the live layer to open.
    closeDevice();
    return stopped;
}

void AudioOutput::played(const AudioChunkData& chunk) {
    if (chunk.channel == 4 && m_activeChannel == 4)
        AudioFunction::instance()->measureLevel(chunk.data, chunk.length, MediaDeviceSpeaker);
}

void AudioOutput::playbackLost() { emit signal_playbackLost(m_deviceNumber); }

void AudioOutput::shutdown() {
    m_activeChannel = 0;
    closeDevice();
}
