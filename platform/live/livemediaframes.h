#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct AVPacket;

// One captured picture, copied out of the capture push: I420 with tightly packed planes (Y width x
// height, then U and V of ((width + 1) / 2) x ((height + 1) / 2) each).
struct LiveVideoFrame {
    int width = 0;
    int height = 0;
    long long timeMs = 0;    // capture time on the capture clock
    long long pushedUs = 0;  // when it was pushed, on the steady clock
    std::vector<uint8_t> data;
};

// One read of the microphone: interleaved signed 16-bit samples.
struct LiveAudioChunk {
    unsigned rate = 0;
    unsigned channels = 0;
    long long timeMs = 0;  // capture time of the first sample
    std::vector<int16_t> samples;
};

// Receives each encoded packet, its times in milliseconds; false when it could not be sent.
using LivePacketSink = std::function<bool(AVPacket*)>;
