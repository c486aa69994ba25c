#pragma once

#include <QObject>

#include <atomic>
#include <memory>

#include "audiochunkdata.h"
#include "mediadeviceinfo.h"
#include "pcmstream.h"

class AudioPlay;

// Local playback of the device tests: one playback device (open while a channel is active), three queues
// routed by channel (1 microphone monitor and 4 test file share the second queue, whichever is active), the
// test volume and the speaker mute. The device is opened, closed and switched on the engine's device thread
// (a test on fake devices may call those while no device test runs); the volume and mute from any thread;
// routeChunk on the producers' threads, played() and playbackLost() on the queue's.
class AudioOutput : public QObject {
    Q_OBJECT
public:
    static AudioOutput* instance();

    // By list position, looked up in the device catalogue: the GUI thread's.
    bool openPlaybackDevice(int deviceIndex);
    bool openPlaybackDevice(const MediaDeviceInfo& speaker, int deviceIndex);
    // The speaker enableChannel opens when none is open.
    void chooseSpeaker(const MediaDeviceInfo& speaker) { m_speaker = speaker; }
    // Each open device has a number of its own (0: none yet), so that a loss found late is not taken for
    // the loss of a device opened since.
    unsigned deviceNumber() const { return m_deviceNumber; }
    // 0 ... 100; a value is kept even without a device and applies at the next open.
    bool setVolume(int volume);
    int getVolume() const { return m_volume; }
    // The volume as the queues apply it, hundredths of a decibel.
    int bufferVolume() const { return m_bufferVolume; }
    static int volumeToBuffer(int volume);

    void setSpeakerMute(bool mute) { m_speakerMute = mute; }
    bool getSpeakerMute() const { return m_speakerMute; }

    void routeChunk(AudioChunkData* chunk);
    // Which queue (0 ... 2) plays a chunk of `channel` while `active` is the active channel; -1: none.
    static int routeTarget(int channel, int active);
    // Opens the last chosen speaker when none is open.
    bool enableChannel(uint channel);
    // The device is closed when no channel is left.
    bool disableChannel(int channel);
    int activeChannel() const { return m_activeChannel; }
    bool isDeviceOpen() const { return m_device != nullptr; }

    void setTestQueueLow(bool low) { m_testQueueLow = low; }
    bool testQueueLow() const { return m_testQueueLow; }

    // Stops the queues' threads and closes the device; the process calls it once before exit.
    void shutdown();

    // The queue's thread: a chunk the device took (the speaker test's meter shows what plays), and the
    // device gone or taking nothing, once per open device.
    void played(const AudioChunkData& chunk);
    void playbackLost();

signals:
    void signal_AudioOutputState(uint state);
    // Emitted on the queue's thread, with the lost device's number.
    void signal_playbackLost(unsigned device);

private:
    AudioOutput();
    void closeDevice();

    std::unique_ptr<kvos::PcmPlayback> m_device;
    MediaDeviceInfo m_speaker;
    int m_deviceIndex = 0;
    std::atomic<unsigned> m_deviceNumber{0};
    std::atomic<int> m_volume{99};
    std::atomic<int> m_bufferVolume{0};
    std::atomic<bool> m_speakerMute{false};
    AudioPlay* m_plays[3];
    std::atomic<int> m_activeChannel{0};
    std::atomic<bool> m_testQueueLow{false};
};
