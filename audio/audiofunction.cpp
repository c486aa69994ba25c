#include "audiofunction.h"
#include "threadstart.h"

#include <QCoreApplication>
#include <QTimer>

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
      m_devices(new QThread(this)),
      m_deviceSide(new QObject),
      m_silence(kBlockBytes, 0),
      m_block(kBlockBytes, 0),
      m_captureListener(new SystemVolumeNotification(MediaDeviceMicrophone, this)),
      m_renderListener(new SystemVolumeNotification(MediaDeviceSpeaker, this)) {
    m_deviceSide->moveToThread(m_devices);
    connect(m_captureListener, &SystemVolumeNotification::signal_volumeChanged, this,
            &AudioFunction::signal_volumeChanged);
    connect(m_renderListener, &SystemVolumeNotification::signal_volumeChanged, this,
            &AudioFunction::signal_volumeChanged);
    // Only the volumes: the devices themselves are held while their tests run, so that the live layer can
    // always open the devices the user chose.
    const MediaDeviceInfo mic = MediaDevice::instance()->micAt(0);
    const MediaDeviceInfo speaker = MediaDevice::instance()->speakerAt(0);
    // A speaker test's device that goes, or takes no sound, ends its test.
    connect(AudioOutput::instance(), &AudioOutput::signal_playbackLost, this,
            [this](unsigned device) { speakerTestState(m_speakerTest, 2, device); });
    onDeviceThread([this, mic, speaker] {
        if (mic.index != -1) openCaptureEndpointVolume(mic.deviceId, -1);
        openPlaybackEndpoint(speaker, -1);
    });
}

void AudioFunction::onDeviceThread(std::function<void()> job) {
    if (!m_devices->isRunning()) StartQThread(m_devices);
    QMetaObject::invokeMethod(m_deviceSide, std::move(job), Qt::QueuedConnection);
}

void AudioFunction::shutdown() {
    AudioFunction* engine = instance();
    engine->m_monitoring = false;
    ++engine->m_micTest;
    ++engine->m_speakerTest;
    // The request under way ends, those queued behind it are dropped: whatever is open is closed below. A
    // request held by a hung sound server is left behind with what it holds, so that quitting never hangs.
    engine->m_devices->quit();
    if (!engine->m_devices->wait(kStartBoundMs)) {
        LogWrite(LOG_ERROR, "audio: the sound server holds the devices' thread; its devices are left behind");
        return;
    }
    engine->stopCaptureThread();
    if (engine->m_player) engine->m_player->stop();
    AudioOutput::instance()->shutdown();
    engine->closeCaptureDevice();
    std::lock_guard<std::mutex> lock(engine->m_volumeLock);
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
    return openCaptureDevice(MediaDevice::instance()->micAt(uint(deviceIndex)), deviceIndex);
}

bool AudioFunction::openCaptureDevice(const MediaDeviceInfo& mic, int deviceIndex) {
    closeCaptureDevice();
    ++m_captureGeneration;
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
        LogWrite(LOG_ERROR, "Recording device initialization failed");
        return false;
    }
    LogWrite(LOG_DEBUG, "Recording device initialization, device ID:%d ", m_captureDeviceIndex);
    return true;
}

bool AudioFunction::startMicTest(int deviceIndex) {
    m_monitoring = false;
    const unsigned test = ++m_micTest;
    m_micRunning = false;
    const MediaDeviceInfo mic = MediaDevice::instance()->micAt(uint(deviceIndex));
    if (mic.index == -1) {
        LogWrite(LOG_ERROR, "No suitable recording equipment found ");
        emit signal_CaptureState(1);
        return false;
    }
    const MediaDeviceInfo speaker = MediaDevice::instance()->speakerAt(uint(m_speakerIndex));
    onDeviceThread([this, test, mic, deviceIndex, speaker] { openMicTest(test, mic, deviceIndex, speaker); });
    QTimer::singleShot(kStartBoundMs, this, [this, test] {
        if (test != m_micTest || m_micRunning) return;
        LogWrite(LOG_ERROR, "audio: the microphone test did not start within %d s", kStartBoundMs / 1000);
        stopMicTest();
        emit signal_CaptureState(1);
    });
    return true;
}

