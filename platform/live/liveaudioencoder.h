#pragma once

#include <string>

#include "livemediaframes.h"

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct SwrContext;

// AAC for live publishing at a fixed rate and channel count, whatever the microphone granted: input is
// resampled, gathered into whole AAC frames and stamped from the capture times. Packet times are in
// milliseconds.
class LiveAudioEncoder {
public:
    static const unsigned kRate = 44100;
    static const unsigned kChannels = 2;

    LiveAudioEncoder() = default;
    ~LiveAudioEncoder();
    LiveAudioEncoder(const LiveAudioEncoder&) = delete;
    LiveAudioEncoder& operator=(const LiveAudioEncoder&) = delete;

    bool Open(int bitrate, std::string* error);
    void Close();
    bool IsOpen() const { return m_context != nullptr; }
    // Valid while open: rate, channels, time base and the AudioSpecificConfig.
    const AVCodecContext* Context() const { return m_context; }

    // False when the encoder failed or the sink refused a packet.
    bool Encode(const LiveAudioChunk& chunk, const LivePacketSink& sink);
    // Sends the last partial frame and what the encoder holds; open again afterwards.
    bool Flush(const LivePacketSink& sink);

private:
    bool SetInput(unsigned rate, unsigned channels);
    bool SendFrames(bool all, const LivePacketSink& sink);
    bool Drain(const LivePacketSink& sink);

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    SwrContext* m_resampler = nullptr;
    unsigned m_inputRate = 0;
    unsigned m_inputChannels = 0;
    long long m_nextPts = -1;  // in samples at kRate, of the first sample in the FIFO
};
