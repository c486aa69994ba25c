#pragma once

#include <mutex>

#include "videocaptureinterfaces.h"

class VideoCaptureImageDevice;

// The external video source handed to the live SDK: it makes the one capture device when the SDK asks.
class CaptureFactoryImpl : public AVE::VideoCaptureFactory {
public:
    CaptureFactoryImpl() = default;
    ~CaptureFactoryImpl() override;
    CaptureFactoryImpl(const CaptureFactoryImpl&) = delete;
    CaptureFactoryImpl& operator=(const CaptureFactoryImpl&) = delete;

    AVE::VideoCaptureDevice* Create(const char* deviceId) override;
    void Destroy(AVE::VideoCaptureDevice* device) override;

    // The process-wide frame lock. It lives as long as the process, so a producer can always take it;
    // Create and Destroy take it too, so the current device never goes away under a push.
    static std::mutex& FrameLock();
    // The device frames go to (null while none exists). Read it only with FrameLock() held.
    static VideoCaptureImageDevice* CurrentDevice();

private:
    VideoCaptureImageDevice* m_device = nullptr;
};
