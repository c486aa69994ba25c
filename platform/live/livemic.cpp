#include "livemic.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "capturesource.h"
#include "log.h"
#include "threadstart.h"

namespace {
std::string Name(const std::string& device) { return device.empty() ? std::string("default") : device; }
}  // namespace

struct LiveMic::Opening {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool opened = false;
    std::string device;
    std::unique_ptr<kvos::PcmCapture> capture;
};

struct LiveMic::Checking {
    std::mutex lock;
    bool done = false;
    kvos::CaptureSource answer;
};

LiveMic::LiveMic(bool soundOnly, Handlers handlers, std::function<long long()> nowMs, Timing timing)
    : m_soundOnly(soundOnly), m_handlers(std::move(handlers)), m_now(std::move(nowMs)), m_timing(timing) {}

LiveMic::~LiveMic() {
    Close();
    m_overruns.SayTotal("live sdk: sound lost before it was sent: the microphone overran ", " times");
}

void LiveMic::Close() {
    m_opening.reset();
    m_checking.reset();
    if (!m_capture) return;
    CountOverruns();
    m_capture->close();
    m_capture.reset();
}

void LiveMic::CountOverruns(bool said) {
    const long long xruns = m_capture->xruns();
    if (said)
        m_overruns.Say(m_now(), xruns - m_overrunsTold,
                       "live sdk: sound lost before it was sent: the microphone \"" + Name(m_openedDevice) +
                           "\" overran ",
                       " times");
    m_overrunsTold = xruns;
}

long long LiveMic::NextMs() const {
    return m_granted.rate ? m_anchorMs + m_frames * 1000LL / m_granted.rate : m_anchorMs;
}

void LiveMic::Anchor(long long ms) {
    m_anchorMs = ms;
    m_frames = 0;
    m_clockSet = true;
}

void LiveMic::Push(const int16_t* samples, long frames, long long captureMs) {
    if (m_handlers.sound) m_handlers.sound(samples, frames, m_granted.rate, m_granted.channels, captureMs);
}

void LiveMic::FillSilence() {
    if (!m_clockSet || m_granted.rate == 0 || m_granted.channels == 0 || m_buffer.empty()) return;
    const long period = long(m_buffer.size() / m_granted.channels);
    std::fill(m_buffer.begin(), m_buffer.end(), int16_t(0));
    const long long due = (m_now() - m_anchorMs) * m_granted.rate / 1000;
    while (m_frames + period <= due) {
        Push(m_buffer.data(), period, NextMs());
        m_frames += period;
    }
}

int LiveMic::Turn(bool want, const std::string& device) {
    if (m_capture && (!want || device != m_openedDevice)) Close();
    // Switched off or to another device, a lost microphone is no longer waited for, nor its open.
    if (m_lostAtMs >= 0 && (!want || device != m_lostDevice)) m_lostAtMs = -1;
    if (m_opening && (!want || device != m_opening->device)) m_opening.reset();
    if (!want) {
        m_away = m_hadMicrophone = false;
        return m_timing.readTimeoutMs;
    }
    if (m_capture) CheckSource();
    if (m_capture) return Read();
    if (m_lostAtMs >= 0) FillSilence();
    if (!m_opening) {
        const long long now = m_now();
        if (now < m_retryAtMs) return int(std::min<long long>(m_timing.readTimeoutMs, m_retryAtMs - now));
        StartOpen(device);
    }
    // An open ends within a read's wait, unless its server holds it: then the next turn looks again, the
    // silence going on meanwhile (above).
    if (!OpenEnded(m_timing.readTimeoutMs)) {
        const long long heldMs = m_now() - m_openingSinceMs;
        if (!m_heldSaid && heldMs >= m_timing.heldOpenMs) {
            m_heldSaid = true;
            LogWrite(LOG_NOTE,
                     "live sdk: the sound server holds the open of the microphone \"%s\" (%lld ms so far)%s",
                     Name(device).c_str(), heldMs, m_lostAtMs >= 0 ? ", silence is sent meanwhile" : "");
        }
        return 0;
    }
    if (!Open()) return 0;
    return Read();
}

