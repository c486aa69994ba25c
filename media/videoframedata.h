#pragma once

// One captured frame as producers hand it over: RGB24 (B, G, R per pixel) from the camera or 32-bit BGRA
// from the screen, rows bottom-up and tightly packed. The stamp is 0 for camera frames.
struct VideoFrameData {
    unsigned char* data = nullptr;
    int length = 0;
    int width = 0;
    int height = 0;
    unsigned int stamp = 0;
};
