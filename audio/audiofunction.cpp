#include "audiofunction.h"
#include "threadstart.h"

#include <QCoreApplication>

#include <cmath>

#include "audiooutput.h"
#include "audioplayer.h"
#include "log.h"
#include "mediadevice.h"
#include "systemvolumenotification.h"

namespace {
const int kBlockBytes = 4096;
const int kBlockFrames = kBlockBytes / 4;
const int kReadWaitMs = 50;
}  // namespace

AudioFunction* AudioFunction::instance() {
    static AudioFunction* engine = [] {
        auto* created = new AudioFunction;
        // Threads end before the application object and the statics they use go.
        qAddPostRoutine(&AudioFunction::shutdown);
        return created;
    }();
    return engine;
}

AudioFunction::AudioFunction()
    : QThread(nullptr),
      m_silence(kBlockBytes, 0),
      m_block(kBlockBytes, 0),
      m_captureListener(new SystemVolumeNotification(MediaDeviceMicrophone, this)),
      m_renderListener(new SystemVolumeNotification(MediaDeviceSpeaker, this)) {
    connect(m_captureListener, &SystemVolumeNotification::signal_volumeChanged, this,
            &AudioFunction::signal_volumeChanged);
    connect(m_renderListener, &SystemVolumeNotification::signal_volumeChanged, this,
            &AudioFunction::signal_volumeChanged);
    // Only the volume: the microphone itself is held while its test runs, so that the live layer can
    // always open the device the user chose.
    const MediaDeviceInfo mic = MediaDevice::instance()->micAt(0);
    if (mic.index != -1) openCaptureEndpointVolume(mic.deviceId, -1);
}

void AudioFunction::shutdown() {
    AudioFunction* engine = instance();
    engine->m_monitoring = false;
    engine->stopCaptureThread();
    if (engine->m_player) engine->m_player->stop();
    AudioOutput::instance()->shutdown();
    engine->closeCaptureDevice();
    engine->m_captureVolume.reset();
    engine->m_renderVolume.reset();
}

void AudioFunction::stopCaptureThread() {
    if (!isRunning()) return;
    m_captureState = 2;
    wait();
}

void AudioFunction::closeCaptureDevice() {
    stopCaptureThread();
    m_capture.reset();
    m_captureState = 1;
}

bool AudioFunction::openCaptureDevice(int deviceIndex) {
    closeCaptureDevice();
    ++m_captureGeneration;
    const MediaDeviceInfo mic = MediaDevice::instance()->micAt(uint(deviceIndex));
    bool ok = false;
    if (mic.index == -1) {
        LogWrite(LOG_ERROR, "No suitable recording equipment found ");
    } else {
        if (mic.index != deviceIndex)
            LogWrite(LOG_WARMING, "Recording device:%d does not exist, has switched to the default device ",
                     deviceIndex);
        m_captureDeviceIndex = mic.index;
        auto capture = kvos::PcmFactory::instance()->createCapture();
        if (!capture->open(mic.deviceId.toStdString(), kvos::PcmFormat())) {
            LogWrite(LOG_ERROR, "audio: %s", capture->lastError().c_str());
        } else {
            openCaptureEndpointVolume(mic.deviceId, capture->card());
            m_capture = std::move(capture);
            ok = true;
        }
    }
    if (!ok) {
        emit signal_CaptureState(1);
        LogWrite(LOG_ERROR, "Recording device initialization failed");
        return false;
    }
    LogWrite(LOG_DEBUG, "Recording device initialization, device ID:%d ", m_captureDeviceIndex);
    return true;
}

bool AudioFunction::startMicTest(int deviceIndex) {
    m_monitoring = false;
    if (!openCaptureDevice(deviceIndex)) return false;
    // A new test's meter starts without the last one's held peak.
    m_micMeter = LevelMeter();
    m_captureState = 3;
    StartQThread(this);
    emit signal_CaptureState(0);
    if (!AudioOutput::instance()->enableChannel(1)) return false;
    m_monitoring = true;
    return true;
}

bool AudioFunction::stopMicTest() {
    m_monitoring = false;
    stopCaptureThread();
    AudioOutput::instance()->disableChannel(1);
    closeCaptureDevice();
    return true;
}

void AudioFunction::releaseLostCapture(unsigned generation) {
    // A test started since has a device of its own.
    if (generation != m_captureGeneration) return;
    wait();
    AudioOutput::instance()->disableChannel(1);
    closeCaptureDevice();
}

void AudioFunction::run() {
    const unsigned generation = m_captureGeneration;
    int filled = 0;
    while (m_captureState != 2) {
        const long frames = m_capture->read(reinterpret_cast<int16_t*>(m_block.data()) + filled / 2,
                                            kBlockFrames - filled / 4, kReadWaitMs);
        if (frames < 0) {
            emit signal_CaptureState(2);
            LogWrite(LOG_DEBUG,
                     "************************Recording equipment abnormal, recording termination"
                     "************************");
            // The device and the monitor's channel go on the GUI thread, which owns them.
            m_monitoring = false;
            m_captureState = 2;
            QMetaObject::invokeMethod(
                this, [this, generation] { releaseLostCapture(generation); }, Qt::QueuedConnection);
            return;
        }
        filled += int(frames) * 4;
        if (filled < kBlockBytes) continue;
        filled = 0;
        processChunk(m_block.data(), kBlockBytes);
    }
}

