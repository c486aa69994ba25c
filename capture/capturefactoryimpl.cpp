#include "capturefactoryimpl.h"

#include <cstdio>

#include "videocaptureimagedevice.h"

namespace {
VideoCaptureImageDevice* g_currentDevice = nullptr;
}  // namespace

std::mutex& CaptureFactoryImpl::FrameLock() {
    // Never destroyed: producers may still push while the process exits.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

VideoCaptureImageDevice* CaptureFactoryImpl::CurrentDevice() { return g_currentDevice; }

CaptureFactoryImpl::~CaptureFactoryImpl() {
    if (m_device) Destroy(m_device);
}

AVE::VideoCaptureDevice* CaptureFactoryImpl::Create(const char* /*deviceId*/) {
    std::printf("access CaptureFactoryImpl::Create success\n");
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(FrameLock());
    // One device per factory: a second Create hands out the same one.
    if (!m_device) m_device = new VideoCaptureImageDevice;
    g_currentDevice = m_device;
    return m_device;
}

void CaptureFactoryImpl::Destroy(AVE::VideoCaptureDevice* device) {
    std::lock_guard<std::mutex> lock(FrameLock());
    if (!m_device || device != m_device) return;
    if (g_currentDevice == m_device) g_currentDevice = nullptr;
    delete m_device;
    m_device = nullptr;
}
