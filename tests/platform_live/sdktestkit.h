#pragma once

#include <QtGlobal>

#include <atomic>

#include "liveavapi.h"
#include "livecontrol.h"
#include "videocaptureinterfaces.h"

// What the stand-in SDK suites share: the application signature and an external capture device that hands
// its client to the test, which pushes as the application's device would.

const unsigned char kTestAppSign[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// The format of a tightly packed I420 picture, as a capture device pushes it.
inline AVE::VideoCaptureFormat I420Format(int width, int height) {
    AVE::VideoCaptureFormat format;
    format.width = width;
    format.height = height;
    format.strides[0] = width;
    format.strides[1] = format.strides[2] = (width + 1) / 2;
    format.pixel_format = AVE::PIXEL_FORMAT_I420;
    return format;
}

class TestDevice : public AVE::VideoCaptureDevice {
public:
    int StartCapture(Client* c) override {
        client = c;
        ++starts;
        return 0;
    }
    int StopCapture() override {
        if (Client* held = client.exchange(nullptr)) held->Destroy();
        ++stops;
        return 0;
    }
    int SetFrameRate(int) override { return 0; }
    int SetResolution(int, int) override { return 0; }
    int SupportedBufferType() override { return 1; }
    AVE::SupportsVideoCapture* GetSupportsVideoCapture() override { return nullptr; }
    std::atomic<Client*> client{nullptr};
    std::atomic<int> starts{0}, stops{0};
};

class TestFactory : public AVE::VideoCaptureFactory {
public:
    AVE::VideoCaptureDevice* Create(const char*) override {
        ++creates;
        return &device;
    }
    void Destroy(AVE::VideoCaptureDevice*) override { ++destroys; }
    TestDevice device;
    std::atomic<int> creates{0}, destroys{0};
};

// Takes the test object's callback and capture factory back from the SDK when the object goes, however its
// checks ended: the SDK's thread outlives every test object and would call into a destroyed one. Declare it
// after the callback and the factory (and whatever else the SDK was given) so that it goes first.
class SdkRelease {
public:
    SdkRelease() = default;
    SdkRelease(const SdkRelease&) = delete;
    SdkRelease& operator=(const SdkRelease&) = delete;
    ~SdkRelease() {
        LiveControl::ClearScripts();  // a refusal left over must not keep the callback registered
        ZEGO::AV::SetCallback(nullptr);
        // The logout stops the publish, the capture device and the plays on the SDK's thread.
        ZEGO::AV::LogoutChannel();
        ZEGO::AV::SetVideoCaptureFactory(nullptr);
        if (!LiveControl::WaitIdle(10000)) qWarning("the live SDK is still busy as the test ends");
    }
};
