#include "alsapcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alsaerrorlog.h"
#include "librarythread.h"
#include "log.h"

namespace kvos {

namespace {
// One wait inside a read or write never takes longer, so a caller's stop is seen quickly.
const int kMaxWaitMs = 50;
// A running device that moves no sound for this long is gone: a sound server's own ALSA plugin may keep
// answering "try again" after its server died, for good.
const int kStallMs = 2000;
// An xrun reported again right after its recovery is recovered again after this pause, not at once.
const int kXrunPauseMs = 10;
// How long a caller waits for a device call beyond the call's own time-out before it gives the device up.
const int kCallGraceMs = 2000;
// Opening connects to a sound server, which may be slow to answer while it starts.
const int kOpenBoundMs = 8000;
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
        m_stuckSince.reset();
        m_xruns = 0;
        m_inXrun = false;
        m_emptyAt.reset();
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
    long long xruns() const { return m_xruns; }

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
        watchXrun(true);
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        long done = 0;
        // The last try ended in a recovery and nothing has moved since.
        bool recovered = false;
        while (done < frames) {
            const snd_pcm_sframes_t n = transfer(m_pcm, done, frames - done);
            if (n > 0) {
                done += n;
                m_stuckSince.reset();
                recovered = false;
                continue;
            }
            const bool nothingYet = n == -EAGAIN || n == 0;
            if (nothingYet || recovered) {
                // Nothing to move yet, or the xrun again at once after its recovery: PipeWire's plugin
                // reports it until its stream's next cycle, and preparing it again at once only restarts
                // that, on a spinning thread. Either way the device is waited for, as long as it moves.
                const auto now = Clock::now();
                if (!m_stuckSince) m_stuckSince = now;
                if (now - *m_stuckSince > std::chrono::milliseconds(kStallMs)) {
                    fail("sound device lost: it stopped moving");
                    LogWrite(LOG_ERROR, "audio: %s", m_error.c_str());
                    return -1;
                }
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) break;
                if (nothingYet) {
                    const int rc = snd_pcm_wait(m_pcm, int(std::min<long long>(left, kMaxWaitMs)));
                    if (rc >= 0 || rc == -EAGAIN) continue;
                    if (!recover(rc)) return -1;
                    recovered = true;
                    continue;
                }
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::min<long long>(left, kXrunPauseMs)));
            }
            if (!recover(int(n))) return -1;
            recovered = true;
        }
        if (done > 0) watchXrun(false);
        return done;
    }

    void discard() {
        if (!m_pcm) return;
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
        m_stuckSince.reset();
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

    // An xrun is counted once, however often the device reports it, until it is seen with sound again.
    void countXrun() {
        if (!m_inXrun) ++m_xruns;
        m_inXrun = true;
    }

    // ALSA reports an xrun, but a sound server's plugin may not: its stream keeps running with nothing left
    // to play, or with its whole buffer recorded and not read (PipeWire's own plugin; the pulse plugin's
    // ring stops a frame short of full, its server keeping the rest). The pulse plugin's playback says a
    // delay of 0 when it ran dry, through PulseAudio, and through PipeWire mostly: there it may still say
    // a few frames, its timing not yet updated. So a playback whose last write's sound ran out by the
    // device's own word then (and a period more) has run dry too. Looked for before a transfer, where it is
    // counted; after one, only a device seen with sound again ends the xrun (through PulseAudio the plugin
    // may go on saying 0 for a while after sound came back).
    void watchXrun(bool before) {
        if (snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING) {
            m_emptyAt.reset();
            return;
        }
        bool xrun;
        if (m_direction == SND_PCM_STREAM_PLAYBACK) {
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(m_pcm, &delay) < 0 || m_format.rate == 0) {
                m_emptyAt.reset();
                return;
            }
            const auto now = Clock::now();
            xrun = delay <= 0 || (before && m_emptyAt && now > *m_emptyAt);
            if (!before) {
                const double left =
                    double(std::max<snd_pcm_sframes_t>(delay, 0) + m_format.periodFrames) / m_format.rate;
                m_emptyAt =
                    now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(left));
            }
        } else {
            const snd_pcm_sframes_t avail = snd_pcm_avail(m_pcm);
            if (avail < 0) return;
            xrun = avail >= snd_pcm_sframes_t(m_format.periodFrames) * m_format.periods;
        }
        if (!xrun)
            m_inXrun = false;
        else if (before)
            countXrun();
    }

    // Xruns and suspends are part of a device's life; anything else means it is gone.
    bool recover(int rc) {
        if (rc == -EPIPE) countXrun();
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
    // Since when the device has moved nothing; empty while it moves.
    std::optional<Clock::time_point> m_stuckSince;
    // Xruns since the open, asked from the caller's thread; whether the last is not over yet.
    std::atomic<long long> m_xruns{0};
    bool m_inXrun = false;
    // When the sound queued at the last write runs out, as the device said then; empty when unknown.
    std::optional<Clock::time_point> m_emptyAt;
};

