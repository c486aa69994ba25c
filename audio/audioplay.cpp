/*
 * Plays queued sound on a device from a thread of its own. Producers' bytes are gathered into full
 * chunks; run takes the oldest, or silence when there is none, and writeChunk scales a copy and
 * hands it to the device piece by piece. Both loops go on only while m_state is 3, which is how
 * stopPlaying gets the thread to end. A lost device ends it too, through m_lost, until
 * startPlaying clears that.
 */
#include "audioplay.h"
#include "threadstart.h"

#include <cmath>
#include <cstring>
#include <string>

#include <QElapsedTimer>

#include "audiooutput.h"
#include "datasynchronization.h"
#include "log.h"

namespace {
const int kWaitMs = 50;
// A device that takes no sound for this long plays nothing: a server that hangs, or one that has not linked
// the stream to a speaker. Well within the test's bound of 3 s for saying so, well above a busy machine's
// stall (the device holds some 0.2 s).
const int kNothingTakenMs = 2000;
const int kBytesPerFrame = 4;
}  // namespace

AudioPlay::AudioPlay(AudioOutput* output)
    : m_output(output), m_silence(kChunkBytes, 0), m_scaled(kChunkBytes / 2), m_staging(kChunkBytes, 0) {}

AudioPlay::~AudioPlay() { stopPlaying(); }

bool AudioPlay::attachBuffer(kvos::PcmPlayback* device) {
    // The thread reads m_device without a lock, so it may change only while no thread runs.
    if (isRunning()) return false;
    m_device = device;
    return true;
}

bool AudioPlay::startPlaying(bool feeding) {
    // The old thread must have ended before the reset: m_feeding is a plain bool, and m_state has
    // to be 3 before the new thread first tests it.
    stopPlaying();
    m_queue.clear();
    {
        std::lock_guard<std::mutex> lock(m_stagingLock);
        m_stagingFill = 0;
    }
    m_state = 3;
    m_feeding = feeding;
    m_lost = false;
    StartQThread(this);
    return true;
}

bool AudioPlay::stopPlaying() {
    if (!isRunning()) return true;
    m_state = 1;
    wait();
    if (m_device) m_device->discard();
    m_queue.clear();
    return true;
}

// Bytes short of a chunk wait in m_staging for the next call. With 4000 staged, 200 more give 96
// to the full chunk, which takes this call's stamp, and 104 to the next one.
void AudioPlay::accumulate(const AudioChunkData& chunk) {
    if (!chunk.data || chunk.length <= 0 || chunk.length > kMaxChunkBytes) return;
    std::lock_guard<std::mutex> lock(m_stagingLock);
    int used = 0;
    while (used < chunk.length) {
        const int take = std::min(kChunkBytes - m_stagingFill, chunk.length - used);
        std::memcpy(m_staging.data() + m_stagingFill, chunk.data + used, size_t(take));
        m_stagingFill += take;
        used += take;
        if (m_stagingFill == kChunkBytes) {
            AudioChunkData full;
            full.data = m_staging.data();
            full.length = kChunkBytes;
            full.stamp = chunk.stamp;
            full.channel = chunk.channel;
            m_queue.push(full);
            m_stagingFill = 0;
        }
    }
}

// -600 gives a factor of about 0.501, so a sample of 1000 becomes 501. Nothing is amplified, so
// the result always fits 16 bits.
void AudioPlay::applyGain(int16_t* samples, int count, int hundredthsDb) {
    if (hundredthsDb >= 0) return;
    if (hundredthsDb <= -10000) {
        std::memset(samples, 0, size_t(count) * sizeof *samples);
        return;
    }
    const float factor = float(std::pow(10.0, hundredthsDb / 2000.0));
    for (int i = 0; i < count; ++i) samples[i] = int16_t(std::lround(samples[i] * factor));
}

void AudioPlay::run() {
    while (m_state == 3 && !m_lost) {
        // Low means under 10 chunks, 40960 bytes or about 0.23 s at 44.1 kHz; AudioPlayer decodes
        // only while this is set.
        if (m_feeding && m_output) m_output->setTestQueueLow(m_queue.count() < 10);
        AudioChunkData* chunk = m_queue.takeOldest();
        if (chunk) {
            const bool mute = m_output && m_output->getSpeakerMute();
            if (!m_feeding) DataSynchronization::instance()->set(chunk->stamp);
            const bool taken =
                writeChunk(mute ? m_silence.data() : chunk->data, mute ? kChunkBytes : chunk->length);
            // The owner gets the chunk's own sound even when silence was written for the mute; the
            // chunk is in use until here, so it is released only afterwards.
            if (taken && m_output) m_output->played(*chunk);
            m_queue.releaseOldest();
        } else {
            writeChunk(m_silence.data(), kChunkBytes);
        }
    }
}

void AudioPlay::lose(const std::string& why) {
    // Said and reported once; the queue stops writing until it is started again.
    LogWrite(LOG_ERROR, "audio: playback device lost: %s", why.c_str());
    m_lost = true;
    if (m_output) m_output->playbackLost();
}

bool AudioPlay::writeChunk(const unsigned char* data, int length) {
    if (!m_device) {
        // Nothing to play on: keep the pace of a device so producers are not outrun.
        msleep(kWaitMs);
        return false;
    }
    const int samples = std::min(length, kChunkBytes) / 2;
    // Scaling a copy leaves the chunk unscaled for played().
    std::memcpy(m_scaled.data(), data, size_t(samples) * 2);
    if (m_output) applyGain(m_scaled.data(), samples, m_output->bufferVolume());
    const long frames = samples * 2 / kBytesPerFrame;
    long done = 0;
    QElapsedTimer nothingTaken;
    while (done < frames && m_state == 3) {
        const long n = m_device->write(m_scaled.data() + done * 2, frames - done, kWaitMs);
        if (n < 0) {
            lose(m_device->lastError());
            return false;
        }
        if (n > 0) {
            done += n;
            nothingTaken.invalidate();
        } else if (!nothingTaken.isValid()) {
            // The clock spans consecutive empty writes only: any frame taken invalidates it.
            nothingTaken.start();
        } else if (nothingTaken.elapsed() >= kNothingTakenMs) {
            lose("it took no sound for " + std::to_string(kNothingTakenMs / 1000) + " s");
            return false;
        }
    }
    // A stop midway gives false, so run does not report the chunk as played.
    return done == frames;
}
