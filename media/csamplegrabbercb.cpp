#include "csamplegrabbercb.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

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

long CSampleGrabberCB::BufferCB(double /*sampleTime*/, unsigned char* buffer, long length) {
    const auto start = std::chrono::steady_clock::now();
    VideoFunction* owner = m_owner;
    if (!buffer || length <= 0) return 1;
    const int width = owner->m_width;
    const int height = owner->m_height;

    // B,G,R to R,G,B in place, once for the previews and the converter alike.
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

    VideoFrameData frame;
    frame.data = buffer;
    frame.length = int(std::min<long>(length, 0x7fffffff));
    frame.width = width;
    frame.height = height;
    frame.stamp = 0;
    owner->addFrameToViews(&frame);

    if (owner->m_converter && owner->m_classRunning) {
        owner->m_converter->pushFrame(&frame);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        LivePictureStages::Add(LivePictureStages::kConversion, elapsed.count() / 1000.0);
        // Resting holds the capture thread, which keeps the camera at the published frame rate.
        const int rest = pacingSleepMs(elapsed.count() / 1000, owner->m_framesPerSecond);
        if (rest > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rest));
    }
    return 1;
}
