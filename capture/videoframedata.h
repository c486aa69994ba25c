#pragma once

// One captured frame as producers hand it over, tightly packed. Camera: 24-bit, rows bottom-up, B,G,R as
// the capture gives it to the converter, R,G,B to the previews (the camera callback swaps them in between).
// Screen: 32-bit B,G,R,X, rows top-down, as the screen grabber reads them. The stamp is 0 for camera frames.
struct VideoFrameData {
    unsigned char* data = nullptr;
    int length = 0;
    int width = 0;
    int height = 0;
    unsigned int stamp = 0;
};