void LiveMic::StartOpen(const std::string& device) {
    auto opening = std::make_shared<Opening>();
    opening->device = device;
    opening->capture = kvos::PcmFactory::instance()->createCapture();
    m_opening = opening;
    m_openingSinceMs = m_now();
    m_heldSaid = false;
    if (!opening->capture) {
        opening->done = true;
        return;
    }
    StartThread([opening] {
        const bool opened = opening->capture->open(opening->device, kvos::PcmFormat());
        std::lock_guard<std::mutex> lock(opening->lock);
        opening->opened = opened;
        opening->done = true;
        opening->ended.notify_all();
    }).detach();
}

bool LiveMic::OpenEnded(int waitMs) {
    std::unique_lock<std::mutex> lock(m_opening->lock);
    return m_opening->ended.wait_for(lock, std::chrono::milliseconds(waitMs),
                                     [this] { return m_opening->done; });
}

bool LiveMic::Open() {
    // Ended: its thread no longer touches the capture.
    const std::shared_ptr<Opening> opening = std::move(m_opening);
    const std::string device = opening->device;
    std::unique_ptr<kvos::PcmCapture> capture = std::move(opening->capture);
    if (!capture || !opening->opened) {
        const std::string error = capture ? capture->lastError() : "no sound capture here";
        m_retryAtMs = m_now() + m_timing.retryMs;
        if (m_lostAtMs >= 0) {
            // Said when it went. Without anything else in the stream, one that stays away fails the
            // publish, so the application can say so.
            if (m_soundOnly && !m_failureReported && m_now() - m_lostAtMs >= m_timing.lostForGoodMs) {
                m_failureReported = true;
                if (m_handlers.failed) m_handlers.failed("the microphone is gone: " + error);
            }
            return false;
        }
        // Said once per device, not at every retry.
        if (!m_failedSaid || m_failedDevice != device)
            LogWrite(LOG_ERROR, "live sdk: cannot open the microphone \"%s\": %s%s", Name(device).c_str(),
                     error.c_str(), m_soundOnly ? "" : ", pictures are sent without sound");
        m_failedSaid = true;
        m_failedDevice = device;
        if (m_soundOnly && !m_failureReported) {
            m_failureReported = true;
            if (m_handlers.failed) m_handlers.failed("cannot open the microphone: " + error);
        }
        return false;
    }
    // The open may have taken a while: the silence for it first, in the format it was filled in so far.
    if (m_lostAtMs >= 0) FillSilence();
    const kvos::PcmFormat granted = capture->format();
    const long long now = m_now();
    const std::string held =
        m_heldSaid ? ", its open held " + std::to_string(now - m_openingSinceMs) + " ms by the server" : "";
    // Opened again while it records no microphone: said when it does.
    if (!m_away)
        LogWrite(LOG_NOTE, "live sdk: the microphone \"%s\" %s (%u Hz, %u channels, %u-frame periods%s)",
                 Name(device).c_str(), m_lostAtMs >= 0 ? "is back" : "opened", granted.rate, granted.channels,
                 granted.periodFrames, held.c_str());
    // The clock goes on where the sound so far ended, or at now when that is far behind (or never set).
    const long long next = NextMs();
    Anchor(m_clockSet && now - next <= m_timing.behindMs && next <= now + m_timing.aheadMs ? next : now);
    m_capture = std::move(capture);
    m_overrunsTold = 0;
    m_lostAtMs = -1;
    m_openedDevice = device;
    m_failedSaid = false;
    m_quiet = false;
    m_checkAtMs = now;
    m_granted = granted;
    m_buffer.assign(size_t(std::max(1u, m_granted.periodFrames)) * std::max(1u, m_granted.channels), 0);
    if (m_handlers.opened) m_handlers.opened();
    return true;
}

