#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "pcmstream.h"

namespace kvos {

// Sound streams for unit tests. Capture gives the samples set (looped) or a generated tone; paced, it hands
// them out at the stream's rate, unpaced at once. Playback records what was written. A "lost device" makes
// every open stream fail with -1 and new opens fail.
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
    std::atomic<unsigned> m_playbackPeriodFrames{0};
    std::atomic<unsigned> m_playbackPeriods{0};
};

}  // namespace kvos
