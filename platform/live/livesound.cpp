/*
 * Converts decoded sound to 16-bit stereo at 44100 Hz and writes it to a PCM device, from a queue
 * that one thread fills and another empties. Queue() adds a reference to a frame and wakes Loop(),
 * which asks RetakeTime() whether the frame is too late, waits on the clock and hands it to
 * Play(). Play() opens the device when there is none, converts, scales by the volume and writes.
 * Finish() joins the thread before it touches the speaker, the counters and the converter, which
 * have no lock.
 */
#include "livesound.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <utility>

#include "log.h"
#include "steadyclock.h"
#include "threadstart.h"

namespace {
const int kPcmRate = 44100;
const int kPcmChannels = 2;
const int kWriteWaitMs = 100;
// Sound is handed to the device this far ahead of its time, so the device never runs dry; further for a
// device that moves whole long periods at a time (PipeWire's own plugin): two of its periods, within its
// buffer.
const double kSoundLeadSeconds = 0.15;
const int kLeadPeriods = 2;
const char* const kDryHead = "live player: the sound device ran dry ";
// Decoded sound waiting for the device, at most (about 0.7 s of AAC).
const size_t kSoundQueueFrames = 32;
// Live, sound is held at most this long: beyond it the clock moves earlier instead, so the extra delay of
// the first frames (a join, a stall) does not stay in every later one.
const double kLiveSoundMaxHoldSeconds = 0.1;
// A lost speaker is opened again this often.
const int kSpeakerRetryMs = 3000;
}  // namespace

// The clock reads m_options, not the moved-from parameter; this works because m_options is
// declared before m_clock.
LiveSound::LiveSound(Options options, const std::atomic<bool>& stop, const std::atomic<int>& volume)
    : m_options(std::move(options)),
      m_stop(stop),
      m_volume(volume),
      m_lead(kSoundLeadSeconds),
      m_clock(m_options.live, kLiveSoundMaxHoldSeconds) {}

LiveSound::~LiveSound() { Finish(); }

void LiveSound::Queue(const AVFrame* decoded, double at) {
    if (m_finished) return;
    // A new reference, usually to the same samples, so the caller may reuse its own frame. It is
    // freed exactly once: when left out, after Loop() is done with it, or in Finish().
    AVFrame* copy = av_frame_clone(decoded);
    if (!copy) return;
    if (!m_thread.joinable()) m_thread = StartThread([this] { Loop(); });
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The wait goes in steps of 50 ms because a change of m_stop need not signal m_changed.
        // After a stop the queue may still be full, and the loop below makes the room.
        while (!m_options.live && !m_stop && m_queue.size() >= kSoundQueueFrames)
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        long long left = 0;
        while (m_queue.size() >= kSoundQueueFrames) {
            av_frame_free(&m_queue.front().frame);
            m_queue.pop_front();
            ++left;
        }
        LeaveOut(left);
        m_queue.push_back({copy, at, SteadyMs()});
    }
    m_changed.notify_all();
}

void LiveSound::Finish() {
    if (m_finished) return;
    m_finished = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;  // what is queued still plays, unless stopped
    }
    m_changed.notify_all();
    // Loop() returns once the queue is empty or at a stop, so without a stop this lasts as long as
    // the queued sound takes to play.
    if (m_thread.joinable()) m_thread.join();
    // Frames are left here only after a stop. The sound thread is gone, so no lock is needed.
    for (auto& item : m_queue) av_frame_free(&item.frame);
    m_queue.clear();
    // Played to its end: what the last writes found is said too.
    CountDry(true);
    // CountDry() has just moved its newest find into m_dryPending, where it would wait for a next
    // write that does not come.
    m_ranDry.Say(SteadyMs(), m_dryPending, kDryHead, " times");
    m_dropped.SayTotal("live player: ", " late sound frames left out");
    m_ranDry.SayTotal(kDryHead, " times");
    swr_free(&m_resampler);
    av_channel_layout_uninit(&m_layout);
    if (m_speaker) m_speaker->close();
    m_speaker.reset();
}

void LiveSound::LeaveOut(long long frames) {
    m_dropped.Say(SteadyMs(), frames, "live player: ", " late sound frames left out");
}

// A find is held back until the next write shows that the device plays on. If xruns() goes from 1
// to 3, 2 is kept pending; the next good write says it, while a failed one clears it together with
// anything newly found.
void LiveSound::CountDry(bool playsOn) {
    if (!m_speaker) return;
    const long long xruns = m_speaker->xruns();
    if (playsOn) m_ranDry.Say(SteadyMs(), m_dryPending, kDryHead, " times");
    m_dryPending = playsOn ? xruns - m_dryTold : 0;
    m_dryTold = xruns;
}