void AudioFunction::processChunk(unsigned char* data, int length) {
    if (!m_monitoring) return;
    measureLevel(data, length, MediaDeviceMicrophone);
    m_chunk.channel = 1;
    m_chunk.stamp = 0;
    m_chunk.data = m_micMute ? m_silence.data() : data;
    m_chunk.length = m_micMute ? kBlockBytes : length;
    AudioOutput::instance()->routeChunk(&m_chunk);
}

void AudioFunction::measureLevel(const unsigned char* data, int length, int type) {
    int level;
    if (type == MediaDeviceMicrophone) {
        level = m_micMeter.measure(data, length, getMicVolume(), m_micMute);
    } else {
        AudioOutput* output = AudioOutput::instance();
        level = m_speakerMeter.measure(data, length, output->getVolume(), output->getSpeakerMute());
    }
    emit signal_volumeLevel(type, level);
}

bool AudioFunction::startSpeakerTest(int deviceIndex) {
    AudioOutput* output = AudioOutput::instance();
    // The last test's decoder ends first: its late chunks would land in the fresh queue ahead of the file's
    // beginning.
    if (m_player) m_player->stop();
    if (!output->openPlaybackDevice(deviceIndex)) return false;
    if (!m_player) m_player = new AudioPlayer;
    if (!output->enableChannel(4)) return false;
    return m_player->play("test.mp3");
}

bool AudioFunction::stopSpeakerTest() {
    AudioOutput::instance()->disableChannel(4);
    if (m_player) m_player->stop();
    return true;
}

// The tests' own playback volume: the speaker's system volume belongs to the desktop and is only watched.
bool AudioFunction::setSpeakerVolume(int volume) { return AudioOutput::instance()->setVolume(volume); }

int AudioFunction::getSpeakerVolume() { return AudioOutput::instance()->getVolume(); }

bool AudioFunction::openMixer(std::unique_ptr<kvos::Mixer>* mixer, SystemVolumeNotification* listener,
                              const QString& deviceId, int card, kvos::Mixer::Direction direction) {
    // The old control's watch ends before the new one starts, so a late change of the old device is
    // never reported as the new one's.
    mixer->reset();
    auto opened = kvos::MixerFactory::instance()->createMixer();
    opened->setChangeHandler([listener](int percent, bool muted) { listener->OnNotify(percent / 100.f, muted); });
    if (!opened->open(deviceId.toStdString(), card, direction)) {
        LogWrite(LOG_NOTE, "audio: no %s volume for device %s: %s",
                 direction == kvos::Mixer::Capture ? "capture" : "playback", qPrintable(deviceId),
                 opened->lastError().c_str());
        // Without a volume the device passes its sound as it is: full scale.
        listener->reset(1, false);
        return false;
    }
    listener->reset(opened->volume() / 100.f, opened->muted());
    *mixer = std::move(opened);
    return true;
}

bool AudioFunction::openCaptureEndpointVolume(const QString& deviceId, int card) {
    if (deviceId != m_captureVolumeDevice) m_noVolumeSaid = false;
    m_captureVolumeDevice = deviceId;
    return openMixer(&m_captureVolume, m_captureListener, deviceId, card, kvos::Mixer::Capture);
}

bool AudioFunction::openPlaybackEndpoint(int deviceIndex, int card) {
    const MediaDeviceInfo speaker = MediaDevice::instance()->speakerAt(uint(deviceIndex));
    if (speaker.index == -1) {
        LogWrite(LOG_ERROR,
                 "************************No suitable audio power amplifier ************************");
        emit signal_SpeakerState(1);
        LogWrite(LOG_ERROR, "Audio power amplifier device initialization failed");
        return false;
    }
    if (speaker.index != deviceIndex)
        LogWrite(LOG_ERROR,
                 "************************Audio power amplifier device:%d does not exist, has switched to "
                 "the default device ************************",
                 deviceIndex);
    m_playbackDeviceIndex = speaker.index;
    // The speaker's volume is only watched: a device without a control still plays.
    openMixer(&m_renderVolume, m_renderListener, speaker.deviceId, card, kvos::Mixer::Playback);
    LogWrite(LOG_DEBUG, "Audio power amplifier initialization, ready device ID:  %d", speaker.index);
    return true;
}

bool AudioFunction::setMicVolume(int volume) {
    const int percent = unsigned(volume) > 100 ? 100 : volume;
    if (!m_captureVolume) {
        // Many devices have none (sound-server plugins without a control, files): nothing to set, said once
        // per device rather than at every move of a slider.
        if (!m_noVolumeSaid) {
            m_noVolumeSaid = true;
            LogWrite(LOG_NOTE, "audio: the microphone has no volume of its own, the slider changes nothing");
        }
        return true;
    }
    if (!m_captureVolume->setVolume(percent)) {
        LogWrite(LOG_ERROR, "audio: microphone volume %d not set: %s", volume,
                 m_captureVolume->lastError().c_str());
        return false;
    }
    m_captureListener->reset(percent / 100.f, m_captureListener->isMuted());
    return true;
}

int AudioFunction::getMicVolume() const { return int(std::lround(m_captureListener->level() * 100)); }