void AudioFunction::openMicTest(unsigned test, const MediaDeviceInfo& mic, int micIndex,
                                const MediaDeviceInfo& speaker) {
    if (test != m_micTest) return;
    if (!openCaptureDevice(mic, micIndex)) {
        QMetaObject::invokeMethod(
            this, [this, test] { micTestState(test, 1); }, Qt::QueuedConnection);
        return;
    }
    // Given up meanwhile: its stop, queued behind, closes the device.
    if (test != m_micTest) return;
    // A new test's meter starts without the last one's held peak.
    m_micMeter = LevelMeter();
    m_captureState = 3;
    m_captureTest = test;
    StartQThread(this);
    AudioOutput* output = AudioOutput::instance();
    output->chooseSpeaker(speaker);
    const bool monitored = output->enableChannel(1);
    m_monitoring = monitored && test == m_micTest;
    QMetaObject::invokeMethod(
        this, [this, test, monitored] { micTestState(test, monitored ? 0 : 1); }, Qt::QueuedConnection);
}

void AudioFunction::micTestState(unsigned test, uint state) {
    if (test != m_micTest) return;
    m_micRunning = state == 0;
    if (state != 0) stopMicTest();
    emit signal_CaptureState(state);
}

bool AudioFunction::stopMicTest() {
    m_monitoring = false;
    ++m_micTest;
    m_micRunning = false;
    onDeviceThread([this] { closeMicTest(); });
    return true;
}

