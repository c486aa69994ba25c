/*
 * Imitates sound devices in memory: capture streams produce set samples, a tone or silence, and
 * playback streams append what is written to a record in the factory. Both directions use
 * FakeStreamState for opening, errors and pacing against a steady clock. Streams read the
 * factory's settings as they run, so a device can be lost in mid-stream. The factory's mutex
 * guards the sample data and records, and the factory must outlive its streams.
 */
#include "fakepcm.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace kvos {

namespace {
using Clock = std::chrono::steady_clock;

// Shared by both directions: open/close, the lost switch and pacing at the stream's rate.
class FakeStreamState {
public:
    // xruns: the factory's count now.
    bool open(bool lost, long long xruns, const std::string& name, const PcmFormat& format) {
        if (lost) {
            m_error = "cannot open sound device \"" + name + "\": device lost";
            return false;
        }
        if (format.channels == 0 || format.rate == 0) {
            m_error = "cannot open sound device \"" + name + "\": bad format";
            return false;
        }
        m_format = format;
        m_open = true;
        // The clock and the frame count restart together, as pacing compares them; capture
        // therefore also begins again at its first frame.
        m_start = Clock::now();
        m_frames = 0;
        m_xrunsBefore = xruns;
        m_error.clear();
        return true;
    }

    // The factory's count runs on across opens, so a stream reports the difference: 5 at the open
    // and 7 now gives 2. A closed stream reports 0.
    long long xrunsSinceOpen(long long xruns) const { return m_open ? xruns - m_xrunsBefore : 0; }

    // Frames the clock allows now (all of `frames` when unpaced), waiting at most timeoutMs for one.
    long allowed(bool paced, long frames, int timeoutMs) {
        if (!paced) return frames;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
            // Frames due since the open, less those already moved: at 48000 Hz, 10 ms allow 480
            // frames, so after 400 there are 80 left. A caller that comes late finds the backlog
            // due and can catch up, limited by the size of its request.
            const long due = long(elapsed * m_format.rate) - m_frames;
            if (due > 0) return std::min(due, frames);
            // Tested after the count, so a timeout of 0 still gets the frames that are due.
            if (Clock::now() >= deadline) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    PcmFormat m_format;
    bool m_open = false;
    Clock::time_point m_start;
    long long m_frames = 0;
    long long m_xrunsBefore = 0;  // the factory's count at the open
    std::string m_error;
};
}  // namespace

class FakePcmCapture : public PcmCapture {
public:
    explicit FakePcmCapture(FakePcmFactory* factory) : m_factory(factory) {}
    bool open(const std::string& name, const PcmFormat& format) override {
        return m_state.open(m_factory->m_lost, m_factory->m_xruns, name.empty() ? "default" : name, format);
    }
    void close() override { m_state.m_open = false; }
    bool isOpen() const override { return m_state.m_open; }
    PcmFormat format() const override { return m_state.m_format; }
    std::string lastError() const override { return m_state.m_error; }
    long long xruns() const override { return m_state.xrunsSinceOpen(m_factory->m_xruns); }

