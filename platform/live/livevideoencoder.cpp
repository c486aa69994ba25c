#include "livevideoencoder.h"
#include "liveaverror.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}
#include <libyuv/scale.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "liveencoderdrain.h"
#include "log.h"

namespace {
const int kKeyframeEveryMs = 1000;

void FillBlack(AVFrame* picture) {
    for (int plane = 0; plane < 3; ++plane) {
        int rows = plane == 0 ? picture->height : (picture->height + 1) / 2;
        std::memset(picture->data[plane], plane == 0 ? 16 : 128,
                    static_cast<size_t>(picture->linesize[plane]) * rows);
    }
}
}  // namespace

LiveVideoEncoder::~LiveVideoEncoder() { Close(); }

bool LiveVideoEncoder::Open(const Settings& settings, std::string* error) {
    Close();
    m_settings = settings;
    m_settings.width = std::max(2, settings.width & ~1);
    m_settings.height = std::max(2, settings.height & ~1);
    m_settings.fps = std::clamp(settings.fps, 1, 60);
    m_settings.bitrate = std::max(50000, settings.bitrate);

    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        *error = "no libx264 encoder in libavcodec";
        return false;
    }
    m_context = avcodec_alloc_context3(codec);
    m_context->width = m_settings.width;
    m_context->height = m_settings.height;
    m_context->pix_fmt = AV_PIX_FMT_YUV420P;
    // Times are the capture clock's milliseconds; frames may come unevenly.
    m_context->time_base = AVRational{1, 1000};
    m_context->framerate = AVRational{m_settings.fps, 1};
    // FLV carries SPS/PPS in its sequence header, not in the stream.
    m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    for (const auto& option : Options(m_settings))
        av_dict_set(&options, option.first.c_str(), option.second.c_str(), 0);
    int result = avcodec_open2(m_context, codec, &options);
    // What is left was not taken: an encoder that says nothing would run on its own defaults.
    for (const AVDictionaryEntry* left = nullptr;
         (left = av_dict_get(options, "", left, AV_DICT_IGNORE_SUFFIX));)
        LogWrite(LOG_ERROR, "live sdk: libx264 took no option %s=%s", left->key, left->value);
    av_dict_free(&options);
    if (result < 0) {
        *error = "cannot open libx264: " + AvError(result);
        Close();
        return false;
    }
    m_picture = av_frame_alloc();
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = m_settings.width;
    m_picture->height = m_settings.height;
    if ((result = av_frame_get_buffer(m_picture, 0)) < 0) {
        *error = "no memory for a picture: " + AvError(result);
        Close();
        return false;
    }
    m_lastPts = -1;
    m_lastKeyPts = -1;
    m_forcedAllowance = kForcedKeyframeBurst;
    return true;
}

std::vector<std::pair<std::string, std::string>> LiveVideoEncoder::Options(const Settings& settings) {
    const int fps = std::clamp(settings.fps, 1, 60), bitrate = std::max(50000, settings.bitrate);
    // Slices on a few threads: a picture is encoded in a fraction of the time one thread takes, which is
    // what a picture waits before it leaves, for little more processor time in all.
    const int threads = std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4);
    // The fastest preset: at 720p15 a picture takes about half of what the next one takes, a difference
    // the whole road's latency shows, and a tenth of a core.
    return {{"preset", "ultrafast"},
            // No look-ahead, no B-frames, no frame threads: each picture leaves as soon as it is encoded.
            {"tune", "zerolatency"},
            {"thread_type", "slice"},
            {"threads", std::to_string(threads)},
            {"bf", "0"},
            // A quality target, capped at the bitrate over a second: a keyframe may take what it needs to
            // look like the pictures around it (a buffer of two pictures starves it into blocks once a
            // second), and the stream keeps to its rate.
            {"crf", "23"},
            {"maxrate", std::to_string(bitrate)},
            {"bufsize", std::to_string(bitrate)},
            {"g", std::to_string(fps)},
            {"keyint_min", "1"},
            {"forced-idr", "1"}};
}

std::vector<std::string> LiveVideoEncoder::CommandLine(const Settings& settings) {
    std::vector<std::string> arguments{"-c:v", "libx264"};
    for (const auto& option : Options(settings)) {
        arguments.push_back("-" + option.first);
        arguments.push_back(option.second);
    }
    return arguments;
}

void LiveVideoEncoder::Close() {
    av_frame_free(&m_picture);
    avcodec_free_context(&m_context);
}

