/*
 * Synthesises a sine tone block by block, encodes it and muxes the packets into a file through
 * FFmpeg. Writer holds the FFmpeg objects of one call and releases them on each return path.
 * WriteTestSound sets up the encoder, the output and the header in that order, then alternates
 * between sending a frame and draining packets, and ends with a flush and the trailer.
 */
#include "testsound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>

namespace {

struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;

    // Copes with a half-built Writer, as these calls accept null objects. The output is closed
    // before the context that points to it is freed; the stream belongs to that context and goes
    // with it.
    ~Writer() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
    }

    // Writes out the packets that are ready. EAGAIN means the encoder wants more input; end of
    // stream is a good end only while flushing.
    bool drain(bool flushing) {
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || (flushing && rc == AVERROR_EOF)) return true;
            if (rc < 0) return false;
            // The muxer may pick another time base while writing the header, so the stream's own
            // value is read here.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

bool Fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool WriteTestSound(const QString& path, int seconds, double hz, QString* error) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (!encoder) return Fail(error, "no MP3 encoder in this libavcodec");
    Writer w;
    const QByteArray file = path.toLocal8Bit();
    if (avformat_alloc_output_context2(&w.format, nullptr, "mp3", file.constData()) < 0)
        return Fail(error, "no MP3 muxer");
    w.stream = avformat_new_stream(w.format, nullptr);
    w.codec = avcodec_alloc_context3(encoder);
    if (!w.stream || !w.codec) return Fail(error, "out of memory");
    w.codec->sample_rate = 44100;
    w.codec->bit_rate = 128000;
    // Of the formats the encoder takes, one of those written below.
    w.codec->sample_fmt = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* f = encoder->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16P || *f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_FLTP ||
            *f == AV_SAMPLE_FMT_FLT) {
            w.codec->sample_fmt = *f;
            break;
        }
    if (w.codec->sample_fmt == AV_SAMPLE_FMT_NONE) return Fail(error, "the MP3 encoder takes no usable format");
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&w.codec->ch_layout, &stereo);
    w.codec->time_base = AVRational{1, 44100};
    if (avcodec_open2(w.codec, encoder, nullptr) < 0) return Fail(error, "cannot open the MP3 encoder");
    avcodec_parameters_from_context(w.stream->codecpar, w.codec);
    w.stream->time_base = w.codec->time_base;
    // Opened only now, so a missing encoder or muxer leaves an existing file untouched.
    if (avio_open(&w.format->pb, file.constData(), AVIO_FLAG_WRITE) < 0)
        return Fail(error, "cannot write " + path);
    if (avformat_write_header(w.format, nullptr) < 0) return Fail(error, "cannot write the MP3 header");

    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    w.frame->nb_samples = w.codec->frame_size > 0 ? w.codec->frame_size : 1152;
    w.frame->format = w.codec->sample_fmt;
    av_channel_layout_copy(&w.frame->ch_layout, &w.codec->ch_layout);
    if (av_frame_get_buffer(w.frame, 0) < 0) return Fail(error, "out of memory");

    const bool planar = av_sample_fmt_is_planar(w.codec->sample_fmt);
    const bool isFloat = w.codec->sample_fmt == AV_SAMPLE_FMT_FLTP || w.codec->sample_fmt == AV_SAMPLE_FMT_FLT;
    const long total = long(seconds) * 44100;
    // Whole frames only: 5 seconds are 220500 samples, which at 1152 a frame gives 192 frames or
    // 221184 samples.
    for (long done = 0; done < total; done += w.frame->nb_samples) {
        // The encoder may still hold the last frame's buffer; the frame then gets a fresh one.
        if (av_frame_make_writable(w.frame) < 0) return Fail(error, "out of memory");
        for (int i = 0; i < w.frame->nb_samples; ++i) {
            // done + i counts from the start of the tone, so the wave runs on without a jump
            // between frames.
            const double value = 0.5 * std::sin(2 * M_PI * hz * double(done + i) / 44100.0);
            for (int c = 0; c < 2; ++c) {
                // Planar data has one plane per channel, packed data alternates the channels in
                // plane 0: sample 3 of channel 1 is slot 3 or slot 7.
                const int slot = planar ? i : i * 2 + c;
                uint8_t* plane = w.frame->data[planar ? c : 0];
                if (isFloat)
                    reinterpret_cast<float*>(plane)[slot] = float(value);
                else
                    reinterpret_cast<int16_t*>(plane)[slot] = int16_t(std::lround(value * 32767));
            }
        }
        w.frame->pts = done;
        if (avcodec_send_frame(w.codec, w.frame) < 0 || !w.drain(false)) return Fail(error, "encoding failed");
    }
    // A null frame starts the flush, which brings out the packets the encoder still holds back.
    if (avcodec_send_frame(w.codec, nullptr) < 0 || !w.drain(true)) return Fail(error, "encoding failed");
    if (av_write_trailer(w.format) < 0) return Fail(error, "cannot finish " + path);
    return true;
}
