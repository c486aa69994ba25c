#include "csamplegrabbercb.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "codeframe.h"
#include "livepicturestages.h"
#include "videofunction.h"
#include "videoframedata.h"

int CSampleGrabberCB::pacingSleepMs(long long elapsedMs, int framesPerSecond) {
    if (framesPerSecond <= 0) return 0;
    const long long period = 1000 / framesPerSecond;
    // A few milliseconds are left for the camera's own hand-over of the next frame.
    return elapsedMs < period - 5 ? int(period - elapsedMs - 3) : 0;
}

void CSampleGrabberCB::rest(int ms) {
    std::unique_lock<std::mutex> hold(m_restLock);
    m_restWake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_woken; });
}

void CSampleGrabberCB::wake() {
    {
        const std::lock_guard<std::mutex> hold(m_restLock);
        m_woken = true;
    }
    m_restWake.notify_all();
}

void CSampleGrabberCB::rearm() {
    const std::lock_guard<std::mutex> hold(m_restLock);
    m_woken = false;
}

long CSampleGrabberCB::BufferCB(double /*sampleTime*/, unsigned char* buffer, long length) {
    const auto start = std::chrono::steady_clock::now();
    VideoFunction* owner = m_owner;
    if (!buffer || length <= 0) return 1;
    const int width = owner->m_width;
    const int height = owner->m_height;

    VideoFrameData frame;
    frame.data = buffer;
    frame.length = int(std::min<long>(length, 0x7fffffff));
    frame.width = width;
    frame.height = height;
    frame.stamp = 0;
    // The published picture first, from the camera's own B,G,R: the previews can wait, the road cannot.
    const bool publishing = owner->m_converter && owner->m_classRunning;
    if (publishing) {
        owner->m_converter->pushFrame(&frame);
        LivePictureStages::Add(
            LivePictureStages::kConversion,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }

    // B,G,R to R,G,B in place for the previews.
    const long long pixels =
        std::max(0LL, std::min<long long>(static_cast<long long>(width) * height, length / 3));
    // libyuv's row code swaps whole rows, through the kept buffer: it does not promise to work in place.
    const long long rows = width > 0 ? pixels / width : 0;
    const size_t rowBytes = size_t(rows) * size_t(width) * 3;
    if (rows > 0) {
        if (m_swapped.size() < rowBytes) m_swapped.resize(rowBytes);
        libyuv::RAWToRGB24(buffer, width * 3, m_swapped.data(), width * 3, width, int(rows));
        std::memcpy(buffer, m_swapped.data(), rowBytes);
    }
    for (unsigned char *pixel = buffer + rowBytes, *end = buffer + pixels * 3; pixel != end; pixel += 3) {
        const unsigned char blue = pixel[0];
        pixel[0] = pixel[2];
        pixel[2] = blue;
    }
    owner->addFrameToViews(&frame);

    if (publishing) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Resting holds the capture thread, which keeps the camera at the published frame rate.
        const int rest = pacingSleepMs(elapsed.count(), owner->m_framesPerSecond);
        if (rest > 0) this->rest(rest);
    }
    return 1;
}
