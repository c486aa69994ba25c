/*
 * Turns captured 16-bit sound of changing rate and channel count into AAC packets with millisecond
 * times. Encode resamples a chunk to planar float and stores it in a FIFO, SendFrames cuts the
 * FIFO into frames of the encoder's size, and Drain passes the finished packets to the sink.
 * m_nextPts ties the FIFO to the capture clock and is negative until the first chunk sets it.
 * Encode needs a successful Open, and after Flush the encoder takes no more sound until it is
 * opened again.
 */
#include "liveaudioencoder.h"
#include "liveaverror.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <vector>

#include "liveencoderdrain.h"

namespace {
// Sound that comes this much later than the samples so far (microphone reopened, chunks dropped) starts
// the sample clock again at its capture time.
const long long kGapMs = 200;
}  // namespace

LiveAudioEncoder::~LiveAudioEncoder() { Close(); }

bool LiveAudioEncoder::Open(int bitrate, std::string* error) {
    Close();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        *error = "no AAC encoder in libavcodec";
        return false;
    }
    m_context = avcodec_alloc_context3(codec);
    m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_context->sample_rate = kRate;
    av_channel_layout_default(&m_context->ch_layout, kChannels);
    m_context->bit_rate = bitrate;
    m_context->time_base = AVRational{1, static_cast<int>(kRate)};
    // Puts the codec configuration into the context's extradata instead of the packets, which is
    // where a user of Context() finds it.
    m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(m_context, codec, nullptr);
    if (result < 0) {
        *error = "cannot open the AAC encoder: " + AvError(result);
        Close();
        return false;
    }
    m_frame = av_frame_alloc();
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = kRate;
    av_channel_layout_copy(&m_frame->ch_layout, &m_context->ch_layout);
    m_frame->nb_samples = m_context->frame_size;
    if ((result = av_frame_get_buffer(m_frame, 0)) < 0) {
        *error = "no memory for a sound frame: " + AvError(result);
        Close();
        return false;
    }
    // Four frames is only the starting size: av_audio_fifo_write enlarges the FIFO when a chunk
    // needs more.
    m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kChannels, m_context->frame_size * 4);
    m_nextPts = -1;
    return true;
}

void LiveAudioEncoder::Close() {
    swr_free(&m_resampler);
    if (m_fifo) av_audio_fifo_free(m_fifo);
    m_fifo = nullptr;
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
    m_inputRate = m_inputChannels = 0;
}

bool LiveAudioEncoder::SetInput(unsigned rate, unsigned channels) {
    // An unchanged format keeps the resampler, and with it the samples it still holds from the
    // previous chunk.
    if (m_resampler && rate == m_inputRate && channels == m_inputChannels) return true;
    swr_free(&m_resampler);
    AVChannelLayout in;
    av_channel_layout_default(&in, static_cast<int>(channels));
    int result = swr_alloc_set_opts2(&m_resampler, &m_context->ch_layout, AV_SAMPLE_FMT_FLTP, kRate, &in,
                                     AV_SAMPLE_FMT_S16, static_cast<int>(rate), 0, nullptr);
    av_channel_layout_uninit(&in);
    if (result < 0 || swr_init(m_resampler) < 0) {
        swr_free(&m_resampler);
        return false;
    }
    m_inputRate = rate;
    m_inputChannels = channels;
    return true;
}

bool LiveAudioEncoder::Encode(const LiveAudioChunk& chunk, const LivePacketSink& sink) {
    if (!m_context) return false;
    // An unusable chunk is skipped and still counts as success, because false tells the caller
    // that the encoder or the sink failed.
    if (chunk.rate == 0 || chunk.channels == 0 || chunk.channels > 8) return true;
    const int frames = static_cast<int>(chunk.samples.size() / chunk.channels);
    if (frames == 0) return true;
    if (!SetInput(chunk.rate, chunk.channels)) return false;
    // The time at which the next sample is due if the sound is continuous. With m_nextPts at 44100
    // and 4410 samples queued it is 48510 * 1000 / 44100 = 1100 ms, so a chunk stamped 1300
    // continues the clock and one stamped 1301 restarts it.
    long long expectedMs =
        m_nextPts < 0 ? 0 : av_rescale(m_nextPts + av_audio_fifo_size(m_fifo), 1000, kRate);
    if (m_nextPts < 0 || chunk.timeMs - expectedMs > kGapMs) {
        // The queued samples belong to the old clock, so they are sent out, padded if need be,
        // before m_nextPts changes.
        if (m_nextPts >= 0 && !SendFrames(true, sink)) return false;
        av_audio_fifo_reset(m_fifo);
        m_nextPts = av_rescale(chunk.timeMs, kRate, 1000);
    }
    // An upper bound that includes samples still inside the resampler; the real number comes from
    // swr_convert and may be 0.
    int room = swr_get_out_samples(m_resampler, frames);
    std::vector<float> left(static_cast<size_t>(std::max(room, 1))), right(left.size());
    uint8_t* out[2] = {reinterpret_cast<uint8_t*>(left.data()), reinterpret_cast<uint8_t*>(right.data())};
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(chunk.samples.data())};
    int converted = swr_convert(m_resampler, out, room, in, frames);
    if (converted < 0) return false;
    if (converted > 0 && av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out), converted) < converted)
        return false;
    return SendFrames(false, sink);
}

bool LiveAudioEncoder::Flush(const LivePacketSink& sink) {
    if (!m_context) return true;
    if (m_nextPts >= 0 && !SendFrames(true, sink)) return false;
    // A null frame tells the encoder that the input has ended, so the Drain that follows also gets
    // the packets it was holding back.
    if (avcodec_send_frame(m_context, nullptr) < 0) return false;
    return Drain(sink);
}

bool LiveAudioEncoder::SendFrames(bool all, const LivePacketSink& sink) {
    const int size = m_context->frame_size;
    // With a frame size of 1024 and 2500 samples queued, two frames go out and 452 samples stay
    // for the next chunk, unless `all` is set, which sends them as a padded third frame.
    while (av_audio_fifo_size(m_fifo) >= size || (all && av_audio_fifo_size(m_fifo) > 0)) {
        // The encoder may still refer to the buffers of the frame sent before, so they must not be
        // overwritten in place.
        if (av_frame_make_writable(m_frame) < 0) return false;
        int taken = av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), size);
        if (taken <= 0) return false;
        // A last partial frame is padded with silence.
        for (int channel = 0; channel < static_cast<int>(kChannels) && taken < size; ++channel)
            std::fill(reinterpret_cast<float*>(m_frame->data[channel]) + taken,
                      reinterpret_cast<float*>(m_frame->data[channel]) + size, 0.0f);
        m_frame->pts = m_nextPts;
        m_nextPts += taken;
        if (avcodec_send_frame(m_context, m_frame) < 0) return false;
        if (!Drain(sink)) return false;
    }
    return true;
}

bool LiveAudioEncoder::Drain(const LivePacketSink& sink) {
    return DrainEncoder(m_context, [this, &sink](AVPacket* packet) {
        av_packet_rescale_ts(packet, m_context->time_base, AVRational{1, 1000});
        return sink(packet);
    });
}
