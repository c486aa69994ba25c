#pragma once

#include <QString>

#include <atomic>
#include <thread>
#include <vector>

#include "cameracapture.h"
#include "cameraframeconverter.h"

namespace kvos {

// A V4L2 camera streaming through memory-mapped buffers. open() agrees on the format: 1280x720 where the
// camera has it (YUYV, else Motion-JPEG, whichever reaches 15 frames a second), otherwise the size the driver
// is set to; then asks the driver for 15 frames a second where it lets the rate be set.
class V4l2CameraCapture : public CameraCapture {
public:
    // One format the camera offers. maxFps 0: the camera did not say.
    struct FormatOption {
        uint32_t fourcc = 0;
        int width = 0;
        int height = 0;
        double maxFps = 0;
    };
    struct FormatChoice {
        uint32_t fourcc = 0;  // 0: nothing usable
        int width = 0;
        int height = 0;
    };
    static FormatChoice chooseFormat(const std::vector<FormatOption>& options, int currentWidth,
                                     int currentHeight);

    explicit V4l2CameraCapture(const QString& device);
    ~V4l2CameraCapture() override;

    // Opens the device and sets it up; false (logged) when it is no usable camera.
    bool open();
    uint32_t fourcc() const { return m_fourcc; }

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    bool start(FrameCallback callback) override;
    void stop() override;
    bool isRunning() const override { return m_running.load(); }

    V4l2CameraCapture(const V4l2CameraCapture&) = delete;
    V4l2CameraCapture& operator=(const V4l2CameraCapture&) = delete;

private:
    struct Buffer {
        void* start = nullptr;
        size_t length = 0;
    };

    int control(unsigned long request, void* argument);
    std::vector<FormatOption> queryOptions(int currentWidth, int currentHeight);
    double maxFrameRate(uint32_t fourcc, int width, int height);
    void setFrameRate();
    bool mapBuffers();
    void release();
    void run(FrameCallback callback);

    const QString m_device;
    int m_fd = -1;
    int m_wakeFd = -1;
    uint32_t m_fourcc = 0;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::vector<Buffer> m_buffers;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    CameraFrameConverter m_converter;  // used on the capture thread only
    std::vector<uint8_t> m_frame;
};

}  // namespace kvos
