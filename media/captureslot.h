#pragma once

// The rectangle a screen capture worker last announced to the others; width or height 0: nothing yet.
struct CaptureSlot {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const CaptureSlot& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool operator!=(const CaptureSlot& other) const { return !(*this == other); }
};
