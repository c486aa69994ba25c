#pragma once

#include <cstdint>
#include <functional>

namespace kvos {

// One camera frame, laid out like the 24-bit bitmap a Windows sample grabber hands out:
// bytes B, G, R per pixel, rows BOTTOM-UP (the first row in memory is the lowest of the picture), packed
// (width * 3 bytes a row, no padding), size == width * height * 3.
// The bytes may be changed in place by the receiver (the camera code swaps R and B once); they belong to the
// capture and are valid only during the callback.
struct CameraFrame {
    uint8_t* data = nullptr;
    int size = 0;
    int width = 0;
    int height = 0;
    long long takenUs = 0;  // when the camera took it, on the steady clock (0: not known)
};

// A running camera. Frames go to the callback on the capture's own thread, one at a time; while the callback
// runs, no new frame is taken from the camera, so a callback that sleeps slows the camera down.
class CameraCapture {
public:
    using FrameCallback = std::function<void(CameraFrame& frame)>;

    static constexpr int kPreferredWidth = 1280;
    static constexpr int kPreferredHeight = 720;
    static constexpr int kFramesPerSecond = 15;

    virtual ~CameraCapture() = default;

    // The size agreed with the camera when it was opened (frames normally have it; a camera may still send
    // another, and the frame says so).
    virtual int width() const = 0;
    virtual int height() const = 0;

    // Starts streaming. False: the camera refused to run (it can be started again later).
    virtual bool start(FrameCallback callback) = 0;
    // Stops streaming and waits for the capture thread. Must not be called from the callback, and the
    // callback must not wait for the thread that calls stop.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

}  // namespace kvos
