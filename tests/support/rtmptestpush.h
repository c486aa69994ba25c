#pragma once

// Publishes a few small FLV video packets over RTMP with libavformat, as any publisher would. Suites that
// use it link FFmpeg (PkgConfig::FFMPEG). Returns 0 when the media server took them all, else the first
// libavformat error (a refused publish fails at the open: the server answers the publish command).
// `intervalMs` paces the packets, for a publish that lasts. `connect` sets libavformat's RTMP options
// (rtmp_pageurl, rtmp_flashver, ...), as a client that names itself otherwise would.
extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

using RtmpConnectOptions = std::map<std::string, std::string>;

// `stop`, when given, ends the push early once set, as one that sent all its packets.
inline int RtmpTestPush(const std::string& url, int packets = 10, int intervalMs = 0,
                        const RtmpConnectOptions& connect = {}, const std::atomic<bool>* stop = nullptr) {
    avformat_network_init();
    AVFormatContext* ctx = nullptr;
    int result = avformat_alloc_output_context2(&ctx, nullptr, "flv", url.c_str());
    if (result < 0) return result;
    AVStream* stream = avformat_new_stream(ctx, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_FLV1;  // no extradata needed; the server does not decode
    stream->codecpar->width = 16;
    stream->codecpar->height = 16;
    stream->time_base = {1, 1000};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rw_timeout", "5000000", 0);
    for (const auto& option : connect) av_dict_set(&options, option.first.c_str(), option.second.c_str(), 0);
    result = avio_open2(&ctx->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (result >= 0) result = avformat_write_header(ctx, nullptr);
    for (int i = 0; i < packets && result >= 0 && !(stop && *stop); ++i) {
        AVPacket* packet = av_packet_alloc();
        result = av_new_packet(packet, 64);
        if (result >= 0) {
            std::memset(packet->data, i, 64);
            packet->pts = packet->dts = i * 66;
            packet->flags = AV_PKT_FLAG_KEY;
            result = av_interleaved_write_frame(ctx, packet);
            if (result >= 0 && intervalMs > 0) {
                avio_flush(ctx->pb);
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            }
        }
        av_packet_free(&packet);
    }
    if (result >= 0) result = av_write_trailer(ctx);
    if (ctx->pb) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
    return result < 0 ? result : 0;
}

// Sends an FLV file's packets as they are to `url`, at the pace of their timestamps, as a publisher would.
// Returns 0 when all went, else the first libavformat error.
inline int RtmpTestPushFile(const std::string& file, const std::string& url) {
    avformat_network_init();
    AVFormatContext* in = nullptr;
    int result = avformat_open_input(&in, file.c_str(), nullptr, nullptr);
    if (result < 0) return result;
    AVFormatContext* out = nullptr;
    result = avformat_find_stream_info(in, nullptr);
    if (result >= 0) result = avformat_alloc_output_context2(&out, nullptr, "flv", url.c_str());
    for (unsigned i = 0; result >= 0 && i < in->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(out, nullptr);
        result = stream ? avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) : AVERROR(ENOMEM);
        if (stream) stream->codecpar->codec_tag = 0;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rw_timeout", "5000000", 0);
    if (result >= 0) result = avio_open2(&out->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (result >= 0) result = avformat_write_header(out, nullptr);
    const auto start = std::chrono::steady_clock::now();
    AVPacket* packet = av_packet_alloc();
    while (result >= 0 && av_read_frame(in, packet) >= 0) {
        // The demuxer can find a stream past the header; the output has those it knew at the start.
        if (packet->stream_index >= int(out->nb_streams)) {
            av_packet_unref(packet);
            continue;
        }
        const AVRational from = in->streams[packet->stream_index]->time_base;
        if (packet->dts != AV_NOPTS_VALUE)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(av_rescale_q(packet->dts, from, {1, 1000})));
        av_packet_rescale_ts(packet, from, out->streams[packet->stream_index]->time_base);
        result = av_interleaved_write_frame(out, packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (result >= 0) result = av_write_trailer(out);
    if (out && out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
    return result < 0 ? result : 0;
}

// Sends the sound of an FLV file to `url` in real time, as a publisher whose sound stamps are its own:
// the packet due `t` ms after the start goes out stamped `stamp(t)` ms, which may jump back or ahead or
// drift. The FLV tags go to the RTMP protocol as they are, as the muxer would refuse stamps that go back.
// `sent` is set to the last `t` sent. Returns 0 when all went or `stop` was set, else the first
// libavformat error.
inline int RtmpTestPushSound(const std::string& file, const std::string& url,
                             const std::function<long long(long long)>& stamp, std::atomic<long long>* sent,
                             const std::atomic<bool>* stop) {
    avformat_network_init();
    AVFormatContext* in = nullptr;
    int result = avformat_open_input(&in, file.c_str(), nullptr, nullptr);
    if (result < 0) return result;
    result = avformat_find_stream_info(in, nullptr);
    const int sound = result < 0 ? result : av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (sound < 0 || in->streams[sound]->codecpar->codec_id != AV_CODEC_ID_AAC) {
        avformat_close_input(&in);
        return sound < 0 ? sound : AVERROR(EINVAL);
    }
    AVIOContext* out = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rw_timeout", "5000000", 0);
    result = avio_open2(&out, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    // An FLV tag: 0xAF says AAC, 44.1 kHz, 16 bits, stereo; then 0 for the decoder's configuration, 1
    // for a frame.
    auto tag = [&](long long ms, int kind, const uint8_t* data, int size) {
        avio_w8(out, 8);
        avio_wb24(out, uint32_t(size + 2));
        avio_wb24(out, uint32_t(ms) & 0xffffff);
        avio_w8(out, int(ms >> 24) & 0xff);
        avio_wb24(out, 0);  // the stream id
        avio_w8(out, 0xAF);
        avio_w8(out, kind);
        avio_write(out, data, size);
        avio_wb32(out, uint32_t(11 + size + 2));
        avio_flush(out);
        return out->error;
    };
    if (result >= 0) {
        const uint8_t header[] = {'F', 'L', 'V', 1, 4, 0, 0, 0, 9, 0, 0, 0, 0};
        avio_write(out, header, sizeof header);
        const AVCodecParameters* codec = in->streams[sound]->codecpar;
        result = tag(0, 0, codec->extradata, codec->extradata_size);
    }
    const AVRational from = in->streams[sound]->time_base;
    const auto start = std::chrono::steady_clock::now();
    AVPacket* packet = av_packet_alloc();
    while (result >= 0 && !(stop && *stop) && av_read_frame(in, packet) >= 0) {
        if (packet->stream_index == sound && packet->dts != AV_NOPTS_VALUE) {
            const long long t = av_rescale_q(packet->dts, from, {1, 1000});
            std::this_thread::sleep_until(start + std::chrono::milliseconds(t));
            result = tag(std::max(0LL, stamp(t)), 1, packet->data, packet->size);
            if (sent) *sent = t;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (out) avio_closep(&out);
    avformat_close_input(&in);
    return result < 0 ? result : 0;
}

// Plays a stream over RTMP on a thread of its own, as any player would, until the server ends it or the
// object goes. `packets` counts what arrived; `ended` is set when the play was refused or dropped.
class RtmpTestReader {
public:
    explicit RtmpTestReader(const std::string& url, RtmpConnectOptions connect = {})
        : m_thread([this, url, connect] { run(url, connect); }) {}
    ~RtmpTestReader() {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<int> packets{0};
    std::atomic<bool> ended{false};

private:
    void run(const std::string& url, const RtmpConnectOptions& connect) {
        avformat_network_init();
        AVFormatContext* ctx = avformat_alloc_context();
        ctx->interrupt_callback.callback = [](void* self) {
            return static_cast<RtmpTestReader*>(self)->m_stop.load() ? 1 : 0;
        };
        ctx->interrupt_callback.opaque = this;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "rw_timeout", "5000000", 0);
        av_dict_set(&options, "rtmp_live", "live", 0);
        for (const auto& option : connect) av_dict_set(&options, option.first.c_str(), option.second.c_str(), 0);
        int result = avformat_open_input(&ctx, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        AVPacket* packet = av_packet_alloc();
        while (result >= 0 && !m_stop) {
            result = av_read_frame(ctx, packet);
            if (result >= 0) ++packets;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&ctx);
        ended = true;
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