void LiveVideoEncoder::Fit(const LiveVideoFrame& frame) {
    const int width = m_picture->width, height = m_picture->height;
    const int chromaWidth = (frame.width + 1) / 2, chromaHeight = (frame.height + 1) / 2;
    const uint8_t* y = frame.data.data();
    const uint8_t* u = y + static_cast<size_t>(frame.width) * frame.height;
    const uint8_t* v = u + static_cast<size_t>(chromaWidth) * chromaHeight;
    int fitWidth = width, fitHeight = height;
    if (static_cast<long long>(frame.width) * height > static_cast<long long>(frame.height) * width)
        fitHeight = static_cast<int>(static_cast<long long>(frame.height) * width / frame.width);
    else
        fitWidth = static_cast<int>(static_cast<long long>(frame.width) * height / frame.height);
    fitWidth = std::clamp(fitWidth & ~1, 2, width);
    fitHeight = std::clamp(fitHeight & ~1, 2, height);
    const int left = ((width - fitWidth) / 2) & ~1, top = ((height - fitHeight) / 2) & ~1;
    if (fitWidth != width || fitHeight != height) FillBlack(m_picture);
    uint8_t* planes[3];
    for (int plane = 0; plane < 3; ++plane) {
        int x = plane == 0 ? left : left / 2, row = plane == 0 ? top : top / 2;
        planes[plane] = m_picture->data[plane] + static_cast<size_t>(row) * m_picture->linesize[plane] + x;
    }
    libyuv::I420Scale(y, frame.width, u, chromaWidth, v, chromaWidth, frame.width, frame.height, planes[0],
                      m_picture->linesize[0], planes[1], m_picture->linesize[1], planes[2],
                      m_picture->linesize[2], fitWidth, fitHeight, libyuv::kFilterBilinear);
}

bool LiveVideoEncoder::Encode(const LiveVideoFrame& frame, const LivePacketSink& sink) {
    if (!m_context || frame.width <= 0 || frame.height <= 0) return false;
    size_t expected = static_cast<size_t>(frame.width) * frame.height +
                      2 * static_cast<size_t>((frame.width + 1) / 2) * ((frame.height + 1) / 2);
    if (frame.data.size() < expected) return true;  // not a whole picture: skipped
    if (av_frame_make_writable(m_picture) < 0) return false;
    Fit(frame);
    return Send(frame.timeMs, sink);
}

bool LiveVideoEncoder::RepeatAsKeyframe(long long timeMs, const LivePacketSink& sink) {
    if (!m_context || !m_keyframeWanted || m_lastPts < 0) return true;
    if (Allowance(std::max(timeMs, m_lastPts + 1)) < 1) return true;
    if (av_frame_make_writable(m_picture) < 0) return false;
    return Send(timeMs, sink);
}

double LiveVideoEncoder::Allowance(long long pts) const {
    if (m_lastPts < 0) return m_forcedAllowance;
    return std::min<double>(kForcedKeyframeBurst,
                            m_forcedAllowance + double(pts - m_lastPts) / kForcedKeyframeMs);
}

bool LiveVideoEncoder::Send(long long timeMs, const LivePacketSink& sink) {
    // The encoder needs rising times; frames stamped alike keep their order.
    const long long pts = std::max(timeMs, m_lastPts + 1);
    m_forcedAllowance = Allowance(pts);
    m_lastPts = pts;
    m_picture->pts = pts;
    // A keyframe every second of capture time: counting frames would stretch that when they come slowly.
    const bool forced = m_keyframeWanted && m_forcedAllowance >= 1;
    const bool keyDue = forced || m_lastKeyPts < 0 || pts - m_lastKeyPts >= kKeyframeEveryMs;
    m_picture->pict_type = keyDue ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (keyDue) {
        m_lastKeyPts = pts;
        m_keyframeWanted = false;
    }
    if (forced) m_forcedAllowance -= 1;
    if (avcodec_send_frame(m_context, m_picture) < 0) return false;
    return Drain(sink);
}

bool LiveVideoEncoder::Flush(const LivePacketSink& sink) {
    if (!m_context) return true;
    if (avcodec_send_frame(m_context, nullptr) < 0) return false;
    return Drain(sink);
}

bool LiveVideoEncoder::Drain(const LivePacketSink& sink) {
    return DrainEncoder(m_context, [this, &sink](AVPacket* packet) {
        if (packet->flags & AV_PKT_FLAG_KEY) m_lastKeyPts = std::max<long long>(m_lastKeyPts, packet->pts);
        return sink(packet);
    });
}
