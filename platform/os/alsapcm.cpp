#include "alsapcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "alsaerrorlog.h"
#include "log.h"

namespace kvos {

namespace {
// One wait inside a read or write never takes longer, so a caller's stop is seen quickly.
const int kMaxWaitMs = 50;

using Clock = std::chrono::steady_clock;

class AlsaPcmStream {
public:
    explicit AlsaPcmStream(snd_pcm_stream_t direction) : m_direction(direction) {}
    ~AlsaPcmStream() { close(); }

    bool open(const std::string& pcmName, const PcmFormat& wanted) {
        close();
        RouteAlsaErrorsToLog();
        const std::string name = pcmName.empty() ? "default" : pcmName;
        int rc = snd_pcm_open(&m_pcm, name.c_str(), m_direction, SND_PCM_NONBLOCK);
        if (rc < 0) {
            m_pcm = nullptr;
            return fail("cannot open sound device \"" + name + "\": " + snd_strerror(rc));
        }
        if (!configure(wanted, name)) {
            close();
            return false;
        }
        if (m_direction == SND_PCM_STREAM_CAPTURE) {
            rc = snd_pcm_start(m_pcm);
            if (rc < 0) {
                fail("cannot start capture on \"" + name + "\": " + snd_strerror(rc));
                close();
                return false;
            }
        }
        m_error.clear();
        return true;
    }

    void close() {
        if (!m_pcm) return;
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }

    bool isOpen() const { return m_pcm != nullptr; }
    PcmFormat format() const { return m_format; }
    std::string lastError() const { return m_error; }

    int card() const {
        if (!m_pcm) return -1;
        snd_pcm_info_t* info;
        snd_pcm_info_alloca(&info);
        if (snd_pcm_info(m_pcm, info) < 0) return -1;
        return snd_pcm_info_get_card(info);
    }

    // Moves frames in or out until all are through or the time is up. `transfer` is readi or writei.
    template <typename Transfer>
    long move(long frames, int timeoutMs, Transfer transfer) {
        if (!m_pcm) return fail("the sound device is not open"), -1;
        if (frames <= 0) return 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        long done = 0;
        while (done < frames) {
            const snd_pcm_sframes_t n = transfer(m_pcm, done, frames - done);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n == -EAGAIN || n == 0) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) break;
                const int rc = snd_pcm_wait(m_pcm, int(std::min<long long>(left, kMaxWaitMs)));
                if (rc >= 0 || rc == -EAGAIN) continue;
                if (!recover(rc)) return -1;
                continue;
            }
            if (!recover(int(n))) return -1;
        }
        return done;
    }

    void discard() {
        if (!m_pcm) return;
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
    }

