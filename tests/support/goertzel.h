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

// The share of the channel's energy that is at `hz`, for a tone that may come in pieces whose phases do
// not join, as a live player's sound does when it leaves out late frames: the tone's power is taken over
// blocks of ten of its periods, far shorter than a frame, against the signal's energy in the same blocks.
// `energy` gets the whole signal's mean energy; 0 when there is not one block.
inline double ShareInPieces(const std::vector<int16_t>& samples, unsigned channels, unsigned channel,
                            double rate, double hz, double* energy = nullptr, size_t firstFrame = 0,
                            size_t frames = size_t(-1)) {
    const size_t block = size_t(std::lround(10 * rate / hz));
    const size_t end =
        std::min(samples.size() / channels, frames == size_t(-1) ? size_t(-1) : firstFrame + frames);
    double power = 0, sum = 0;
    size_t blocks = 0;
    for (size_t first = firstFrame; block > 0 && first + block <= end; first += block, ++blocks) {
        power += Power(samples, channels, channel, rate, hz, first, block);
        sum += Energy(samples, channels, channel, first, block);
    }
    if (energy) *energy = blocks ? sum / double(blocks) : 0;
    return sum > 0 ? power / sum : 0;
}

// True when the channel holds a tone of `hz` that may come in pieces (ShareInPieces). The whole signal's
// energy must reach `floor`, so that near silence is no tone.
inline bool HasToneInPieces(const std::vector<int16_t>& samples, unsigned channels, unsigned channel,
                            double rate, double hz, double floor = 1e-4) {
    double energy = 0;
    const double share = ShareInPieces(samples, channels, channel, rate, hz, &energy);
    return energy >= floor && share > 0.5;
}

}  // namespace goertzel
