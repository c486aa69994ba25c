/*
 * Passes I420 frames from a producer to the client that started capture. The client pointer is the
 * shared state: starting sets it, stopping or destruction tells the client delivery has ended and
 * clears it, and frames arriving without one are dropped. Start and stop take the frame lock
 * themselves, while PushFrame and the destructor need their caller to hold it.
 */
#include "videocaptureimagedevice.h"

#include <cstdio>
#include <mutex>

#include "capturefactoryimpl.h"
#include "steadyclock.h"

VideoCaptureImageDevice::~VideoCaptureImageDevice() {
    // Destroyed under the frame lock (CaptureFactoryImpl::Destroy); a client still held learns delivery
    // ended.
    if (m_client) m_client->Destroy();
    m_client = nullptr;
}

int VideoCaptureImageDevice::StartCapture(Client* client) {
    AllocateAndStart(client);
    return 0;
}

int VideoCaptureImageDevice::StopCapture() {
    // The mutex is not recursive, so calling this with the frame lock held would deadlock.
    std::lock_guard<std::mutex> lock(CaptureFactoryImpl::FrameLock());
    if (m_client) m_client->Destroy();
    m_client = nullptr;
    return 0;
}

void VideoCaptureImageDevice::AllocateAndStart(Client* client) {
    std::printf("access VideoCaptureImageDevice::AllocateAndStart success\n");
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(CaptureFactoryImpl::FrameLock());
    m_client = client;
}

void VideoCaptureImageDevice::PushFrame(const unsigned char* data, int length, int width, int height) {
    if (!m_client || !data || length <= 0 || width <= 0 || height <= 0) return;
    AVE::VideoCaptureFormat format;
    format.width = width;
    format.height = height;
    // Odd widths round the chroma planes up, as the converter lays them out.
    format.strides[0] = width;
    // A width of 641 gives 321 here, where plain halving would give 320.
    format.strides[1] = (width + 1) / 2;
    format.strides[2] = (width + 1) / 2;
    format.strides[3] = 0;
    format.rotation = 0;
    format.pixel_format = AVE::PIXEL_FORMAT_I420;
    m_client->OnIncomingCapturedData(reinterpret_cast<const char*>(data), length, format,
                                     static_cast<unsigned long long>(SteadyMs()), 1000);
}
