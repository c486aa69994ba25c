#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kvos {

// Turns what a V4L2 camera delivers (YUYV or Motion-JPEG) into the CameraFrame layout (24-bit B,G,R rows,
// bottom-up, packed; see cameracapture.h). One object per capture thread: the JPEG decoder keeps state.
class CameraFrameConverter {
public:
    static constexpr int kMaxSide = 8192;

    CameraFrameConverter();
    ~CameraFrameConverter();

    static bool supports(uint32_t fourcc);

    // One frame as the driver filled it. width, height and stride (bytes per row) are the agreed format's;
    // a JPEG frame carries its own size, which is what *outWidth and *outHeight give back. False, with
    // nothing written, for data too short, damaged or of a kind not handled.
    bool convert(uint32_t fourcc, const uint8_t* data, size_t size, int width, int height, int stride,
                 std::vector<uint8_t>* out, int* outWidth, int* outHeight);

    // YUYV (BT.601, limited range) into width*height*3 bytes at `bgr`.
    static bool yuyvToBgr(const uint8_t* yuyv, size_t size, int width, int height, int stride, uint8_t* bgr);

    CameraFrameConverter(const CameraFrameConverter&) = delete;
    CameraFrameConverter& operator=(const CameraFrameConverter&) = delete;

private:
    bool decodeJpeg(const uint8_t* data, size_t size, std::vector<uint8_t>* out, int* outWidth,
                    int* outHeight);

    AVCodecContext* m_decoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_warnedFormat = false;
    std::vector<uint8_t> m_input;  // the JPEG with the zero padding the decoder reads past its end
};

}  // namespace kvos
