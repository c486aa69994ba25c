/*
 * Decodes a sound file with FFmpeg on its own thread and routes it as stereo S16 chunks. play
 * builds the whole chain of demuxer, decoder and resampler on the caller's thread and starts run
 * only when all of it stands. run then reads a packet whenever the playback queue reports itself
 * low, and convertAndRoute resamples each decoded frame into m_output. The FFmpeg objects have no
 * lock, so they are built and freed only while the thread is not running.
 */
#include "audioplayer.h"
#include "threadstart.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include "audiochunkdata.h"
#include "audiooutput.h"
#include "log.h"

namespace {
const int kOutputBytes = 100000;
const int kRate = 44100;
}  // namespace

AudioPlayer::~AudioPlayer() {
    stop();
    closeFile();
}

// Each of these calls accepts null and leaves its pointer null, so a half-built chain can be
// closed, and closing twice does no harm.
void AudioPlayer::closeFile() {
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    swr_free(&m_resampler);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
    m_streamIndex = -1;
}

bool AudioPlayer::play(const QString& file) {
    // The thread has to end before closeFile frees the objects it decodes with.
    stop();
    closeFile();
    const QByteArray name = file.toLocal8Bit();
    if (avformat_open_input(&m_format, name.constData(), nullptr, nullptr) < 0) {
        LogWrite(LOG_ERROR, "audio: cannot open the test sound %s", name.constData());
        return false;
    }
    const AVCodec* decoder = nullptr;
    if (avformat_find_stream_info(m_format, nullptr) < 0 ||
        (m_streamIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0)) < 0 || !decoder) {
        LogWrite(LOG_ERROR, "audio: no sound in the test sound %s", name.constData());
        closeFile();
        return false;
    }
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec || avcodec_parameters_to_context(m_codec, m_format->streams[m_streamIndex]->codecpar) < 0 ||
        avcodec_open2(m_codec, decoder, nullptr) < 0) {
        LogWrite(LOG_ERROR, "audio: cannot decode the test sound %s", name.constData());
        closeFile();
        return false;
    }
    AVChannelLayout in;
    // A file may give only a channel count; the resampler needs a real layout, so the default one
    // for that count is used.
    if (m_codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, m_codec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in, &m_codec->ch_layout);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    const int rc = swr_alloc_set_opts2(&m_resampler, &out, AV_SAMPLE_FMT_S16, kRate, &in, m_codec->sample_fmt,
                                       m_codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (rc < 0 || swr_init(m_resampler) < 0) {
        LogWrite(LOG_ERROR, "audio: cannot convert the test sound %s", name.constData());
        closeFile();
        return false;
    }
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    m_output.assign(kOutputBytes, 0);
    if (!m_frame || !m_packet) {
        closeFile();
        return false;
    }
    m_state = 3;
    StartQThread(this);
    return true;
}

void AudioPlayer::stop() {
    // run tests this between packets, so the sound of the packet in hand is still routed before
    // the wait returns.
    m_state = 2;
    wait();
}

void AudioPlayer::convertAndRoute(AVFrame* frame) {
    const int maxSamples = kOutputBytes / 4;
    // Room for the new samples and those the resampler still holds, rounded up: with none held,
    // 1024 samples at 48000 Hz need 940.8, so 941. The cap is what m_output can take at 4 bytes
    // per stereo sample.
    int wanted = int(av_rescale_rnd(swr_get_delay(m_resampler, frame->sample_rate) + frame->nb_samples, kRate,
                                    frame->sample_rate, AV_ROUND_UP));
    if (wanted > maxSamples) wanted = maxSamples;
    uint8_t* out[1] = {m_output.data()};
    const int samples = swr_convert(m_resampler, out, wanted, const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
    if (samples <= 0) return;
    AudioChunkData chunk;
    chunk.data = m_output.data();
    chunk.length = samples * 4;
    chunk.channel = 4;
    AudioOutput::instance()->routeChunk(&chunk);
}

void AudioPlayer::run() {
    AudioOutput* output = AudioOutput::instance();
    while (m_format && m_codec && m_frame && m_state == 3) {
        if (output->testQueueLow()) {
            if (av_read_frame(m_format, m_packet) < 0) break;
            // Packets of other streams, such as a cover picture, are dropped. One packet may yield
            // several frames, so the decoder is drained before the next is sent.
            if (m_packet->stream_index == m_streamIndex && avcodec_send_packet(m_codec, m_packet) >= 0) {
                while (avcodec_receive_frame(m_codec, m_frame) >= 0) convertAndRoute(m_frame);
            }
            av_packet_unref(m_packet);
        }
        msleep(10);
    }
}
