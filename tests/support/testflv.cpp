#include "testflv.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace testflv {

namespace {
const unsigned kBars[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff, 0x000000};

struct Out {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    ~Out() {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

bool Drain(Out& out, AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(codec, packet) == 0) {
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        av_interleaved_write_frame(out.format, packet);
    }
    av_packet_free(&packet);
    return true;
}
}  // namespace

unsigned BarColour(int x, int width) { return kBars[std::min(7, x * 8 / width)]; }

bool Write(const std::string& path, const Spec& spec) {
    Out out;
    if (avformat_alloc_output_context2(&out.format, nullptr, "flv", path.c_str()) < 0) return false;
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!h264 || !aac) return false;

    out.video = avcodec_alloc_context3(h264);
    out.video->width = spec.width;
    out.video->height = spec.height;
    out.video->pix_fmt = AV_PIX_FMT_YUV420P;
    out.video->time_base = AVRational{1, spec.fps};
    out.video->framerate = AVRational{spec.fps, 1};
    out.video->gop_size = spec.fps;
    out.video->max_b_frames = 0;
    out.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(out.video->priv_data, "preset", "ultrafast", 0);
    av_opt_set(out.video->priv_data, "tune", "zerolatency", 0);
    av_opt_set(out.video->priv_data, "crf", "18", 0);
    if (avcodec_open2(out.video, h264, nullptr) < 0) return false;

    out.audio = avcodec_alloc_context3(aac);
    const int rate = spec.sampleRate;
    out.audio->sample_rate = rate;
    out.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&out.audio->ch_layout, spec.channels);
    out.audio->bit_rate = rate < 32000 ? 32000 : 128000;
    out.audio->time_base = AVRational{1, rate};
    out.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(out.audio, aac, nullptr) < 0) return false;

    out.videoStream = avformat_new_stream(out.format, nullptr);
    out.audioStream = avformat_new_stream(out.format, nullptr);
    avcodec_parameters_from_context(out.videoStream->codecpar, out.video);
    avcodec_parameters_from_context(out.audioStream->codecpar, out.audio);
    out.videoStream->time_base = out.video->time_base;
    out.audioStream->time_base = out.audio->time_base;
    if (avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(out.format, nullptr) < 0) return false;

    // One picture of bars, converted once.
    std::vector<uint8_t> rgb(size_t(spec.width) * spec.height * 3);
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
            const unsigned c = BarColour(x, spec.width);
            uint8_t* p = &rgb[(size_t(y) * spec.width + x) * 3];
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
        }
    AVFrame* picture = av_frame_alloc();
    picture->width = spec.width;
    picture->height = spec.height;
    picture->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(picture, 0);
    SwsContext* sws = sws_getContext(spec.width, spec.height, AV_PIX_FMT_RGB24, spec.width, spec.height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* src[1] = {rgb.data()};
    const int srcStride[1] = {spec.width * 3};
    sws_scale(sws, src, srcStride, 0, spec.height, picture->data, picture->linesize);
    sws_freeContext(sws);

    AVFrame* sound = av_frame_alloc();
    sound->nb_samples = out.audio->frame_size;
    sound->format = AV_SAMPLE_FMT_FLTP;
    sound->sample_rate = rate;
    av_channel_layout_copy(&sound->ch_layout, &out.audio->ch_layout);
    av_frame_get_buffer(sound, 0);

    const int pictures = int(spec.seconds * spec.fps);
    const int64_t samples = int64_t(spec.seconds * rate);
    int picturesDone = 0;
    int64_t samplesDone = 0;
    bool ok = true;
    while (ok && (picturesDone < pictures || samplesDone < samples)) {
        // Interleave by time: whichever of the two is behind goes next.
        const double pictureAt = double(picturesDone) / spec.fps;
        const double soundAt = double(samplesDone) / rate;
        if (picturesDone < pictures && (samplesDone >= samples || pictureAt <= soundAt)) {
            av_frame_make_writable(picture);
            picture->pts = picturesDone++;
            ok = Drain(out, out.video, out.videoStream, picture);
        } else {
            av_frame_make_writable(sound);
            for (int i = 0; i < sound->nb_samples; ++i) {
                const float v = float(0.5 * std::sin(2 * M_PI * spec.toneHz * double(samplesDone + i) / rate));
                for (int c = 0; c < spec.channels; ++c) reinterpret_cast<float*>(sound->extended_data[c])[i] = v;
            }
            sound->pts = samplesDone;
            samplesDone += sound->nb_samples;
            ok = Drain(out, out.audio, out.audioStream, sound);
        }
    }
    ok = ok && Drain(out, out.video, out.videoStream, nullptr) &&
         Drain(out, out.audio, out.audioStream, nullptr);
    av_frame_free(&picture);
    av_frame_free(&sound);
    return ok && av_write_trailer(out.format) == 0;
}

bool WriteJoined(const std::string& path, const std::vector<Spec>& parts) {
    // Each part is a file of its own; its tags (sequence headers first) follow the previous part's, their
    // time stamps moved on by what came before.
    std::string joined;
    uint32_t offsetMs = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string part = path + ".part";
        if (!Write(part, parts[i])) return false;
        std::FILE* file = std::fopen(part.c_str(), "rb");
        if (!file) return false;
        std::string bytes;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
        std::fclose(file);
        std::remove(part.c_str());
        if (bytes.size() < 13) return false;
        if (i == 0) joined = bytes.substr(0, 13);  // the FLV header and the first previous-tag size
        uint32_t lastMs = 0;
        for (size_t at = 13; at + 11 <= bytes.size();) {
            auto* tag = reinterpret_cast<unsigned char*>(&bytes[at]);
            const size_t size = (size_t(tag[1]) << 16) | (size_t(tag[2]) << 8) | tag[3];
            if (at + 11 + size + 4 > bytes.size()) return false;
            uint32_t ms = (uint32_t(tag[7]) << 24) | (uint32_t(tag[4]) << 16) | (uint32_t(tag[5]) << 8) | tag[6];
            lastMs = std::max(lastMs, ms);
            ms += offsetMs;
            tag[4] = uint8_t(ms >> 16);
            tag[5] = uint8_t(ms >> 8);
            tag[6] = uint8_t(ms);
            tag[7] = uint8_t(ms >> 24);
            joined.append(bytes, at, 11 + size + 4);
            at += 11 + size + 4;
        }
        offsetMs += lastMs + 40;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(joined.data(), 1, joined.size(), file) == joined.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace testflv