private:
    bool fail(const std::string& error) {
        m_error = error;
        return false;
    }

    bool configure(const PcmFormat& wanted, const std::string& name) {
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        unsigned rate = wanted.rate;
        snd_pcm_uframes_t period = wanted.periodFrames;
        snd_pcm_uframes_t buffer = snd_pcm_uframes_t(wanted.periodFrames) * wanted.periods;
        int rc;
        const char* step = "read its parameters";
        if ((rc = snd_pcm_hw_params_any(m_pcm, hw)) < 0) goto failed;
        step = "use interleaved access";
        if ((rc = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) goto failed;
        step = "use 16-bit samples";
        if ((rc = snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0) goto failed;
        step = "use the channel count";
        if ((rc = snd_pcm_hw_params_set_channels(m_pcm, hw, wanted.channels)) < 0) goto failed;
        step = "use the rate";
        if ((rc = snd_pcm_hw_params_set_rate_near(m_pcm, hw, &rate, nullptr)) < 0) goto failed;
        step = "use the period size";
        if ((rc = snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, nullptr)) < 0) goto failed;
        step = "use the buffer size";
        if ((rc = snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &buffer)) < 0) goto failed;
        step = "apply the parameters";
        if ((rc = snd_pcm_hw_params(m_pcm, hw)) < 0) goto failed;
        snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
        snd_pcm_hw_params_get_buffer_size(hw, &buffer);
        {
            snd_pcm_sw_params_t* sw;
            snd_pcm_sw_params_alloca(&sw);
            snd_pcm_sw_params_current(m_pcm, sw);
            snd_pcm_sw_params_set_avail_min(m_pcm, sw, period);
            // Playback starts once a period is queued rather than a whole buffer: less delay.
            if (m_direction == SND_PCM_STREAM_PLAYBACK)
                snd_pcm_sw_params_set_start_threshold(m_pcm, sw, period);
            step = "apply the software parameters";
            if ((rc = snd_pcm_sw_params(m_pcm, sw)) < 0) goto failed;
        }
        m_format.rate = rate;
        m_format.channels = wanted.channels;
        m_format.periodFrames = unsigned(period);
        m_format.periods = period ? unsigned((buffer + period - 1) / period) : 0;
        return true;
    failed:
        return fail("sound device \"" + name + "\" cannot " + step + ": " + snd_strerror(rc));
    }

    // Xruns and suspends are part of a device's life; anything else means it is gone.
    bool recover(int rc) {
        const int again = snd_pcm_recover(m_pcm, rc, 1);
        if (again < 0) {
            fail(std::string("sound device lost: ") + snd_strerror(rc));
            LogWrite(LOG_ERROR, "audio: %s", m_error.c_str());
            return false;
        }
        if (m_direction == SND_PCM_STREAM_CAPTURE) snd_pcm_start(m_pcm);
        return true;
    }

    snd_pcm_stream_t m_direction;
    snd_pcm_t* m_pcm = nullptr;
    PcmFormat m_format;
    std::string m_error;
};

// The stream calls both directions share.
template <typename Direction, snd_pcm_stream_t kDirection>
class AlsaPcmEnd : public Direction {
public:
    bool open(const std::string& pcmName, const PcmFormat& format) override {
        return m_stream.open(pcmName, format);
    }
    void close() override { m_stream.close(); }
    bool isOpen() const override { return m_stream.isOpen(); }
    PcmFormat format() const override { return m_stream.format(); }
    std::string lastError() const override { return m_stream.lastError(); }
    int card() const override { return m_stream.card(); }

protected:
    AlsaPcmStream m_stream{kDirection};
};

class AlsaPcmCapture : public AlsaPcmEnd<PcmCapture, SND_PCM_STREAM_CAPTURE> {
public:
    long read(int16_t* data, long frames, int timeoutMs) override {
        const long channels = m_stream.format().channels;
        return m_stream.move(frames, timeoutMs, [&](snd_pcm_t* pcm, long done, long left) {
            return snd_pcm_readi(pcm, data + done * channels, snd_pcm_uframes_t(left));
        });
    }
};

class AlsaPcmPlayback : public AlsaPcmEnd<PcmPlayback, SND_PCM_STREAM_PLAYBACK> {
public:
    long write(const int16_t* data, long frames, int timeoutMs) override {
        const long channels = m_stream.format().channels;
        return m_stream.move(frames, timeoutMs, [&](snd_pcm_t* pcm, long done, long left) {
            return snd_pcm_writei(pcm, data + done * channels, snd_pcm_uframes_t(left));
        });
    }

    void discard() override { m_stream.discard(); }
};

std::atomic<PcmFactory*> g_installed{nullptr};
}  // namespace

std::unique_ptr<PcmCapture> AlsaPcmFactory::createCapture() { return std::make_unique<AlsaPcmCapture>(); }

std::unique_ptr<PcmPlayback> AlsaPcmFactory::createPlayback() { return std::make_unique<AlsaPcmPlayback>(); }

PcmFactory* PcmFactory::instance() {
    static AlsaPcmFactory alsa;
    PcmFactory* installed = g_installed.load();
    return installed ? installed : &alsa;
}

void PcmFactory::setInstance(PcmFactory* factory) { g_installed.store(factory); }

}  // namespace kvos
