#pragma once

#include <cstdint>
#include <vector>

namespace kvos {

// The mouse cursor as the X server reports it: premultiplied ARGB pixels, row by row, and its hot spot
// (the pointed-at pixel) at screen position (x, y).
struct CursorImage {
    int x = 0, y = 0;
    int width = 0, height = 0;
    int xhot = 0, yhot = 0;
    std::vector<uint32_t> argb;
};

// Draws a cursor image over a 32-bit B,G,R,X top-down frame.
class CursorBlender {
public:
    // `left`, `top`: where the image's top-left pixel falls in the frame; whatever falls outside is skipped.
    static void draw(uint8_t* frame, int stride, int frameWidth, int frameHeight, const CursorImage& cursor,
                     int left, int top);
};

}  // namespace kvos
