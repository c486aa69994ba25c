#include "liveplayer.h"
#include "liveaverror.h"
#include "threadstart.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <utility>
#include <vector>

#include <QUrl>

#include "liverecords.h"
#include "livelatesound.h"
#include "livesaylimit.h"
#include "livetcp.h"
#include "log.h"
#include "liveview.h"
#include "pcmstream.h"

namespace {
using Clock = std::chrono::steady_clock;

const int kPcmRate = 44100;
const int kPcmChannels = 2;
const int kWriteWaitMs = 100;
// Sound is handed to the device this far ahead of its time, so the device never runs dry; further for a
// device that moves whole long periods at a time (PipeWire's own plugin): two of its periods, within its
// buffer.
const double kSoundLeadSeconds = 0.15;
const int kLeadPeriods = 2;
// Decoded sound waiting for the device, at most (about 0.7 s of AAC).
const size_t kSoundQueueFrames = 32;
// A picture further ahead than this restarts the clock (a jump in the stream's time stamps).
const double kMaxAheadSeconds = 1.0;
// Live, sound is held at most this long: beyond it the clock moves earlier instead, so the extra delay of
// the first frames (a join, a stall) does not stay in every later one. A live picture is not held at all:
// whatever it waited for would be added to every later one (about the first picture's extra delay), and
// the sound keeps its own clock.
const double kLiveSoundMaxHoldSeconds = 0.1;
const double kLivePictureMaxHoldSeconds = 0;
// A lost speaker is opened again this often.
const int kSpeakerRetryMs = 3000;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;

CodecPtr OpenDecoder(AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return nullptr;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Frame threads hold pictures back; slices do not.
    context->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
}

// Paces decoded media at its time stamps against a clock started at the first one.
class MediaClock {
public:
    // live: frames are held at most `maxHold` seconds.
    MediaClock(bool live, double maxHold) : m_live(live), m_maxHold(maxHold) {}
    // Waits until `seconds` (stream time) is due, or until `stop`. Returns how far ahead it jumped when
    // the clock started again for a jump, else 0.
    double WaitFor(double seconds, const std::atomic<bool>& stop) {
        const auto now = Clock::now();
        if (!m_started) {
            m_started = true;
            m_origin =
                now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
            return 0;
        }
        auto due =
            m_origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        if (due - now > std::chrono::duration<double>(kMaxAheadSeconds)) {
            m_origin =
                now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
            return std::chrono::duration<double>(due - now).count();
        }
        const auto hold =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_maxHold));
        if (m_live && due - now > hold) {
            m_origin -= due - now - hold;
            due = now + hold;
        }
        while (!stop && Clock::now() < due) {
            const auto step = std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(20));
            std::this_thread::sleep_for(step);
        }
        return 0;
    }
    // How late `seconds` (stream time) is now, in seconds; 0 before the clock started.
    double LateBy(double seconds) const {
        if (!m_started) return 0;
        const auto due =
            m_origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        return std::chrono::duration<double>(Clock::now() - due).count();
    }
    // The next time given starts the clock again.
    void Restart() { m_started = false; }

private:
    const bool m_live;
    const double m_maxHold;
    bool m_started = false;
    Clock::time_point m_origin;
};

double Seconds(const AVFrame* frame, const AVStream* stream) {
    const int64_t ts =
        frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (ts == AV_NOPTS_VALUE) return -1;
    return double(ts) * av_q2d(stream->time_base);
}
}  // namespace

LivePlayer::LivePlayer(Options options, std::shared_ptr<LivePlayerStats> stats, EndHandler onEnd)
    : m_options(std::move(options)), m_stats(std::move(stats)), m_onEnd(std::move(onEnd)) {
    if (!m_stats) m_stats = std::make_shared<LivePlayerStats>();
    m_view = m_options.view;
    m_viewChanged = m_options.view != 0;
    m_volume = std::clamp(m_options.volume, 0, 100);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

LivePlayer::~LivePlayer() {
    Stop();
    av_frame_free(&m_latest);
    if (m_wakeFd >= 0) close(m_wakeFd);
}

void LivePlayer::Start() {
    if (m_reader.joinable()) return;
    m_stop = false;
    m_reader = StartThread([this] { ReadLoop(); });
    m_viewer = StartThread([this] { ViewLoop(); });
}

void LivePlayer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    Wake();
    if (m_reader.joinable()) m_reader.join();
    if (m_viewer.joinable()) m_viewer.join();
}