// A sound server that dies can leave a call stuck inside its ALSA plugin for good (the pulse plugin blocks
// on its own lock). So each stream's ALSA calls run on a thread of the stream's own (LibraryThread) and the
// caller waits a bounded time: a call that does not come back loses the device, and the thread is left
// behind with what it holds (shared), closing the device if it ever returns. Reads and writes run one ahead
// of the caller, so a busy machine's thread switches do not delay the sound.
class DeviceThread {
public:
    // What the device thread owns; the caller reaches it only while no call is in flight.
    struct Core {
        explicit Core(snd_pcm_stream_t direction) : stream(direction) {}
        AlsaPcmStream stream;
        std::vector<int16_t> samples;
        long result = 0;  // of the last read or write (or open)
        int card = -1;
    };

    explicit DeviceThread(snd_pcm_stream_t direction)
        : m_core(std::make_shared<Core>(direction)), m_thread(What(direction), "default") {}

    // A device thread that is slow to finish its last call and close is waited for as a call is: one left
    // behind while it still writes would play beside the device opened next.
    ~DeviceThread() {
        m_thread.finish([core = m_core] { core->stream.close(); }, kCallGraceMs);
    }

    static const char* What(snd_pcm_stream_t direction) {
        return direction == SND_PCM_STREAM_CAPTURE ? "capture device" : "playback device";
    }

    void rename(const std::string& device) { m_thread.rename(device); }
    // Starts `job` on the device thread; the call before it must be done. Left behind, a read or write
    // keeps no other from opening the device (`blocks` false): a plugin deadlocked by its server's death
    // sticks in one for good while the server may be back. An open or close sticks only in a server that
    // hangs.
    bool post(std::function<void(Core&)> job, int boundMs, bool blocks, const char* call) {
        return m_thread.post([core = m_core, job = std::move(job)] { job(*core); }, boundMs, blocks, call);
    }
    // Waits at most waitMs for the call in flight; true when none is left. A call past its bound is stuck
    // and the device is given up for good.
    bool wait(int waitMs) { return m_thread.wait(waitMs); }
    // Runs `job` after the call in flight and waits for it: false when it did not come back in time.
    bool call(std::function<void(Core&)> job, int boundMs, const char* call) {
        return m_thread.call([core = m_core, job = std::move(job)] { job(*core); }, boundMs, call);
    }

    bool inFlight() const { return m_thread.inFlight(); }
    bool stuck() const { return m_thread.gaveUp(); }
    // The device thread's state; only while no call is in flight, but for what is atomic.
    Core& core() { return *m_core; }

private:
    std::shared_ptr<Core> m_core;
    LibraryThread m_thread;
};

// The stream calls both directions share, each on the device thread.
template <typename Direction, snd_pcm_stream_t kDirection>
class AlsaPcmEnd : public Direction {
public:
    bool open(const std::string& pcmName, const PcmFormat& format) override {
        m_open = false;
        const std::string device = pcmName.empty() ? "default" : pcmName;
        // A call left behind still sits in this device's server: it hangs, and another open would only leave
        // another thread there. The device opens again once that call has returned.
        if (LibraryThread::sitting(DeviceThread::What(kDirection), device)) {
            m_error = "sound device \"" + device + "\" does not answer: an earlier call still waits for it";
            return false;
        }
        m_device.rename(device);
        if (!m_device.call([pcmName, format](
                               DeviceThread::Core& core) { core.result = core.stream.open(pcmName, format); },
                           kOpenBoundMs, "open"))
            return false;
        const bool opened = m_device.core().result != 0;
        m_device.core().result = 0;
        m_open = opened;
        m_format = m_device.core().stream.format();
        m_error = m_device.core().stream.lastError();
        m_pending.clear();
        return opened;
    }
    void close() override {
        m_open = false;
        m_device.call([](DeviceThread::Core& core) { core.stream.close(); }, kCallGraceMs, "close");
    }
    bool isOpen() const override { return m_open && !m_device.stuck(); }
    PcmFormat format() const override { return m_format; }
    std::string lastError() const override {
        return m_device.stuck() ? "sound device lost: it stopped answering" : m_error;
    }
    long long xruns() const override { return m_device.core().stream.xruns(); }
    int card() const override {
        if (!isOpen()) return -1;
        if (!m_device.call([](DeviceThread::Core& core) { core.card = core.stream.card(); }, kCallGraceMs,
                           "card query"))
            return -1;
        return m_device.core().card;
    }

protected:
    // Waits at most waitMs for the read or write in flight. 1: none left; 0: not yet; -1: the device is
    // gone or stopped answering.
    int settle(int waitMs) {
        if (!m_open) return -1;
        if (!m_device.wait(waitMs)) {
            if (!m_device.stuck()) return 0;
            m_open = false;
            return -1;
        }
        if (m_device.core().result < 0) {
            m_error = m_device.core().stream.lastError();
            m_open = false;
            return -1;
        }
        return 1;
    }