void AudioFunction::closeMicTest() {
    m_monitoring = false;
    stopCaptureThread();
    AudioOutput::instance()->disableChannel(1);
    closeCaptureDevice();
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
    const unsigned test = m_captureTest;
    int filled = 0;
    while (m_captureState != 2) {
        const long frames = m_capture->read(reinterpret_cast<int16_t*>(m_block.data()) + filled / 2,
                                            kBlockFrames - filled / 4, kReadWaitMs);
        if (frames < 0) {
            LogWrite(LOG_DEBUG,
                     "************************Recording equipment abnormal, recording termination"
                     "************************");
            // The device and the monitor's channel go on the device thread, which owns them.
            m_monitoring = false;
            m_captureState = 2;
            onDeviceThread([this, generation] { releaseLostCapture(generation); });
            QMetaObject::invokeMethod(
                this, [this, test] { micTestState(test, 2); }, Qt::QueuedConnection);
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
    const unsigned test = ++m_speakerTest;
    m_speakerRunning = false;
    m_speakerIndex = deviceIndex;
    const MediaDeviceInfo speaker = MediaDevice::instance()->speakerAt(uint(deviceIndex));
    if (speaker.index == -1) {
        LogWrite(LOG_ERROR, "No suitable playback device found ");
        emit signal_SpeakerState(1);
        return false;
    }
    onDeviceThread([this, test, speaker, deviceIndex] { openSpeakerTest(test, speaker, deviceIndex); });
    QTimer::singleShot(kStartBoundMs, this, [this, test] {
        if (test != m_speakerTest || m_speakerRunning) return;
        LogWrite(LOG_ERROR, "audio: the speaker test did not start within %d s", kStartBoundMs / 1000);
        stopSpeakerTest();
        emit signal_SpeakerState(1);
    });
    return true;
}

void AudioFunction::openSpeakerTest(unsigned test, const MediaDeviceInfo& speaker, int speakerIndex) {
    if (test != m_speakerTest) return;
    AudioOutput* output = AudioOutput::instance();
    // The last test's decoder ends first: its late chunks would land in the fresh queue ahead of the file's
    // beginning.
    if (m_player) m_player->stop();
    bool opened = output->openPlaybackDevice(speaker, speakerIndex);
    if (opened && test == m_speakerTest) {
        if (!m_player) m_player = new AudioPlayer;
        m_speakerMeter = LevelMeter();
        opened = output->enableChannel(4);
        // A missing test file leaves the device open, playing silence: only a device failure is one.
        if (opened) m_player->play("test.mp3");
    }
    const unsigned device = output->deviceNumber();
    QMetaObject::invokeMethod(
        this, [this, test, opened, device] { speakerTestState(test, opened ? 0 : 1, device); },
        Qt::QueuedConnection);
}

void AudioFunction::speakerTestState(unsigned test, uint state, unsigned device) {
    if (test != m_speakerTest) return;
    // A loss is of the device this test plays on, not of one a test before it had.
    if (state == 2 && (!m_speakerRunning || device != m_speakerDevice)) return;
    m_speakerRunning = state == 0;
    m_speakerDevice = device;
    if (state != 0) stopSpeakerTest();
    emit signal_SpeakerState(state);
}

bool AudioFunction::stopSpeakerTest() {
    ++m_speakerTest;
    m_speakerRunning = false;
    onDeviceThread([this] { closeSpeakerTest(); });
    return true;
}

void AudioFunction::closeSpeakerTest() {
    AudioOutput::instance()->disableChannel(4);
    if (m_player) m_player->stop();
}

// The tests' own playback volume: the speaker's system volume belongs to the desktop and is only watched.
bool AudioFunction::setSpeakerVolume(int volume) { return AudioOutput::instance()->setVolume(volume); }

int AudioFunction::getSpeakerVolume() { return AudioOutput::instance()->getVolume(); }

bool AudioFunction::openMixer(std::unique_ptr<kvos::Mixer>* mixer, SystemVolumeNotification* listener,
                              const QString& deviceId, int card, kvos::Mixer::Direction direction) {
    // The old control's watch ends before the new one starts, so a late change of the old device is
    // never reported as the new one's.
    std::unique_ptr<kvos::Mixer> old;
    {
        std::lock_guard<std::mutex> lock(m_volumeLock);
        old = std::move(*mixer);
    }
    old.reset();
    auto opened = kvos::MixerFactory::instance()->createMixer();
    opened->setChangeHandler([listener](int percent, bool muted) { listener->OnNotify(percent / 100.f, muted); });
    if (!opened->open(deviceId.toStdString(), card, direction)) {
        LogWrite(LOG_NOTE, "audio: no %s volume for device %s: %s",
                 direction == kvos::Mixer::Capture ? "capture" : "playback", qPrintable(deviceId),
                 opened->lastError().c_str());
        // Without a volume the device passes its sound as it is: full scale. Told as a change: a window
        // open meanwhile shows it.
        listener->OnNotify(1, false);
        return false;
    }
    listener->OnNotify(opened->volume() / 100.f, opened->muted());
    std::lock_guard<std::mutex> lock(m_volumeLock);
    *mixer = std::move(opened);
    return true;
}

bool AudioFunction::openCaptureEndpointVolume(const QString& deviceId, int card) {
    {
        // Each test opens its microphone: the control it has open already stays, with its watch.
        std::lock_guard<std::mutex> lock(m_volumeLock);
        if (m_captureVolume && deviceId == m_captureVolumeDevice && card == m_captureVolumeCard) return true;
    }
    if (deviceId != m_captureVolumeDevice) m_noVolumeSaid = false;
    m_captureVolumeDevice = deviceId;
    m_captureVolumeCard = card;
    const bool opened = openMixer(&m_captureVolume, m_captureListener, deviceId, card, kvos::Mixer::Capture);
    std::lock_guard<std::mutex> lock(m_volumeLock);
    m_captureVolumeKnown = true;
    // A volume set before the control was open is made now.
    if (opened && m_micVolumePending >= 0 && m_captureVolume->setVolume(m_micVolumePending))
        m_captureListener->reset(m_micVolumePending / 100.f, m_captureListener->isMuted());
    m_micVolumePending = -1;
    return opened;
}

bool AudioFunction::openPlaybackEndpoint(const MediaDeviceInfo& speaker, int card) {
    if (speaker.index == -1) {
        LogWrite(LOG_ERROR,
                 "************************No suitable audio power amplifier ************************");
        LogWrite(LOG_ERROR, "Audio power amplifier device initialization failed");
        return false;
    }
    // The speaker's volume is only watched: a device without a control still plays.
    openMixer(&m_renderVolume, m_renderListener, speaker.deviceId, card, kvos::Mixer::Playback);
    LogWrite(LOG_DEBUG, "Audio power amplifier initialization, ready device ID:  %d", speaker.index);
    return true;
}

bool AudioFunction::setMicVolume(int volume) {
    const int percent = unsigned(volume) > 100 ? 100 : volume;
    std::lock_guard<std::mutex> lock(m_volumeLock);
    if (!m_captureVolume && !m_captureVolumeKnown) {
        // Its control is still being opened on the device thread.
        m_micVolumePending = percent;
        m_captureListener->reset(percent / 100.f, m_captureListener->isMuted());
        return true;
    }
    m_micVolumePending = -1;
    if (!m_captureVolume) {
        // Many devices have none (sound-server plugins without a control, files): nothing to set, said once
        // per device rather than at every move of a slider.
        if (!m_noVolumeSaid.exchange(true))
            LogWrite(LOG_NOTE, "audio: the microphone has no volume of its own, the slider changes nothing");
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