// Counts in frames, one sample for each channel, hence the offset of done * 2 samples. A write may
// take only part or nothing, and the loop then goes on from there. A stop returns true, so the
// caller does not take it for a lost device.
bool LiveSound::WriteAll(kvos::PcmPlayback& device, const int16_t* data, long frames) {
    for (long done = 0; done < frames && !m_stop;) {
        const long n = device.write(data + done * kPcmChannels, frames - done, kWriteWaitMs);
        if (n < 0) return false;
        done += n;
    }
    return true;
}

void LiveSound::LoseSpeaker() {
    m_speaker.reset();
    m_speakerLost = true;
    m_speakerRetryMs = SteadyMs() + kSpeakerRetryMs;
}

void LiveSound::OpenSpeaker() {
    // The retry time starts at 0, so the first frame tries at once. While the device is away,
    // Play() drops its frames.
    if (m_speaker || SteadyMs() < m_speakerRetryMs) return;
    auto opened = kvos::PcmFactory::instance()->createPlayback();
    if (!opened->open(m_options.speaker, kvos::PcmFormat())) {
        if (!m_speakerLost)
            LogWrite(LOG_ERROR, "live player: no sound: %s, trying again every %d s",
                     opened->lastError().c_str(), kSpeakerRetryMs / 1000);
        LoseSpeaker();
        return;
    }
    const kvos::PcmFormat granted = opened->format();
    const double rate = granted.rate ? granted.rate : kPcmRate;
    const double period = granted.periodFrames / rate;
    const double buffer = double(granted.periodFrames) * granted.periods / rate;
    // With periods of 8192 frames at 44100 Hz, two periods last 0.372 s and replace the 0.15 s.
    // With four periods of 1024 the buffer holds only 0.093 s, and the lead is cut to that.
    m_lead = std::max(kSoundLeadSeconds, kLeadPeriods * period);
    if (buffer > 0) m_lead = std::min(m_lead, buffer);
    LogWrite(
        LOG_NOTE,
        "live player: the sound device opened (%u Hz, periods of %u frames, a buffer of %u): sound goes to "
        "it %d ms ahead",
        granted.rate, granted.periodFrames, granted.periodFrames * granted.periods, int(m_lead * 1000));
    // The clock hands sound over its lead ahead of time, but a device starts playing with its first period,
    // at the first open as after a loss: without that lead in silence first, each frame plays as it comes,
    // the device runs dry at every delay and the sound is chopped.
    const std::vector<int16_t> silence(size_t(m_lead * kPcmRate) * kPcmChannels, 0);
    // A lead of 0.15 s makes 6615 frames, or 13230 samples. The device becomes m_speaker only
    // after taking them, so one that fails at once is not announced as back.
    if (!WriteAll(*opened, silence.data(), long(silence.size() / kPcmChannels))) {  // gone again
        LoseSpeaker();
        return;
    }
    if (m_speakerLost) LogWrite(LOG_NOTE, "live player: the sound device is back");
    m_speakerLost = false;
    m_speaker = std::move(opened);
    // These belonged to the device before; the new one's count is compared from zero.
    m_dryTold = 0;
    m_dryPending = 0;
}

