#pragma once

#include <QThread>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "audiochunkdata.h"
#include "audioringbuffer.h"
#include "pcmstream.h"

class AudioOutput;

// One playback queue of the local audio engine: producers stage their bytes into 4096-byte chunks, the
// thread writes them to the device (silence when the queue is empty, so the device never starves) with the
// owner's gain and mute, and tells the owner of each chunk the device took. A device that is gone, or takes
// nothing for two seconds, is reported to the owner once and written no more until the queue starts again.
class AudioPlay : public QThread {
    Q_OBJECT
public:
    static constexpr int kChunkBytes = 4096;
    static constexpr int kMaxChunkBytes = 99999;

    explicit AudioPlay(AudioOutput* output = nullptr);
    ~AudioPlay() override;

    // The device this queue plays on (not owned); only while stopped.
    bool attachBuffer(kvos::PcmPlayback* device);
    bool startPlaying(bool feeding);
    // Returns once the thread has ended: the device is then free to go.
    bool stopPlaying();
    // Producer's thread.
    void accumulate(const AudioChunkData& chunk);
    int queuedChunks() const { return m_queue.count(); }

    // Scales samples by a volume in hundredths of a decibel; -10000 and below is silence.
    static void applyGain(int16_t* samples, int count, int hundredthsDb);

protected:
    void run() override;

private:
    // True once the device took all of it.
    bool writeChunk(const unsigned char* data, int length);
    void lose(const std::string& why);

    AudioOutput* m_output;
    kvos::PcmPlayback* m_device = nullptr;
    std::atomic<int> m_state{1};
    AudioRingBuffer m_queue;
    std::vector<unsigned char> m_silence;
    std::vector<int16_t> m_scaled;
    bool m_feeding = false;
    std::mutex m_stagingLock;
    std::vector<unsigned char> m_staging;
    int m_stagingFill = 0;
    std::atomic<bool> m_lost{false};
};
