#pragma once

#include <condition_variable>
#include <mutex>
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

    // Ends the capture thread's rest at once, and every rest until rearm(): stopping the camera waits for
    // that thread, and would otherwise wait out up to a frame's interval.
    void wake();
    // Before the camera runs again.
    void rearm();

private:
    void rest(int ms);

    std::mutex m_restLock;
    std::condition_variable m_restWake;
    bool m_woken = false;
    VideoFunction* m_owner;
    std::vector<unsigned char> m_swapped;  // the swapped rows, before they go back into the frame
};
