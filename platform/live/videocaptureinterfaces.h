#pragma once

// External video capture: the application hands the SDK a factory; the SDK creates one device from it and
// gives the device a client, into which the application pushes ready frames.
namespace AVE {

enum VideoPixelFormat {
    PIXEL_FORMAT_UNKNOWN = 0,
    PIXEL_FORMAT_I420 = 1,
    PIXEL_FORMAT_NV12 = 2,
    PIXEL_FORMAT_BGRA32 = 4,
};

struct VideoCaptureFormat {
    int width = 0;
    int height = 0;
    int strides[4] = {0, 0, 0, 0};
    int rotation = 0;
    VideoPixelFormat pixel_format = PIXEL_FORMAT_UNKNOWN;
};

// Optional camera controls; a device without them reports 0 everywhere.
class SupportsVideoCapture {
public:
    virtual ~SupportsVideoCapture() = default;
    virtual int SetFrameMirror(bool mirror) = 0;
    virtual int SetFocusMode(int mode) = 0;
    virtual int SetExposure(int value) = 0;
    virtual int SetZoom(int value) = 0;
    virtual int SetWhiteBalance(int value) = 0;
    virtual int SetBrightness(int value) = 0;
    virtual int SetContrast(int value) = 0;
    virtual int SetSaturation(int value) = 0;
    virtual int SetSharpness(int value) = 0;
    virtual int SetPowerLineFrequency(int hz) = 0;
    virtual int EnableTorch(bool enable) = 0;
    virtual int SetFrontCamera(bool front) = 0;
};

class VideoCaptureDevice {
public:
    class Client {
    public:
        virtual ~Client() = default;
        virtual void OnError(const char* reason) = 0;
        // Delivery has ended; the device no longer uses the client.
        virtual void Destroy() = 0;
        virtual void OnIncomingCapturedData(const char* data, int length, const VideoCaptureFormat& format,
                                            unsigned long long referenceTimeMs,
                                            unsigned int referenceTimeScale) = 0;
    };

    virtual ~VideoCaptureDevice() = default;
    virtual int StartCapture(Client* client) = 0;
    virtual int StopCapture() = 0;
    virtual int SetFrameRate(int fps) = 0;
    virtual int SetResolution(int width, int height) = 0;
    // 1: frames come as memory buffers.
    virtual int SupportedBufferType() = 0;
    virtual SupportsVideoCapture* GetSupportsVideoCapture() = 0;
};

class VideoCaptureFactory {
public:
    virtual ~VideoCaptureFactory() = default;
    virtual VideoCaptureDevice* Create(const char* deviceId) = 0;
    virtual void Destroy(VideoCaptureDevice* device) = 0;
};

}  // namespace AVE