void LiveSound::Play(AVFrame* decoded) {
    OpenSpeaker();
    if (!m_speaker) return;
    const bool usable = decoded->ch_layout.nb_channels > 0 && decoded->ch_layout.nb_channels <= 64 &&
                        decoded->sample_rate > 0 && decoded->format >= 0 && decoded->nb_samples > 0;
    if (!usable) {
        if (!m_toldBadSound)
            LogWrite(LOG_ERROR, "live player: a sound frame without a usable format, dropped");
        m_toldBadSound = true;
        return;
    }
    // The first frame counts as a change too, as m_rate is still 0; that is also why the note
    // below is skipped for it.
    const bool changed = m_rate != decoded->sample_rate || m_format != decoded->format ||
                         av_channel_layout_compare(&m_layout, &decoded->ch_layout) != 0;
    if (changed) {
        if (m_rate)
            LogWrite(LOG_NOTE, "live player: the sound changed to %d channels at %d Hz",
                     decoded->ch_layout.nb_channels, decoded->sample_rate);
        swr_free(&m_resampler);
        av_channel_layout_uninit(&m_layout);
        av_channel_layout_copy(&m_layout, &decoded->ch_layout);
        // Kept even if the setup below fails: the next frame of this format then counts as
        // unchanged and ends at the null converter, without another error line.
        m_rate = decoded->sample_rate;
        m_format = decoded->format;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, kPcmRate, &decoded->ch_layout,
                                AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr) < 0 ||
            swr_init(m_resampler) < 0) {
            swr_free(&m_resampler);
            // Sound in this format is dropped; a later change gets its own try.
            LogWrite(LOG_ERROR, "live player: cannot convert the stream's sound (%d channels at %d Hz)",
                     decoded->ch_layout.nb_channels, decoded->sample_rate);
        }
    }
    if (!m_resampler) return;
    // An upper bound that includes samples the converter still holds from earlier frames. 1024
    // samples at 48000 Hz become about 941 at 44100 Hz.
    const int room = swr_get_out_samples(m_resampler, decoded->nb_samples);
    if (room <= 0) return;
    m_pcm.resize(size_t(room) * kPcmChannels);
    uint8_t* out = reinterpret_cast<uint8_t*>(m_pcm.data());
    // extended_data also lists the planes of planar sound with more than eight channels, which do
    // not fit in data.
    const int frames = swr_convert(m_resampler, &out, room,
                                   const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
    if (frames <= 0) return;
    // Read once, so the whole frame gets one volume. At 50 a sample of -20000 becomes -10000, and
    // up to 100 the result fits 16 bits.
    const int volume = m_volume;
    for (size_t i = 0; i < size_t(frames) * kPcmChannels; ++i) m_pcm[i] = int16_t(m_pcm[i] * volume / 100);
    const bool written = WriteAll(*m_speaker, m_pcm.data(), frames);
    // Needs the speaker for its count, so it comes before LoseSpeaker() destroys it; the error
    // text below does as well.
    CountDry(written);
    if (!written) {
        LogWrite(LOG_ERROR, "live player: %s, trying again every %d s", m_speaker->lastError().c_str(),
                 kSpeakerRetryMs / 1000);
        LoseSpeaker();
    }
}

bool LiveSound::RetakeTime(const Queued& item) {
    if (!m_options.live || !m_options.paced || item.at < 0) return false;
    const long long now = SteadyMs();
    const double waited = (now - item.arrivedMs) / 1000.0;
    // Sound at 10 s with a lead of 0.15 s is due at the device at 9.85 s, and the clock is asked
    // about that time. The wait in the queue counts as well: a frame that sat there for 0.8 s is
    // at least 0.8 s late, even if the clock says less.
    const double late = std::max(m_clock.LateBy(item.at - m_lead), waited);
    if (!m_lateness.Retake(late, m_lead, now)) return false;
    m_clock.Restart();
    // Starts at one for the item itself, which Loop() frees unplayed.
    long long left = 1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const double newest = m_queue.empty() ? item.at : m_queue.back().at;
        // If the newest queued sound is at 12 s and the lead is 0.15 s, frames before 11.85 s go.
        while (!m_queue.empty() && m_queue.front().at < newest - m_lead) {
            av_frame_free(&m_queue.front().frame);
            m_queue.pop_front();
            ++left;
        }
        LeaveOut(left);
    }
    if (m_clockRestarts.Count(now))
        LogWrite(
            LOG_NOTE,
            "live player: the sound was %.1f s late, its clock takes the stream's time again (%lld times "
            "since last said)",
            late, m_clockRestarts.Said());
    return true;
}

void LiveSound::Loop() {
    for (;;) {
        Queued item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_stop && !m_ended && m_queue.empty())
                m_changed.wait_for(lock, std::chrono::milliseconds(50));
            // Without a stop the queue is empty here only once m_ended is set, so everything
            // queued is played first.
            if (m_stop || m_queue.empty()) return;
            item = m_queue.front();
            m_queue.pop_front();
        }
        // Wakes a reader that waits in Queue() for room.
        m_changed.notify_all();
        if (RetakeTime(item)) {
            av_frame_free(&item.frame);
            continue;
        }
        if (item.at >= 0 && m_options.paced) {
            // Sound at 0.05 s with a lead of 0.15 s would be due at -0.1 s, so it is held to 0.
            const double jump = m_clock.WaitFor(std::max(0.0, item.at - m_lead), m_stop);
            if (jump > 0 && m_clockRestarts.Count(SteadyMs()))
                LogWrite(
                    LOG_NOTE,
                    "live player: the sound's time stamps jumped %.1f s ahead, its clock starts again (%lld "
                    "times since last said)",
                    jump, m_clockRestarts.Said());
        }
        Play(item.frame);
        // Play() may have dropped the frame for want of a device, so the speaker is checked before
        // this is said.
        if (!m_firstSoundSaid && m_speaker) {
            m_firstSoundSaid = true;
            LogWrite(LOG_NOTE, "live player: the first sound played, at %.3f s of the stream", item.at);
        }
        av_frame_free(&item.frame);
    }
}
