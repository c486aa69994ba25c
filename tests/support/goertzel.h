#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Finds a tone in written sound: the power at one frequency against the power of the whole signal.
namespace goertzel {

// Power of `hz` in one channel of interleaved samples, normalised so that a full-scale sine at that
// frequency gives about 0.5 and silence 0.
inline double Power(const std::vector<int16_t>& samples, unsigned channels, unsigned channel, double rate,
                    double hz, size_t firstFrame = 0, size_t frames = size_t(-1)) {
    const size_t total = samples.size() / channels;
    if (firstFrame >= total) return 0;
    frames = std::min(frames, total - firstFrame);
    if (frames == 0) return 0;
    const double coeff = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double x = samples[(firstFrame + i) * channels + channel] / 32768.0;
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * power / (double(frames) * double(frames));
}

// Mean square of one channel (a full-scale sine gives 0.5).
inline double Energy(const std::vector<int16_t>& samples, unsigned channels, unsigned channel,
                     size_t firstFrame = 0, size_t frames = size_t(-1)) {
    const size_t total = samples.size() / channels;
    if (firstFrame >= total) return 0;
    frames = std::min(frames, total - firstFrame);
    double sum = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double x = samples[(firstFrame + i) * channels + channel] / 32768.0;
        sum += x * x;
    }
    return frames ? sum / double(frames) : 0;
}

// True when most of the channel's energy is at `hz` and the signal is not near silence.
inline bool HasTone(const std::vector<int16_t>& samples, unsigned channels, unsigned channel, double rate,
                    double hz, size_t firstFrame = 0, size_t frames = size_t(-1)) {
    const double energy = Energy(samples, channels, channel, firstFrame, frames);
    if (energy < 1e-4) return false;
    return Power(samples, channels, channel, rate, hz, firstFrame, frames) > 0.5 * energy;
}

// How many of the whole blocks of `blockFrames` in a channel hold the tone, each measured alone: sound that
// skips a frame now and then shifts the tone's phase, which one measure over the whole span takes for a
// missing tone.
inline size_t BlocksWithTone(const std::vector<int16_t>& samples, unsigned channels, unsigned channel,
                             double rate, double hz, size_t blockFrames, size_t* blocks = nullptr) {
    const size_t count = blockFrames ? samples.size() / channels / blockFrames : 0;
    if (blocks) *blocks = count;
    size_t withTone = 0;
    for (size_t i = 0; i < count; ++i)
        withTone += HasTone(samples, channels, channel, rate, hz, i * blockFrames, blockFrames) ? 1 : 0;
    return withTone;
}

}  // namespace goertzel
