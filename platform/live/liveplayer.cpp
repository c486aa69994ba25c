#include "liveplayer.h"
#include "liveaverror.h"
#include "threadstart.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include <QUrl>

#include "liverecords.h"
#include "livemediaclock.h"
#include "livesound.h"
#include "livetcp.h"
#include "log.h"
#include "liveview.h"
#include "steadyclock.h"

namespace {
// A live picture is not held at all: whatever it waited for would be added to every later one (about the
// first picture's extra delay), and the sound keeps its own clock.
const double kLivePictureMaxHoldSeconds = 0;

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
    return player->m_stop || SteadyMs() > player->m_deadlineMs ? 1 : 0;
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
    m_deadlineMs = SteadyMs() + m_options.openTimeoutMs;
    // libavformat's open returns with the stream's first packets, which a publisher that sends nothing yet
    // never gives: whether the media server can be reached at all is known first, from a connection of
    // its own. A node that cannot be reached is the network's failure.
    const bool rtmp = m_options.url.rfind("rtmp://", 0) == 0;
    if (rtmp) {
        const QUrl server(QString::fromStdString(m_options.url));
        std::string error;
        const int fd = ConnectTcp(server.host().toStdString(), server.port(1935),
                                  int(std::max(0LL, m_deadlineMs - SteadyMs())), &error,
                                  [this] { return m_stop.load(); });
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

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    // Pictures and sound each keep their own clock from their first frame: the publisher stamps each from
    // its own capture clock, and one shared clock would hold every picture back by however far the sound's
    // stamps trail (a second and more, seen with a paced microphone).
    LiveMediaClock pictureClock(rtmp, kLivePictureMaxHoldSeconds);
    LiveSound sound({m_options.speaker, rtmp, m_options.paced}, m_stop, m_volume);
    bool firstPictureLogged = false;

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
                sound.Queue(frame.get(), at);
            }
            av_frame_unref(frame.get());
        }
    };

    while (!m_stop) {
        m_deadlineMs = SteadyMs() + m_options.stallMs;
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
    sound.Finish();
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
