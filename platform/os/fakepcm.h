#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "pcmstream.h"

namespace kvos {

// Sound streams for unit tests. Capture gives the samples set (looped) or a generated tone; paced, it hands
// them out at the stream's rate, unpaced at once. Playback records what was written. A "lost device" makes
// every open stream fail with -1 and new opens fail; xruns happen when the test says.
class FakePcmFactory : public PcmFactory {
public:
    std::unique_ptr<PcmCapture> createCapture() override;
    std::unique_ptr<PcmPlayback> createPlayback() override;

    // Interleaved samples the capture streams repeat.
    void setCaptureSamples(std::vector<int16_t> samples);
    // A sine tone on every channel (amplitude of full scale 32767).
    void setCaptureTone(double hz, int amplitude);
    void setPaced(bool paced) { m_paced = paced; }
    void setDeviceLost(bool lost) { m_lost = lost; }
    // The devices of the streams open now run out of sound (playback) or of room (capture) `times` more
    // times, as xruns() tells.
    void addXruns(long long times) { m_xruns += times; }
    // Playback streams grant periods of this many frames, `periods` to the buffer, whatever is asked (as a
    // device with long periods does); 0 grants what is asked.
    void setPlaybackPeriods(unsigned periodFrames, unsigned periods) {
        m_playbackPeriodFrames = periodFrames;
        m_playbackPeriods = periods;
    }

    // Everything written to playback streams, interleaved, and the PCM names they were opened on.
    std::vector<int16_t> played() const;
    std::vector<std::string> playbackNames() const;
    void clear();

private:
    friend class FakePcmCapture;
    friend class FakePcmPlayback;

    mutable std::mutex m_mutex;
    std::vector<int16_t> m_captureSamples;
    double m_toneHz = 0;
    int m_toneAmplitude = 0;
    std::vector<int16_t> m_played;
    std::vector<std::string> m_playbackNames;
    std::atomic<bool> m_paced{false};
    std::atomic<bool> m_lost{false};
    std::atomic<long long> m_xruns{0};  // since the factory was made; each stream counts from its open
    std::atomic<unsigned> m_playbackPeriodFrames{0};
    std::atomic<unsigned> m_playbackPeriods{0};
};

}  // namespace kvos
