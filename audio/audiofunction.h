#pragma once

#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audiochunkdata.h"
#include "levelmeter.h"
#include "mixer.h"
#include "pcmstream.h"

class AudioPlayer;
class SystemVolumeNotification;

// The local audio engine of the device tests: the microphone test captures the chosen microphone and
// plays it back at once (monitoring), the speaker test plays "test.mp3"; both report levels. Devices are
// held only while a test runs. It also sets and watches the operating-system volume of the chosen
// microphone and watches the chosen speaker's; a device without one counts as full volume. GUI thread, except the capture
// thread (run) and the test-file thread.
class AudioFunction : public QThread {
    Q_OBJECT
public:
    static AudioFunction* instance();

    bool startMicTest(int deviceIndex);
    bool stopMicTest();
    bool startSpeakerTest(int deviceIndex);
    bool stopSpeakerTest();
    bool setSpeakerVolume(int volume);
    int getSpeakerVolume();
    void setMicMute(bool mute) { m_micMute = mute; }

    // Operating-system volumes.
    bool setMicVolume(int volume);
    int getMicVolume() const;
    bool openCaptureEndpointVolume(const QString& deviceId, int card);
    bool openPlaybackEndpoint(int deviceIndex, int card);

    // Opens the microphone for a test (the test's start does). Its volume stays open after the device goes.
    bool openCaptureDevice(int deviceIndex);
    bool isCaptureOpen() const { return m_capture != nullptr; }
    // Runs the meter of one block (3 microphone, 4 speaker) and emits its level.
    void measureLevel(const unsigned char* data, int length, int type);

    int captureState() const { return m_captureState; }

    // Ends every engine thread (capture, test file, playback) and releases the devices; registered to run
    // before exit. Safe to call again.
    static void shutdown();

signals:
    void signal_volumeLevel(int deviceType, int volumeLevel);
    void signal_CaptureState(uint state);
    void signal_SpeakerState(uint state);
    void signal_volumeChanged(int deviceType, int volume, bool mute);

protected:
    void run() override;

private:
    AudioFunction();
    // Ends the capture thread and waits for it, so the device can go.
    void stopCaptureThread();
    void closeCaptureDevice();
    // A capture lost mid-test: its channel and device go, unless a newer test opened its own.
    void releaseLostCapture(unsigned generation);
    void processChunk(unsigned char* data, int length);
    static bool openMixer(std::unique_ptr<kvos::Mixer>* mixer, SystemVolumeNotification* listener,
                          const QString& deviceId, int card, kvos::Mixer::Direction direction);

    std::unique_ptr<kvos::PcmCapture> m_capture;
    std::atomic<int> m_captureState{1};
    std::atomic<bool> m_monitoring{false};
    std::atomic<unsigned> m_captureGeneration{0};
    int m_captureDeviceIndex = 0;
    int m_playbackDeviceIndex = 0;
    std::vector<unsigned char> m_silence;
    std::vector<unsigned char> m_block;
    AudioChunkData m_chunk;
    LevelMeter m_micMeter;
    LevelMeter m_speakerMeter;

    std::unique_ptr<kvos::Mixer> m_captureVolume;
    SystemVolumeNotification* m_captureListener;
    QString m_captureVolumeDevice;
    bool m_noVolumeSaid = false;
    std::unique_ptr<kvos::Mixer> m_renderVolume;
    SystemVolumeNotification* m_renderListener;

    std::atomic<bool> m_micMute{false};
    AudioPlayer* m_player = nullptr;
};
