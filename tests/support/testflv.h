#pragma once

#include <string>

// FLV files for the player suites, made with libavformat: H.264 colour bars (white, yellow, cyan, green,
// magenta, red, blue, black, left to right) and an AAC tone.
namespace testflv {

struct Spec {
    int width = 320;
    int height = 240;
    int fps = 15;
    double seconds = 2;
    double toneHz = 1000;
};

// The bar colour (0xRRGGBB) at column x of a picture `width` wide.
unsigned BarColour(int x, int width);

// Writes the file; false when an encoder is missing.
bool Write(const std::string& path, const Spec& spec = Spec());

}  // namespace testflv
