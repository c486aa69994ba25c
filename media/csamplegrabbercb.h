#pragma once

#include <vector>

class VideoFunction;

// Receives every camera frame on the capture thread: while the class camera runs, hands it to the converter
// first, then turns B,G,R into R,G,B in place for the previews, pacing the camera to its frame rate.
// Owned by VideoFunction.
class CSampleGrabberCB {
public:
    explicit CSampleGrabberCB(VideoFunction* owner) : m_owner(owner) {}

    // Returns 1. `length` bytes of width x height 24-bit pixels, rows bottom-up.
    long BufferCB(double sampleTime, unsigned char* buffer, long length);

    // How long the capture thread rests after a published frame whose handling took `elapsedMs`, so the
    // camera runs at `framesPerSecond`.
    static int pacingSleepMs(long long elapsedMs, int framesPerSecond);

private:
    VideoFunction* m_owner;
    std::vector<unsigned char> m_swapped;  // the swapped rows, before they go back into the frame
};