    mutable DeviceThread m_device{kDirection};
    bool m_open = false;
    PcmFormat m_format;
    std::string m_error;
    std::vector<int16_t> m_pending;  // read, not yet handed out
};

// A read or write in flight waits this long for the device at most; a stalled device is lost before.
const int kTransferMs = kStallMs + 500;
// A read ahead waits a little at a time (a caller's stop is seen quickly), so a caller waits for it only
// the grace of a short call.
const int kReadBoundMs = kCallGraceMs;

class AlsaPcmCapture : public AlsaPcmEnd<PcmCapture, SND_PCM_STREAM_CAPTURE> {
public:
    long read(int16_t* data, long frames, int timeoutMs) override {
        if (frames <= 0) return m_open ? 0 : -1;
        const long channels = m_format.channels;
        if (m_pending.empty()) {
            if (!m_device.inFlight() && m_open) readAhead(frames);
            const int settled = settle(timeoutMs);
            if (settled <= 0) return settled;
            const DeviceThread::Core& core = m_device.core();
            m_pending.assign(core.samples.begin(), core.samples.begin() + core.result * channels);
            readAhead(frames);
        }
        const long n = std::min<long>(frames, long(m_pending.size()) / channels);
        std::copy_n(m_pending.begin(), n * channels, data);
        m_pending.erase(m_pending.begin(), m_pending.begin() + n * channels);
        return n;
    }

private:
    // Starts reading the next `frames` while the caller deals with these.
    void readAhead(long frames) {
        const bool posted = m_device.post(
            [frames](DeviceThread::Core& core) {
                const PcmFormat format = core.stream.format();
                const long width = format.channels;
                const long whole = long(format.periodFrames) * format.periods;
                // Short waits, so that a close after the last read is not held up long.
                core.result =
                    core.stream.move(frames, kMaxWaitMs * 2, [&](snd_pcm_t* pcm, long done, long left) {
                        // All there is, not only what is asked: the pulse plugin keeps what its server sent
                        // and it handed out in part, and a server that dies meanwhile deadlocks it for good
                        // (its own thread waits for that sound to be let go, holding the lock the next read
                        // needs). Asked for a whole buffer, it hands out all it has at that moment.
                        const long wanted = std::max(left, whole);
                        core.samples.resize(size_t((done + wanted) * width));
                        return snd_pcm_readi(pcm, core.samples.data() + done * width,
                                             snd_pcm_uframes_t(wanted));
                    });
            },
            kReadBoundMs, false, "read");
        // Asked only once the read before is done; a refused one would hand out that read's sound again.
        if (!posted) m_open = false;
    }
};

class AlsaPcmPlayback : public AlsaPcmEnd<PcmPlayback, SND_PCM_STREAM_PLAYBACK> {
public:
    // The sound is taken at once and written while the caller goes on; the next write waits for that.
    long write(const int16_t* data, long frames, int timeoutMs) override {
        if (frames <= 0) return m_open ? 0 : -1;
        const int settled = settle(timeoutMs);
        if (settled <= 0) return settled;
        DeviceThread::Core& core = m_device.core();
        core.samples.assign(data, data + frames * long(m_format.channels));
        const bool posted = m_device.post(
            [frames](DeviceThread::Core& core) {
                const long width = core.stream.format().channels;
                const long written =
                    core.stream.move(frames, kTransferMs, [&](snd_pcm_t* pcm, long done, long left) {
                        return snd_pcm_writei(pcm, core.samples.data() + done * width,
                                              snd_pcm_uframes_t(left));
                    });
                core.result = written < 0 ? -1 : 0;
            },
            kTransferMs + kCallGraceMs, false, "write");
        if (!posted) m_open = false;  // asked only once the write before is done
        return posted ? frames : -1;
    }

    void discard() override {
        if (m_open)
            m_device.call([](DeviceThread::Core& core) { core.stream.discard(); }, kCallGraceMs, "discard");
    }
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
