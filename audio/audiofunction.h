#pragma once

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audiochunkdata.h"
#include "levelmeter.h"
#include "mediadeviceinfo.h"
#include "mixer.h"
#include "pcmstream.h"

class AudioPlayer;
class SystemVolumeNotification;

// The local audio engine of the device tests: the microphone test captures the chosen microphone and
// plays it back at once (monitoring), the speaker test plays "test.mp3"; both report levels, the speaker's
// of the sound the device took. Devices are held only while a test runs. It also sets and watches the
// operating-system volume of the chosen microphone and watches the chosen speaker's; a device without one
// counts as full volume.
//
// Threads: a sound server can hold any device call for seconds (hung, or starting without its devices), so
// the GUI thread only asks. Tests start and stop at once; the devices, their volumes and the engine's
// threads are opened, started, stopped and closed on the engine's device thread, one request after the
// other, and each test's outcome comes back on the GUI thread as its state signal: 0 running, 1 could not
// start (said within kStartBoundMs, whatever the device thread still waits for), 2 lost. The capture
// thread (run) and the test-file thread feed the meters; the volumes' pointers are shared under a lock.
class AudioFunction : public QThread {
    Q_OBJECT
public:
    static AudioFunction* instance();

    // GUI thread. False when there is no such device at all (state 1 is said then too).
    bool startMicTest(int deviceIndex);
    bool stopMicTest();
    bool startSpeakerTest(int deviceIndex);
    bool stopSpeakerTest();
    bool setSpeakerVolume(int volume);
    int getSpeakerVolume();
    void setMicMute(bool mute) { m_micMute = mute; }

    // Operating-system volumes; setting returns at once.
    bool setMicVolume(int volume);
    int getMicVolume() const;

    // The device thread's work, which a test on fake devices may also call while no device test runs.
    bool openCaptureEndpointVolume(const QString& deviceId, int card);
    bool openPlaybackEndpoint(const MediaDeviceInfo& speaker, int card);
    // Opens the microphone for a test (the test's start does). Its volume stays open after the device goes.
    bool openCaptureDevice(int deviceIndex);
    bool openCaptureDevice(const MediaDeviceInfo& mic, int deviceIndex);
    bool isCaptureOpen() const { return m_capture != nullptr; }
    // Runs the meter of one block (3 microphone, 4 speaker) and emits its level.
    void measureLevel(const unsigned char* data, int length, int type);

    int captureState() const { return m_captureState; }

    // Ends every engine thread (capture, test file, playback, devices) and releases the devices; registered
    // to run before exit. Safe to call again.
    static void shutdown();

    // How long a test may take to start before it is said not to.
    static const int kStartBoundMs = 3000;

signals:
    void signal_volumeLevel(int deviceType, int volumeLevel);
    void signal_CaptureState(uint state);
    void signal_SpeakerState(uint state);
    void signal_volumeChanged(int deviceType, int volume, bool mute);

protected:
    void run() override;

private:
    AudioFunction();
    // Runs `job` on the device thread, after the requests before it.
    void onDeviceThread(std::function<void()> job);
    // Device thread: what a test's start and stop do.
    void openMicTest(unsigned test, const MediaDeviceInfo& mic, int micIndex, const MediaDeviceInfo& speaker);
    void closeMicTest();
    void openSpeakerTest(unsigned test, const MediaDeviceInfo& speaker, int speakerIndex);
    void closeSpeakerTest();
    // GUI thread: a test's outcome, unless a newer test (or its stop) has come since.
    void micTestState(unsigned test, uint state);
    void speakerTestState(unsigned test, uint state, unsigned device = 0);
    // Ends the capture thread and waits for it, so the device can go.
    void stopCaptureThread();
    void closeCaptureDevice();
    // A capture lost mid-test: its channel and device go, unless a newer test opened its own.
    void releaseLostCapture(unsigned generation);
    void processChunk(unsigned char* data, int length);
    bool openMixer(std::unique_ptr<kvos::Mixer>* mixer, SystemVolumeNotification* listener,
                   const QString& deviceId, int card, kvos::Mixer::Direction direction);

    // The device thread and the object its requests run in.
    QThread* m_devices;
    QObject* m_deviceSide;
    // Each start and stop of a test makes a new one: the GUI thread's count, read by the device thread to
    // skip what is no longer wanted.
    std::atomic<unsigned> m_micTest{0};
    std::atomic<unsigned> m_speakerTest{0};
    // GUI thread: the test that runs, and the playback device its speaker test plays on.
    bool m_micRunning = false;
    bool m_speakerRunning = false;
    unsigned m_speakerDevice = 0;
    int m_speakerIndex = 0;  // the last speaker chosen, which the microphone test's monitor plays on

    std::unique_ptr<kvos::PcmCapture> m_capture;
    std::atomic<int> m_captureState{1};
    std::atomic<bool> m_monitoring{false};
    std::atomic<unsigned> m_captureGeneration{0};
    unsigned m_captureTest = 0;  // the test the capture thread runs for, set before it starts
    int m_captureDeviceIndex = 0;
    std::vector<unsigned char> m_silence;
    std::vector<unsigned char> m_block;
    AudioChunkData m_chunk;
    LevelMeter m_micMeter;
    LevelMeter m_speakerMeter;

    // Replaced on the device thread, set from the GUI thread: the pointers under m_volumeLock.
    mutable std::mutex m_volumeLock;
    std::unique_ptr<kvos::Mixer> m_captureVolume;
    SystemVolumeNotification* m_captureListener;
    QString m_captureVolumeDevice;
    int m_captureVolumeCard = -1;
    bool m_captureVolumeKnown = false;  // a control was looked for, found or not
    int m_micVolumePending = -1;        // set before the control was looked for
    std::atomic<bool> m_noVolumeSaid{false};
    std::unique_ptr<kvos::Mixer> m_renderVolume;
    SystemVolumeNotification* m_renderListener;

    std::atomic<bool> m_micMute{false};
    AudioPlayer* m_player = nullptr;  // the device thread's
};