int LiveMic::Read() {
    if (m_granted.rate == 0 || m_granted.channels == 0) return m_timing.readTimeoutMs;
    const long long readFromMs = m_now();
    const long frames =
        m_capture->read(m_buffer.data(), long(m_buffer.size() / m_granted.channels), m_timing.readTimeoutMs);
    const long long now = m_now();
    // Overruns are said once the device gives sound after them: one that comes as it goes is its server
    // going (a capture's buffer left unread), part of the loss said below.
    if (frames != 0) CountOverruns(frames > 0);
    if (frames < 0) {
        LogWrite(LOG_ERROR, "live sdk: the microphone \"%s\" is gone (%s), trying again every %d s",
                 Name(m_openedDevice).c_str(), m_capture->lastError().c_str(), m_timing.retryMs / 1000);
        m_capture.reset();
        m_lostAtMs = now;
        m_lostDevice = m_openedDevice;
        m_retryAtMs = now + m_timing.retryMs;
        return 0;
    }
    if (frames == 0) {
        // An open device that gives nothing for long (a read stuck in a server that died, until it is
        // given up; one just opened that has not started) would leave the stream without sound and then
        // send it all at once: silence instead, in real time until its sound comes.
        if (m_quiet || now - NextMs() > m_timing.behindMs) {
            if (!m_quiet)
                LogWrite(LOG_NOTE,
                         "live sdk: the microphone \"%s\" gives no sound, silence is sent meanwhile",
                         Name(m_openedDevice).c_str());
            m_quiet = true;
            FillSilence();
        }
        return 0;
    }
    m_quiet = false;
    if (m_away) std::fill(m_buffer.begin(), m_buffer.begin() + frames * m_granted.channels, int16_t(0));
    // Sound is stamped by its sample count. A device that hands it out at once and ahead of real time (a
    // file without a clock) is held back to real time. One that waited for its sound has a clock of its
    // own and is never held back (its drift would overrun it); far behind, its count starts anew.
    long long captureMs = NextMs();
    m_frames += frames;
    const long long dueMs = NextMs();
    const bool clocked = (now - readFromMs) * 2 * m_granted.rate >= frames * 1000LL;
    int wait = 0;
    if (dueMs > now + m_timing.aheadMs && !clocked) {
        wait = int(dueMs - now - m_timing.aheadMs);
    } else if (now - dueMs > m_timing.behindMs) {
        // A device that keeps falling behind would say so at every start: once a minute at most.
        if (m_restarts.Count(now))
            LogWrite(LOG_NOTE,
                     "live sdk: the microphone's sound is %lld ms behind real time, its clock starts again "
                     "(%lld times since last said)",
                     now - dueMs, m_restarts.Said());
        captureMs = now - frames * 1000LL / m_granted.rate;
        Anchor(now);
    }
    Push(m_buffer.data(), frames, captureMs);
    return wait;
}

void LiveMic::CheckSource() {
    const long long now = m_now();
    if (m_checking) {
        kvos::CaptureSource answer;
        {
            std::lock_guard<std::mutex> lock(m_checking->lock);
            if (!m_checking->done) return;
            answer = m_checking->answer;
        }
        m_checking.reset();
        if (answer.kind != kvos::CaptureSource::Unknown) {
            const bool microphone = answer.kind == kvos::CaptureSource::Microphone;
            m_hadMicrophone = m_hadMicrophone || microphone;
            if (microphone && m_away) {
                m_away = false;
                LogWrite(LOG_NOTE, "live sdk: the microphone \"%s\" records a microphone again (\"%s\")",
                         Name(m_openedDevice).c_str(), answer.name.c_str());
                if (m_handlers.microphoneGone) m_handlers.microphoneGone(false, answer.name);
            } else if (!microphone && m_hadMicrophone) {
                if (!m_away) {
                    m_away = true;
                    m_reopenAtMs = now + m_timing.retryMs;
                    LogWrite(
                        LOG_ERROR,
                        "live sdk: the microphone \"%s\" is gone: the sound server moved its recording to "
                        "\"%s\", which is no microphone; silence is sent, and the device opened again every "
                        "%d s",
                        Name(m_openedDevice).c_str(), answer.name.c_str(), m_timing.retryMs / 1000);
                    if (m_handlers.microphoneGone) m_handlers.microphoneGone(true, answer.name);
                } else if (now >= m_reopenAtMs) {
                    // Opened again, the capture records the server's microphone of now, if it has one.
                    m_reopenAtMs = now + m_timing.retryMs;
                    Close();
                    return;
                }
            }
        }
    }
    if (now < m_checkAtMs) return;
    m_checkAtMs = now + m_timing.checkMs;
    auto checking = std::make_shared<Checking>();
    m_checking = checking;
    const int boundMs = m_timing.checkMs;
    StartThread([checking, boundMs] {
        kvos::CaptureSource answer = kvos::OwnCaptureSource(boundMs);
        std::lock_guard<std::mutex> lock(checking->lock);
        checking->answer = std::move(answer);
        checking->done = true;
    }).detach();
}