void LivePlayer::SetView(unsigned long window) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_view = window;
        m_viewChanged = true;
    }
    Wake();
}

void LivePlayer::SetVolume(int volume) { m_volume = std::clamp(volume, 0, 100); }

int LivePlayer::Interrupt(void* self) {
    auto* player = static_cast<LivePlayer*>(self);
    return player->m_stop || NowMs() > player->m_deadlineMs ? 1 : 0;
}

void LivePlayer::End(int code) {
    if (m_stop) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    Wake();
    if (m_onEnd) m_onEnd(code);
}

void LivePlayer::ReadLoop() {
    m_deadlineMs = NowMs() + m_options.openTimeoutMs;
    // libavformat's open returns with the stream's first packets, which a publisher that sends nothing yet
    // never gives: whether the media server can be reached at all is known first, from a connection of
    // its own. A node that cannot be reached is the network's failure.
    const bool rtmp = m_options.url.rfind("rtmp://", 0) == 0;
    if (rtmp) {
        const QUrl server(QString::fromStdString(m_options.url));
        std::string error;
        const int fd =
            ConnectTcp(server.host().toStdString(), server.port(1935),
                       int(std::max(0LL, m_deadlineMs - NowMs())), &error, [this] { return m_stop.load(); });
        if (fd < 0) {
            if (!m_stop)
                LogWrite(LOG_ERROR, "live player: the media server cannot be reached: %s", error.c_str());
            return End(kLiveErrNetwork);
        }
        ::close(fd);
        if (m_options.onReached) m_options.onReached();
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return End(kLiveErrStreamNotFound);
    raw->interrupt_callback.callback = &LivePlayer::Interrupt;
    raw->interrupt_callback.opaque = this;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "fflags", "nobuffer", 0);
    const AVInputFormat* container = nullptr;
    if (rtmp) {
        av_dict_set(&options, "rtmp_live", "live", 0);
        // RTMP sends each command in several small writes: with Nagle's algorithm each waits for the
        // server's delayed acknowledgement, some 40 ms for every step of connect, createStream and play.
        av_dict_set(&options, "tcp_nodelay", "1", 0);
        // RTMP carries FLV: nothing to probe.
        container = av_find_input_format("flv");
    }
    LogWrite(LOG_NOTE, "live player: opening the stream");
    int rc = avformat_open_input(&raw, m_options.url.c_str(), container, &options);
    av_dict_free(&options);
    if (rc < 0) {
        if (!m_stop) LogWrite(LOG_ERROR, "live player: cannot open the stream: %s", AvError(rc).c_str());
        return End(kLiveErrStreamNotFound);
    }
    if (!rtmp && m_options.onReached) m_options.onReached();
    LogWrite(LOG_NOTE, "live player: the stream opened");
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    format->flags |= AVFMT_FLAG_NOBUFFER;
    // No stream probe: the media server sends the cached AVC and AAC sequence headers ahead of the first
    // packets, and each decoder opens from its header when its stream's first packet comes (below).
    // Streams a container announces in its header open at once.
    int videoIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int audioIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    CodecPtr video = videoIndex >= 0 ? OpenDecoder(format->streams[videoIndex]) : nullptr;
    CodecPtr audio = audioIndex >= 0 ? OpenDecoder(format->streams[audioIndex]) : nullptr;

    // A speaker that cannot open, or goes (a sound server restarting, a headset plugged in), is opened again
    // every few seconds, on the sound thread; sound due meanwhile is left out. Said once per loss and once
    // when it is back.
    std::unique_ptr<kvos::PcmPlayback> speaker;
    bool speakerLost = false;
    long long speakerRetryMs = 0;
    // How far ahead of its time sound goes to the device; set for each device by its period and buffer.
    double lead = kSoundLeadSeconds;
    // Times the device ran dry, sound chopped with no error (a loaded machine's stall); said at most once a
    // minute and in all at the end. Those found by a write are said once the device plays on after it: the
    // device found empty as it goes is its server going, told as the loss. Sound thread, or after it.
    LiveSayLimit ranDry;
    const char* const dryHead = "live player: the sound device ran dry ";
    long long dryTold = 0;     // of the open speaker's count
    long long dryPending = 0;  // found by the last write
    auto countDry = [&](bool playsOn) {
        if (!speaker) return;
        const long long xruns = speaker->xruns();
        if (playsOn) ranDry.Say(NowMs(), dryPending, dryHead, " times");
        dryPending = playsOn ? xruns - dryTold : 0;
        dryTold = xruns;
    };
    // False when the device failed partway (its lastError() says why); a stop ends it early.
    auto writeAll = [this](kvos::PcmPlayback& device, const int16_t* data, long frames) {
        for (long done = 0; done < frames && !m_stop;) {
            const long n = device.write(data + done * kPcmChannels, frames - done, kWriteWaitMs);
            if (n < 0) return false;
            done += n;
        }
        return true;
    };
    auto openSpeaker = [&] {
        if (speaker || NowMs() < speakerRetryMs) return;
        auto opened = kvos::PcmFactory::instance()->createPlayback();
        if (!opened->open(m_options.speaker, kvos::PcmFormat())) {
            if (!speakerLost)
                LogWrite(LOG_ERROR, "live player: no sound: %s, trying again every %d s",
                         opened->lastError().c_str(), kSpeakerRetryMs / 1000);
            speakerLost = true;
            speakerRetryMs = NowMs() + kSpeakerRetryMs;
            return;
        }
        const kvos::PcmFormat granted = opened->format();
        const double rate = granted.rate ? granted.rate : kPcmRate;
        const double period = granted.periodFrames / rate;
        const double buffer = double(granted.periodFrames) * granted.periods / rate;
        lead = std::max(kSoundLeadSeconds, kLeadPeriods * period);
        if (buffer > 0) lead = std::min(lead, buffer);
        LogWrite(LOG_NOTE,
                 "live player: the sound device opened (%u Hz, periods of %u frames, a buffer of %u): sound "
                 "goes to it %d ms ahead",
                 granted.rate, granted.periodFrames, granted.periodFrames * granted.periods,
                 int(lead * 1000));
        // The clock hands sound over its lead ahead of time, but a device starts playing with its first
        // period, at the first open as after a loss: without that lead in silence first, each frame plays
        // as it comes, the device runs dry at every delay and the sound is chopped.
        const std::vector<int16_t> silence(size_t(lead * kPcmRate) * kPcmChannels, 0);
        if (!writeAll(*opened, silence.data(), long(silence.size() / kPcmChannels))) {  // gone again
            speakerLost = true;
            speakerRetryMs = NowMs() + kSpeakerRetryMs;
            return;
        }
        if (speakerLost) LogWrite(LOG_NOTE, "live player: the sound device is back");
        speakerLost = false;
        speaker = std::move(opened);
        dryTold = 0;
        dryPending = 0;
    };

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<SwrContext, SwrFree> resampler;
    std::vector<int16_t> pcm;
    // Pictures and sound each keep their own clock from their first frame: the publisher stamps each from
    // its own capture clock, and one shared clock would hold every picture back by however far the sound's
    // stamps trail (a second and more, seen with a paced microphone).
    const bool live = m_options.url.rfind("rtmp://", 0) == 0;
    MediaClock pictureClock(live, kLivePictureMaxHoldSeconds), soundClock(live, kLiveSoundMaxHoldSeconds);
    bool firstPictureLogged = false;

    // The resampler is built for the input it was made for: a stream may change its layout, rate or sample
    // format at any frame (a new sequence header), and the old one would read planes that are not there.
    AVChannelLayout soundLayout{};
    int soundRate = 0, soundFormat = -1;
    bool toldBadSound = false;
    auto playSound = [&](AVFrame* decoded) {
        openSpeaker();
        if (!speaker) return;
        const bool usable = decoded->ch_layout.nb_channels > 0 && decoded->ch_layout.nb_channels <= 64 &&
                            decoded->sample_rate > 0 && decoded->format >= 0 && decoded->nb_samples > 0;
        if (!usable) {
            if (!toldBadSound)
                LogWrite(LOG_ERROR, "live player: a sound frame without a usable format, dropped");
            toldBadSound = true;
            return;
        }
        const bool changed = soundRate != decoded->sample_rate || soundFormat != decoded->format ||
                             av_channel_layout_compare(&soundLayout, &decoded->ch_layout) != 0;
        if (changed) {
            if (soundRate)
                LogWrite(LOG_NOTE, "live player: the sound changed to %d channels at %d Hz",
                         decoded->ch_layout.nb_channels, decoded->sample_rate);
            resampler.reset();
            av_channel_layout_uninit(&soundLayout);
            av_channel_layout_copy(&soundLayout, &decoded->ch_layout);
            soundRate = decoded->sample_rate;
            soundFormat = decoded->format;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            SwrContext* swr = nullptr;
            if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kPcmRate, &decoded->ch_layout,
                                    AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0) {
                swr_free(&swr);
                // Sound in this format is dropped; a later change gets its own try.
                LogWrite(LOG_ERROR, "live player: cannot convert the stream's sound (%d channels at %d Hz)",
                         decoded->ch_layout.nb_channels, decoded->sample_rate);
            }
            resampler.reset(swr);
        }
        if (!resampler) return;
        const int room = swr_get_out_samples(resampler.get(), decoded->nb_samples);
        if (room <= 0) return;
        pcm.resize(size_t(room) * kPcmChannels);
        uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data());
        const int frames =
            swr_convert(resampler.get(), &out, room, const_cast<const uint8_t**>(decoded->extended_data),
                        decoded->nb_samples);
        if (frames <= 0) return;
        const int volume = m_volume;
        for (size_t i = 0; i < size_t(frames) * kPcmChannels; ++i) pcm[i] = int16_t(pcm[i] * volume / 100);
        const bool written = writeAll(*speaker, pcm.data(), frames);
        countDry(written);
        if (!written) {
            LogWrite(LOG_ERROR, "live player: %s, trying again every %d s", speaker->lastError().c_str(),
                     kSpeakerRetryMs / 1000);
            speaker.reset();
            speakerLost = true;
            speakerRetryMs = NowMs() + kSpeakerRetryMs;
        }
    };

    // Sound plays on a thread of its own: its clock's waits and a full device hold back only the sound,
    // never the pictures read behind it. Live, a full queue gives up its oldest sound (late by then); from
    // a file the reader waits for room instead.
    struct QueuedSound {
        AVFrame* frame;
        double at;            // stream time, -1 for none
        long long arrivedMs;  // when it was decoded
    };
    std::mutex soundMutex;
    std::condition_variable soundChanged;
    std::deque<QueuedSound> soundQueue;
    bool soundEnded = false;
    // Late sound left out, said at most once a minute (under soundMutex).
    LiveSayLimit soundDropped;
    auto leaveOut = [&](long long frames) {
        soundDropped.Say(NowMs(), frames, "live player: ", " late sound frames left out");
    };
    // Sound thread only.
    LiveSayLimit clockRestarts;
    LiveLateSound lateness;
    bool firstSoundSaid = false;
    std::thread soundThread;
    // True when live sound has been late for long enough that the clock takes the stream's time again:
    // `item` and the sound queued behind it further back than the lead are left out, so the sound is
    // live again within a second.
    auto retakeTime = [&](const QueuedSound& item) {
        if (!live || !m_options.paced || item.at < 0) return false;
        const long long now = NowMs();
        const double waited = (now - item.arrivedMs) / 1000.0;
        const double late = std::max(soundClock.LateBy(item.at - lead), waited);
        if (!lateness.Retake(late, lead, now)) return false;
        soundClock.Restart();
        long long left = 1;
        {
            std::lock_guard<std::mutex> lock(soundMutex);
            const double newest = soundQueue.empty() ? item.at : soundQueue.back().at;
            while (!soundQueue.empty() && soundQueue.front().at < newest - lead) {
                av_frame_free(&soundQueue.front().frame);
                soundQueue.pop_front();
                ++left;
            }
            leaveOut(left);
        }
        if (clockRestarts.Count(now))
            LogWrite(LOG_NOTE,
                     "live player: the sound was %.1f s late, its clock takes the stream's time again (%lld "
                     "times since last said)",
                     late, clockRestarts.Said());
        return true;
    };
    auto soundLoop = [&] {
        for (;;) {
            QueuedSound item;
            {
                std::unique_lock<std::mutex> lock(soundMutex);
                while (!m_stop && !soundEnded && soundQueue.empty())
                    soundChanged.wait_for(lock, std::chrono::milliseconds(50));
                if (m_stop || soundQueue.empty()) return;
                item = soundQueue.front();
                soundQueue.pop_front();
            }
            soundChanged.notify_all();
            if (retakeTime(item)) {
                av_frame_free(&item.frame);
                continue;
            }
            if (item.at >= 0 && m_options.paced) {
                const double jump = soundClock.WaitFor(std::max(0.0, item.at - lead), m_stop);
                if (jump > 0 && clockRestarts.Count(NowMs()))
                    LogWrite(
                        LOG_NOTE,
                        "live player: the sound's time stamps jumped %.1f s ahead, its clock starts again "
                        "(%lld times since last said)",
                        jump, clockRestarts.Said());
            }
            playSound(item.frame);
            if (!firstSoundSaid && speaker) {
                firstSoundSaid = true;
                LogWrite(LOG_NOTE, "live player: the first sound played, at %.3f s of the stream", item.at);
            }
            av_frame_free(&item.frame);
        }
    };
    auto queueSound = [&](const AVFrame* decoded, double at) {
        AVFrame* copy = av_frame_clone(decoded);
        if (!copy) return;
        if (!soundThread.joinable()) soundThread = StartThread(soundLoop);
        {
            std::unique_lock<std::mutex> lock(soundMutex);
            while (!live && !m_stop && soundQueue.size() >= kSoundQueueFrames)
                soundChanged.wait_for(lock, std::chrono::milliseconds(50));
            long long left = 0;
            while (soundQueue.size() >= kSoundQueueFrames) {
                av_frame_free(&soundQueue.front().frame);
                soundQueue.pop_front();
                ++left;
            }
            leaveOut(left);
            soundQueue.push_back({copy, at, NowMs()});
        }
        soundChanged.notify_all();
    };

    auto drain = [&](AVCodecContext* decoder, AVStream* stream) {
        while (!m_stop && avcodec_receive_frame(decoder, frame.get()) == 0) {
            const double at = Seconds(frame.get(), stream);
            if (decoder == video.get()) {
                if (at >= 0 && m_options.paced) pictureClock.WaitFor(at, m_stop);
                if (!firstPictureLogged) {
                    firstPictureLogged = true;
                    LogWrite(LOG_NOTE, "live player: first picture decoded (%dx%d)", frame->width,
                             frame->height);
                }
                AVFrame* picture = av_frame_clone(frame.get());
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    std::swap(m_latest, picture);
                }
                av_frame_free(&picture);
                Wake();
            } else {
                queueSound(frame.get(), at);
            }
            av_frame_unref(frame.get());
        }
    };

    while (!m_stop) {
        m_deadlineMs = NowMs() + m_options.stallMs;
        rc = av_read_frame(format.get(), packet.get());
        if (rc < 0) {
            if (rc == AVERROR_EOF)
                LogWrite(LOG_NOTE, "live player: the stream ended");
            else if (!m_stop)
                LogWrite(LOG_ERROR, "live player: the stream stopped: %s", AvError(rc).c_str());
            break;
        }
        // A live relay announces no streams: the camera's may turn up after the probe, with its first packet.
        if (packet->stream_index >= 0 && unsigned(packet->stream_index) < format->nb_streams) {
            AVStream* stream = format->streams[packet->stream_index];
            if (!video && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                video = OpenDecoder(stream);
                if (video) videoIndex = packet->stream_index;
            } else if (!audio && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                audio = OpenDecoder(stream);
                if (audio) audioIndex = packet->stream_index;
            }
        }
        AVCodecContext* decoder = packet->stream_index == videoIndex   ? video.get()
                                  : packet->stream_index == audioIndex ? audio.get()
                                                                       : nullptr;
        if (decoder && avcodec_send_packet(decoder, packet.get()) >= 0)
            drain(decoder, format->streams[packet->stream_index]);
        av_packet_unref(packet.get());
    }
    {
        std::lock_guard<std::mutex> lock(soundMutex);
        soundEnded = true;  // what is queued still plays, unless stopped
    }
    soundChanged.notify_all();
    if (soundThread.joinable()) soundThread.join();
    for (auto& item : soundQueue) av_frame_free(&item.frame);
    // Played to its end: what the last writes found is said too.
    countDry(true);
    ranDry.Say(NowMs(), dryPending, dryHead, " times");
    soundDropped.SayTotal("live player: ", " late sound frames left out");
    ranDry.SayTotal(dryHead, " times");
    av_channel_layout_uninit(&soundLayout);
    if (speaker) speaker->close();
    if (!video && !audio && !m_stop)
        LogWrite(LOG_ERROR, "live player: the stream had no picture or sound we can decode");
    End(kLiveErrNetwork);
}