    long read(int16_t* data, long frames, int timeoutMs) override {
        if (!m_state.m_open || m_factory->m_lost) {
            m_state.m_error = "sound device lost";
            return -1;
        }
        // May sleep, so it runs before the mutex is taken; otherwise a test setting samples or
        // reading the record would wait as well.
        const long n = m_state.allowed(m_factory->m_paced, frames, timeoutMs);
        const unsigned channels = m_state.m_format.channels;
        std::lock_guard<std::mutex> lock(m_factory->m_mutex);
        const std::vector<int16_t>& samples = m_factory->m_captureSamples;
        for (long i = 0; i < n; ++i) {
            // Counted from the open rather than from this call, so samples and tone run on without
            // a jump between reads.
            const long long frame = m_state.m_frames + i;
            for (unsigned c = 0; c < channels; ++c) {
                int16_t value = 0;
                if (!samples.empty()) {
                    // The samples are interleaved and repeat endlessly. With 2 channels and 6
                    // samples, frame 4 channel 1 takes index 9 % 6 = 3. The length should be a
                    // multiple of the channel count, or the channels trade places at the wrap.
                    value = samples[size_t((frame * channels + c) % (long long)samples.size())];
                } else if (m_factory->m_toneHz > 0) {
                    // Every channel gets the same sine. At 48000 Hz a 1000 Hz tone peaks at frame
                    // 12, a quarter of its period, so the amplitude must fit in 16 bits.
                    const double t = double(frame) / m_state.m_format.rate;
                    value = int16_t(std::lround(m_factory->m_toneAmplitude *
                                                std::sin(2 * M_PI * m_factory->m_toneHz * t)));
                }
                data[i * channels + c] = value;
            }
        }
        m_state.m_frames += n;
        return n;
    }

private:
    FakePcmFactory* m_factory;
    FakeStreamState m_state;
};

class FakePcmPlayback : public PcmPlayback {
public:
    explicit FakePcmPlayback(FakePcmFactory* factory) : m_factory(factory) {}
    bool open(const std::string& name, const PcmFormat& format) override {
        const std::string shown = name.empty() ? "default" : name;
        PcmFormat granted = format;
        // Plays a device that grants another buffer layout than requested; format() then reports
        // the granted one. Zero period frames leave the request as it is.
        if (m_factory->m_playbackPeriodFrames) {
            granted.periodFrames = m_factory->m_playbackPeriodFrames;
            granted.periods = m_factory->m_playbackPeriods;
        }
        if (!m_state.open(m_factory->m_lost, m_factory->m_xruns, shown, granted)) return false;
        std::lock_guard<std::mutex> lock(m_factory->m_mutex);
        // Reached only after a successful open, so refused names are not listed.
        m_factory->m_playbackNames.push_back(shown);
        return true;
    }
    void close() override { m_state.m_open = false; }
    bool isOpen() const override { return m_state.m_open; }
    PcmFormat format() const override { return m_state.m_format; }
    std::string lastError() const override { return m_state.m_error; }
    long long xruns() const override { return m_state.xrunsSinceOpen(m_factory->m_xruns); }

    long write(const int16_t* data, long frames, int timeoutMs) override {
        if (!m_state.m_open || m_factory->m_lost) {
            m_state.m_error = "sound device lost";
            return -1;
        }
        const long n = m_state.allowed(m_factory->m_paced, frames, timeoutMs);
        std::lock_guard<std::mutex> lock(m_factory->m_mutex);
        // Counts are in frames but the record holds single samples: 480 stereo frames add 960
        // values. Only the accepted n frames are kept, and the caller has to offer the rest again.
        // Playback streams of one factory share this record.
        m_factory->m_played.insert(m_factory->m_played.end(), data, data + n * m_state.m_format.channels);
        m_state.m_frames += n;
        return n;
    }

    // Nothing is queued here: write() has already put the samples in the record, and they stay
    // there.
    void discard() override {}

private:
    FakePcmFactory* m_factory;
    FakeStreamState m_state;
};

std::unique_ptr<PcmCapture> FakePcmFactory::createCapture() { return std::make_unique<FakePcmCapture>(this); }

std::unique_ptr<PcmPlayback> FakePcmFactory::createPlayback() {
    return std::make_unique<FakePcmPlayback>(this);
}

void FakePcmFactory::setCaptureSamples(std::vector<int16_t> samples) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Samples take precedence over a tone, which remains set; an empty list brings it back.
    m_captureSamples = std::move(samples);
}

void FakePcmFactory::setCaptureTone(double hz, int amplitude) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Leftover samples would hide the tone in read().
    m_captureSamples.clear();
    m_toneHz = hz;
    m_toneAmplitude = amplitude;
}

std::vector<int16_t> FakePcmFactory::played() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_played;
}

std::vector<std::string> FakePcmFactory::playbackNames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playbackNames;
}

// Empties the records of playback only; the capture source stays as set.
void FakePcmFactory::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_played.clear();
    m_playbackNames.clear();
}

}  // namespace kvos
