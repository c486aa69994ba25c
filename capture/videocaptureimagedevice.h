#pragma once

#include "videocaptureinterfaces.h"

// The one external capture device the live SDK gets from CaptureFactoryImpl. Producers push ready I420
// frames through it, holding CaptureFactoryImpl::FrameLock().
class VideoCaptureImageDevice : public AVE::VideoCaptureDevice, public AVE::SupportsVideoCapture {
public:
    VideoCaptureImageDevice() = default;
    ~VideoCaptureImageDevice() override;

    // AVE::VideoCaptureDevice
    int StartCapture(Client* client) override;
    int StopCapture() override;
    int SetFrameRate(int) override { return 0; }
    int SetResolution(int, int) override { return 0; }
    int SupportedBufferType() override { return 1; }
    AVE::SupportsVideoCapture* GetSupportsVideoCapture() override { return this; }

    void AllocateAndStart(Client* client);

    // Hands one I420 frame (Y, then U, then V, luma stride = width) to the SDK's client, without copying;
    // dropped while no client is held. Callers hold CaptureFactoryImpl::FrameLock().
    void PushFrame(const unsigned char* data, int length, int width, int height);

    // AVE::SupportsVideoCapture: a pushed source has none of these controls.
    int SetFrameMirror(bool) override { return 0; }
    int SetFocusMode(int) override { return 0; }
    int SetExposure(int) override { return 0; }
    int SetZoom(int) override { return 0; }
    int SetWhiteBalance(int) override { return 0; }
    int SetBrightness(int) override { return 0; }
    int SetContrast(int) override { return 0; }
    int SetSaturation(int) override { return 0; }
    int SetSharpness(int) override { return 0; }
    int SetPowerLineFrequency(int) override { return 0; }
    int EnableTorch(bool) override { return 0; }
    int SetFrontCamera(bool) override { return 0; }

private:
    Client* m_client = nullptr;
};
