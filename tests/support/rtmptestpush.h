#pragma once

// Publishes a few small FLV video packets over RTMP with libavformat, as any publisher would. Suites that
// use it link FFmpeg (PkgConfig::FFMPEG). Returns 0 when the media server took them all, else the first
// libavformat error (a refused publish fails at the open: the server answers the publish command).
// `intervalMs` paces the packets, for a publish that lasts. `connect` sets libavformat's RTMP options
// (rtmp_pageurl, rtmp_flashver, ...), as a client that names itself otherwise would.
extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <atomic>
#include <chrono>
#include <cstring>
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
