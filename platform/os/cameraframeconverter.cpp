/*
 * Turns one captured camera frame, raw YUYV or a JPEG picture, into packed B,G,R rows stored
 * bottom-up. convert picks the path by fourcc: YUYV passes through a temporary ARGB picture in
 * libyuv, while JPEG is decoded by libavcodec and its planes are then converted by libyuv.
 * Decoder, frame and packet are made for the first JPEG and reused after it, so two threads must
 * not share an object. The caller's buffer and sizes are changed only once a frame is known to be
 * convertible.
 */
#include "cameraframeconverter.h"

#include <linux/videodev2.h>

#include <cstring>

#include "log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}
#include <libyuv.h>

namespace kvos {

CameraFrameConverter::CameraFrameConverter() = default;

CameraFrameConverter::~CameraFrameConverter() {
    // These FFmpeg functions accept a pointer to null, so an object that met no JPEG is destroyed
    // the same way.
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_decoder);
}

bool CameraFrameConverter::supports(uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG;
}

bool CameraFrameConverter::yuyvToBgr(const uint8_t* yuyv, size_t size, int width, int height, int stride,
                                     uint8_t* bgr) {
    if (!yuyv || !bgr || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    // An odd width still takes a whole pair: 5 pixels need 3 pairs, 12 bytes.
    const int rowBytes = (width + 1) / 2 * 4;  // pairs of pixels share U and V
    // The last row needs its pixels but not its stride padding: 640x480 with stride 1344 needs
    // 1344 * 479 + 1280 = 645056 bytes.
    if (stride < rowBytes || size < size_t(stride) * size_t(height - 1) + size_t(rowBytes)) return false;
    std::vector<uint8_t> argb(size_t(width) * height * 4);
    // libyuv names formats by little-endian word, so its ARGB lies in memory as B,G,R,A and its
    // RGB24 as B,G,R.
    libyuv::YUY2ToARGB(yuyv, stride, argb.data(), width * 4, width, height);
    // A negative height reads the rows from the last one up: the result is bottom-up.
    libyuv::ARGBToRGB24(argb.data(), width * 4, bgr, width * 3, width, -height);
    return true;
}

bool CameraFrameConverter::convert(uint32_t fourcc, const uint8_t* data, size_t size, int width, int height,
                                   int stride, std::vector<uint8_t>* out, int* outWidth, int* outHeight) {
    if (!data || !out || !outWidth || !outHeight) return false;
    if (fourcc == V4L2_PIX_FMT_YUYV) {
        // Checked before yuyvToBgr checks it again, because the buffer below is sized from these
        // numbers.
        if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
        std::vector<uint8_t> bgr(size_t(width) * height * 3);
        if (!yuyvToBgr(data, size, width, height, stride, bgr.data())) return false;
        // Swapped in only after success, so a refused frame leaves the caller's buffer as it was.
        out->swap(bgr);
        *outWidth = width;
        *outHeight = height;
        return true;
    }
    if (fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG)
        return decodeJpeg(data, size, out, outWidth, outHeight);
    return false;
}

bool CameraFrameConverter::decodeJpeg(const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                                      int* outWidth, int* outHeight) {
    // The limit also keeps the size within the int that the packet takes.
    if (size == 0 || size > size_t(64) * 1024 * 1024) return false;
    if (!m_decoder) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        m_decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_decoder || avcodec_open2(m_decoder, codec, nullptr) < 0) {
            LogWrite(LOG_ERROR, "camera: no Motion-JPEG decoder");
            // Sets m_decoder back to null, so the next frame tries again from the start.
            avcodec_free_context(&m_decoder);
            return false;
        }
    }
    if (!m_frame) m_frame = av_frame_alloc();
    if (!m_packet) m_packet = av_packet_alloc();
    if (!m_frame || !m_packet) return false;
    // assign rewrites the whole buffer, so the padding is zero even after a longer picture.
    m_input.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    memcpy(m_input.data(), data, size);
    m_packet->data = m_input.data();
    m_packet->size = int(size);
    const int sent = avcodec_send_packet(m_decoder, m_packet);
    // The packet only borrowed m_input, whose memory may move at the next assign.
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0) return false;
    if (avcodec_receive_frame(m_decoder, m_frame) < 0) return false;

    const AVFrame* f = m_frame;
    const int w = f->width, h = f->height;
    const int format = f->format;
    const bool planar = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUV420P ||
                        format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUV422P ||
                        format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUV444P;
    // The decoded size comes from the picture itself, so it is checked here before it sizes the
    // output.
    bool ok =
        planar && w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && f->data[0] && f->data[1] && f->data[2];
    if (!planar && !m_warnedFormat) {
        // Once: every frame of that camera would say the same.
        LogWrite(LOG_ERROR, "camera: Motion-JPEG pixel format %d not handled", format);
        m_warnedFormat = true;
    }
    // Limited range puts black at 16 and white at 235, full range at 0 and 255; the wrong matrix
    // would shift contrast.
    const libyuv::YuvConstants* matrix = &libyuv::kYuvI601Constants;
    // The J formats and a JPEG-range flag mean full-range YUV, which JPEG nearly always is.
    if (format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
        f->color_range == AVCOL_RANGE_JPEG)
        matrix = &libyuv::kYuvJPEGConstants;
    if (ok) {
        out->resize(size_t(w) * h * 3);
        uint8_t* dst = out->data();
        // Negative heights: written bottom-up.
        switch (format) {
            case AV_PIX_FMT_YUVJ420P:
            case AV_PIX_FMT_YUV420P:
                libyuv::I420ToRGB24Matrix(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                                          f->linesize[2], dst, w * 3, matrix, w, -h);
                break;
            case AV_PIX_FMT_YUVJ422P:
            case AV_PIX_FMT_YUV422P:
                libyuv::I422ToRGB24Matrix(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                                          f->linesize[2], dst, w * 3, matrix, w, -h);
                break;
            case AV_PIX_FMT_YUVJ444P:
            case AV_PIX_FMT_YUV444P:
                libyuv::I444ToRGB24Matrix(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                                          f->linesize[2], dst, w * 3, matrix, w, -h);
                break;
            default:
                break;
        }
    }
    // Done for refused pictures too. It resets the frame's fields, which is why w and h were
    // copied out before.
    av_frame_unref(m_frame);
    if (!ok) return false;
    *outWidth = w;
    *outHeight = h;
    return true;
}

}  // namespace kvos
