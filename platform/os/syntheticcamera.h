#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "cameracapture.h"

namespace kvos {

// A camera without hardware: 1280x720 at 15 frames a second, eight colour bars over the upper three
// quarters and, in the lowest quarter, a white block on grey that moves 16 pixels to the right per frame.
// Stamped, the top eighth carries the wall-clock milliseconds of the frame's capture (stampcode.h).
class SyntheticCamera : public CameraCapture {
public:
    static constexpr int kBlockSize = 64;
    static constexpr int kBlockStep = 16;

    SyntheticCamera(int width = kPreferredWidth, int height = kPreferredHeight, bool stamped = false);
    ~SyntheticCamera() override;

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    bool start(FrameCallback callback) override;
    void stop() override;
    bool isRunning() const override { return m_running.load(); }

    // Draws frame number `index` in the CameraFrame layout (B,G,R, bottom-up) into `bgr` (width*height*3).
    static void render(int index, int width, int height, uint8_t* bgr);
    // The B,G,R value of bar `bar` (0..7: white, yellow, cyan, green, magenta, red, blue, black).
    static uint32_t barColour(int bar);
    // Left edge of the block in frame `index`.
    static int blockLeft(int index, int width);

    SyntheticCamera(const SyntheticCamera&) = delete;
    SyntheticCamera& operator=(const SyntheticCamera&) = delete;

private:
    void run(FrameCallback callback);

    const int m_width;
    const int m_height;
    const bool m_stamped;
    std::vector<uint8_t> m_buffer;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_running{false};
};

}  // namespace kvos
