#pragma once

#include <string>
#include <vector>

// FLV files for the player suites, made with libavformat: H.264 colour bars (white, yellow, cyan, green,
// magenta, red, blue, black, left to right) and an AAC tone.
namespace testflv {

struct Spec {
    int width = 320;
    int height = 240;
    int fps = 15;
    double seconds = 2;
    double toneHz = 1000;
    int channels = 2;
    int sampleRate = 44100;
};

// The bar colour (0xRRGGBB) at column x of a picture `width` wide.
unsigned BarColour(int x, int width);

// Writes the file; false when an encoder is missing.
bool Write(const std::string& path, const Spec& spec = Spec());

// One stream whose format changes between parts (size, channels, sample rate), as a publisher that
// restarts its encoders with new settings sends it: each part starts with its own sequence headers.
bool WriteJoined(const std::string& path, const std::vector<Spec>& parts);

}  // namespace testflv
