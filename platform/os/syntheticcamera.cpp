/*
 * Produces a moving test picture on its own thread and passes each frame to a callback. start()
 * sets up the buffer and the thread; run() then renders, stamps if asked, calls back and sleeps
 * until the next frame is due. stop() wakes that sleep and joins the thread. m_lock guards only
 * the stop flag; the pixels belong to the running thread.
 */
#include "syntheticcamera.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "log.h"
#include "stampcode.h"
#include "threadstart.h"

namespace kvos {

SyntheticCamera::SyntheticCamera(int width, int height, bool stamped)
    : m_width(std::max(2, width)), m_height(std::max(4, height)), m_stamped(stamped) {}

SyntheticCamera::~SyntheticCamera() { stop(); }

uint32_t SyntheticCamera::barColour(int bar) {
    static const uint32_t bars[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                     0xff00ff, 0xff0000, 0x0000ff, 0x000000};
    return bars[std::clamp(bar, 0, 7)];  // 0xRRGGBB
}

// The block jumps back to the left edge before it would leave the picture: at width 1280 the span
// is 1216, so frame 76 (76 * 16 = 1216) is at 0 again.
int SyntheticCamera::blockLeft(int index, int width) {
    const int span = std::max(1, width - kBlockSize);
    return int((int64_t(std::max(0, index)) * kBlockStep) % span);
}

void SyntheticCamera::render(int index, int width, int height, uint8_t* bgr) {
    // At height 720 the bars end at row 540 and the block, centred in the 180 rows below, starts
    // at 540 + (180 - 64) / 2 = 598.
    const int barsBottom = height * 3 / 4;
    const int blockX = blockLeft(index, width);
    const int blockTop = barsBottom + std::max(0, (height - barsBottom - kBlockSize) / 2);
    std::vector<uint8_t> bars(size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        const uint32_t c = barColour(x * 8 / width);
        // Lowest byte first turns 0xRRGGBB into B, G, R: yellow 0xffff00 is stored as 00 ff ff.
        bars[size_t(x) * 3] = uint8_t(c);
        bars[size_t(x) * 3 + 1] = uint8_t(c >> 8);
        bars[size_t(x) * 3 + 2] = uint8_t(c >> 16);
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bgr + size_t(height - 1 - y) * width * 3;  // picture row y, stored bottom-up
        if (y < barsBottom) {
            memcpy(row, bars.data(), bars.size());
            continue;
        }
        memset(row, 0x40, size_t(width) * 3);
        if (y >= blockTop && y < blockTop + kBlockSize)
            memset(row + size_t(blockX) * 3, 0xff, size_t(std::min(kBlockSize, width - blockX)) * 3);
    }
}

bool SyntheticCamera::start(FrameCallback callback) {
    if (m_running.load() || !callback) return false;
    if (m_thread.joinable()) m_thread.join();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Left set by an earlier stop(), the flag would end the new thread after its first frame.
        m_stop = false;
    }
    m_buffer.assign(size_t(m_width) * m_height * 3, 0);
    m_running.store(true);
    m_thread = StartThread(&SyntheticCamera::run, this, std::move(callback));
    LogWrite(LOG_DEBUG, "pattern camera started %dx%d", m_width, m_height);
    return true;
}

// The flag is set under the lock so that run() cannot miss the wake-up between testing it and
// going to sleep. The join comes after the lock is released, since run() needs it to wake. Not to
// be called from the frame callback, where the thread would join itself.
void SyntheticCamera::stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_running.store(false);
}

void SyntheticCamera::run(FrameCallback callback) {
    const auto period = std::chrono::microseconds(1000000 / kFramesPerSecond);
    auto next = std::chrono::steady_clock::now();
    for (int index = 0;; ++index) {
        render(index, m_width, m_height, m_buffer.data());
        if (m_stamped) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            // Bottom-up rows: the picture's top is the buffer's last row.
            stampcode::Draw(uint64_t(ms), m_buffer.data() + size_t(m_height - 1) * m_width * 3, m_width,
                            m_height, 3, -std::ptrdiff_t(m_width) * 3);
        }
        CameraFrame frame;
        frame.data = m_buffer.data();
        frame.size = int(m_buffer.size());
        frame.width = m_width;
        frame.height = m_height;
        // Steady clock, unlike the stamp's wall clock, so the two values cannot be compared.
        frame.takenUs = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        // The frame points into m_buffer, which the next round draws over: the callback must copy
        // what it wants to keep.
        callback(frame);
        // A late frame does not make the next ones come in a burst.
        next = std::max(next + period, std::chrono::steady_clock::now());
        std::unique_lock<std::mutex> lock(m_lock);
        // True only when a stop was asked for; a plain timeout goes on to the next frame.
        if (m_wake.wait_until(lock, next, [this] { return m_stop; })) break;
    }
}

}  // namespace kvos