void LivePlayer::Wake() {
    const uint64_t one = 1;
    if (m_wakeFd >= 0) (void)!write(m_wakeFd, &one, sizeof one);
}

void LivePlayer::ViewLoop() {
    LiveView view;
    bool opened = false, warned = false;
    int shownWidth = 0, shownHeight = 0;
    bool shownOnce = false;
    for (;;) {
        AVFrame* picture = nullptr;
        unsigned long window = 0;
        bool windowChanged;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop) break;
            std::swap(picture, m_latest);
            windowChanged = m_viewChanged;
            m_viewChanged = false;
            window = m_view;
        }
        std::unique_ptr<AVFrame, FrameFree> owned(picture);
        if ((picture || windowChanged) && window && !opened) {
            opened = view.Open();
            if (!opened && !warned) LogWrite(LOG_ERROR, "live player: no X display, pictures are not shown");
            warned = true;
            windowChanged = true;
        }
        if (opened) {
            if (windowChanged) view.SetWindow(window);
            view.HandleEvents();
            if (picture && window && view.Show(picture)) {
                if ((picture->width != shownWidth || picture->height != shownHeight) && m_options.onSize)
                    m_options.onSize(picture->width, picture->height);
                shownWidth = picture->width;
                shownHeight = picture->height;
                if (!shownOnce) LogWrite(LOG_NOTE, "live player: first picture shown");
                shownOnce = true;
                ++m_stats->framesShown;
                m_stats->lastWidth = picture->width;
                m_stats->lastHeight = picture->height;
            }
        }
        // Sleeps until a picture, a new window, a stop or an event of the window (resize, expose).
        pollfd waits[2] = {{m_wakeFd, POLLIN, 0}, {view.Fd(), POLLIN, 0}};
        const nfds_t count = opened ? 2 : 1;
        if (opened) view.HandleEvents();  // what Xlib read already is not on the socket any more
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop) break;
            if (m_latest || m_viewChanged) continue;
        }
        if (poll(waits, count, -1) > 0 && (waits[0].revents & POLLIN)) {
            uint64_t ignored;
            (void)!read(m_wakeFd, &ignored, sizeof ignored);
        }
    }
}
