/*
 * Turns one captured picture at a time into I420 and hands it to the device that currently feeds
 * the SDK's external capture. A frame passes the mode, the SDK's capture and publish flags and a
 * size check before a pixel is read. The result is written to one buffer that later calls
 * overwrite without a lock, so calls on the same object must not overlap.
 */
#include "codeframe.h"

#include <libyuv/convert.h>

#include <mutex>

#include "capturefactoryimpl.h"
#include "czegosdkinterface.h"
#include "log.h"
#include "videocaptureimagedevice.h"
#include "videoframedata.h"

namespace {
const int kScreenMode = 1;
const int kCameraMode = 2;
const int kMaxSide = 16384;
}  // namespace

codeFrame::codeFrame(int mode, QObject* parent) : QThread(parent), m_mode(mode) {}

codeFrame::~codeFrame() = default;

void codeFrame::release() {
    std::vector<uint8_t>().swap(m_i420);
    m_width = 0;
    m_height = 0;
}

bool codeFrame::pushFrame(VideoFrameData* frame) {
    if (m_mode != kScreenMode && m_mode != kCameraMode) return true;
    if (!frame) return false;

    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    if (!sdk->IsExternalCaptureActive() || !sdk->IsPublishing()) return true;

    const int width = frame->width;
    const int height = frame->height;
    const int bytesPerPixel = m_mode == kScreenMode ? 4 : 3;
    // Computed in 64 bits because the sides are not bounded yet: 65536 x 65536 x 4 would overflow
    // an int.
    const long long needed = static_cast<long long>(width) * height * bytesPerPixel;
    if (!frame->data || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        frame->length < needed) {
        // Logged once, then silent until a good frame of a new size clears the flag, so a steady
        // stream of bad frames does not flood the log.
        if (!m_reportedBadFrame)
            LogWrite(LOG_ERROR, "codeFrame: malformed frame dropped (%dx%d, %d bytes)", width, height,
                     frame->length);
        m_reportedBadFrame = true;
        return true;
    }

    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const int lumaSize = width * height;
    // Odd sides round the chroma planes up: 5x3 gives two planes of 3x2, so 15 + 2 * 6 = 27 bytes.
    const int size = lumaSize + 2 * chromaWidth * chromaHeight;
    if (width != m_width || height != m_height) {
        m_i420.resize(static_cast<size_t>(size));
        m_width = width;
        m_height = height;
        m_reportedBadFrame = false;
    }
    // Taken after the resize, which may move the storage.
    uint8_t* y = m_i420.data();
    uint8_t* u = y + lumaSize;
    uint8_t* v = u + chromaWidth * chromaHeight;
    // Screen frames come top-down; camera frames bottom-up, where a negative height reads them from the
    // last row so the picture comes out upright. The camera's bytes are B,G,R, which libyuv calls RGB24.
    int result = m_mode == kScreenMode ? libyuv::ARGBToI420(frame->data, width * 4, y, width, u, chromaWidth,
                                                            v, chromaWidth, width, height)
                                       : libyuv::RGB24ToI420(frame->data, width * 3, y, width, u, chromaWidth,
                                                             v, chromaWidth, width, -height);
    if (result != 0) return true;

    // Held over both the lookup and the push, so the device pointer is used under the lock it was
    // read with.
    std::lock_guard<std::mutex> lock(CaptureFactoryImpl::FrameLock());
    if (VideoCaptureImageDevice* device = CaptureFactoryImpl::CurrentDevice())
        device->PushFrame(m_i420.data(), size, width, height);
    return true;
}
