/*
 * Acts as the RTMP server of a test: it takes one publisher on a loopback port, decodes what
 * arrives and gathers picture sizes, brightness, audio format and the share of a 1000 Hz tone.
 * Start() launches Run() on its own thread and returns once the port listens; results are then
 * read through Result(), whose done flag marks the end. Both threads share m_seen under m_mutex.
 */
#include "rtmptestlistener.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>

#include "loopbackport.h"

namespace {
// Share of `frequency` in a block: 1 for a pure tone, near 0 for anything else.
double ToneShare(const std::vector<float>& block, int rate, double frequency) {
    // Goertzel filter tuned to one frequency: 1000 Hz at a rate of 48000 gives a coefficient of
    // about 1.983.
    const double coeff = 2 * std::cos(2 * M_PI * frequency / rate);
    double s1 = 0, s2 = 0, energy = 0;
    for (float x : block) {
        double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += double(x) * x;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of amplitude A over N samples has power (A*N/2)^2 and energy A^2*N/2, so the quotient
    // is 1 at any loudness. Silence gives 0 instead of a division by zero.
    return energy > 0 ? power / (energy * block.size() / 2) : 0;
}
}  // namespace

RtmpTestListener::RtmpTestListener(const std::string& streamId, int closeAfterPackets)
    : m_streamId(streamId), m_closeAfter(closeAfterPackets) {}

RtmpTestListener::~RtmpTestListener() {
    // The interrupt callback in Run() polls this flag, so a blocked open or read gives up and the
    // join can finish.
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
}

bool RtmpTestListener::Start() {
    // Held until libavformat listens there: a port only picked free could go to a neighbour meanwhile.
    HeldLoopbackPort held;
    m_port = held.port();
    if (!m_port) return false;
    m_thread = std::thread([this] { Run(); });
    QElapsedTimer timer;
    timer.start();
    while (!LoopbackPortListens(m_port)) {
        // Done this early means that opening failed. The thread is left for the destructor to
        // join.
        if (timer.elapsed() > 10000 || Result().done) return false;
        QThread::msleep(10);
    }
    return true;
}

std::string RtmpTestListener::Base() const { return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/live"; }

RtmpTestListener::Seen RtmpTestListener::Result() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

void RtmpTestListener::Run() {
    AVFormatContext* input = avformat_alloc_context();
    // Must capture nothing to convert to a C function pointer, so the flag travels through opaque.
    input->interrupt_callback.callback = [](void* quit) {
        return static_cast<std::atomic<bool>*>(quit)->load() ? 1 : 0;
    };
    input->interrupt_callback.opaque = &m_quit;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "listen", "1", 0);
    av_dict_set(&options, "timeout", "30", 0);
    std::string url = Base() + "/" + m_streamId;
    // Blocks until a publisher connects. On failure it frees the context itself, so the error path
    // has nothing to close.
    int result = avformat_open_input(&input, url.c_str(), av_find_input_format("flv"), &options);
    av_dict_free(&options);
    if (result < 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.error = "no publisher came";
        m_seen.done = true;
        return;
    }
    std::map<int, AVCodecContext*> decoders;
    std::vector<double> shares;
    std::vector<float> block;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (;;) {
        result = av_read_frame(input, packet);
        // The normal end of the stream arrives here too, so error is also set after an orderly
        // finish.
        if (result < 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            char text[AV_ERROR_MAX_STRING_SIZE] = {0};
            av_strerror(result, text, sizeof text);
            m_seen.error = text;
            break;
        }
        AVStream* stream = input->streams[packet->stream_index];
        // A reference into the map, so the decoder opened below is kept for later packets of this
        // stream.
        AVCodecContext*& decoder = decoders[packet->stream_index];
        if (!decoder && (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ||
                         stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)) {
            const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
            decoder = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(decoder, stream->codecpar);
            if (!codec || avcodec_open2(decoder, codec, nullptr) < 0) avcodec_free_context(&decoder);
        }
        if (decoder && avcodec_send_packet(decoder, packet) == 0) {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
                    m_seen.videoCodec = decoder->codec_id;
                    m_seen.pictureSizes.emplace_back(frame->width, frame->height);
                    auto rowMean = [&](int row) {
                        long sum = 0;
                        for (int x = 0; x < frame->width; ++x)
                            sum += frame->data[0][row * frame->linesize[0] + x];
                        return static_cast<int>(sum / frame->width);
                    };
                    m_seen.topLuma = rowMean(0);
                    m_seen.middleLuma = rowMean(frame->height / 2);
                } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                    m_seen.audioCodec = decoder->codec_id;
                    m_seen.audioRate = frame->sample_rate;
                    m_seen.audioChannels = frame->ch_layout.nb_channels;
                    m_seen.audioSamples += frame->nb_samples;
                    // Planar format: the first plane holds one channel only.
                    const float* left = reinterpret_cast<const float*>(frame->data[0]);
                    for (int i = 0; i < frame->nb_samples; ++i) {
                        block.push_back(left[i]);
                        // A block is a twentieth of a second, 2400 samples at 48000, and may span
                        // several frames.
                        if (block.size() < static_cast<size_t>(frame->sample_rate / 20)) continue;
                        double energy = 0;
                        for (float x : block) energy += double(x) * x;
                        // Blocks with an RMS below 0.01 are skipped, so that silence does not pull
                        // the result down.
                        if (energy / block.size() > 1e-4)
                            shares.push_back(ToneShare(block, frame->sample_rate, 1000));
                        block.clear();
                    }
                }
            }
        }
        av_packet_unref(packet);
        int packets;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            packets = ++m_seen.packets;
        }
        // Zero or less means reading until the stream ends.
        if (m_closeAfter > 0 && packets >= m_closeAfter) break;
    }
    std::sort(shares.begin(), shares.end());
    for (auto& entry : decoders) avcodec_free_context(&entry.second);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&input);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The median: of 0.1, 0.98 and 0.99 it takes 0.98, so a few bad blocks do not count.
    m_seen.toneShare = shares.empty() ? 0 : shares[shares.size() / 2];
    // Set under the same lock as the tone share, so whoever sees it has the complete result.
    m_seen.done = true;
}
