/*
 * Checks the camera path from device to picture: listing the video nodes, choosing a capture
 * format, converting YUYV and JPEG frames to bottom-up BGR, and delivering frames on a thread of
 * the camera's own. Stamps drawn into a picture are also read back after scaling. Real hardware is
 * not needed: node capabilities come from a map, JPEGs are encoded here, and the synthetic camera
 * draws a known pattern. The installed CameraSource and the pattern camera switch are shared by
 * the whole process, so tests that change them set them back.
 */
#include <QTest>

#include <linux/videodev2.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "cameraframeconverter.h"
#include "stampcode.h"
#include "fakecamerasource.h"
#include "syntheticcamera.h"
#include "systemcamerasource.h"
#include "v4l2cameracapture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace kvos;
using Option = V4l2CameraCapture::FormatOption;
using Caps = SystemCameraSource::NodeCapabilities;
// Lets a vector of format options travel through a test data column.
Q_DECLARE_METATYPE(std::vector<Option>)

namespace {
// B,G,R of pixel (x, y) counted from the top of the picture, in a bottom-up frame.
QColor PixelAt(const std::vector<uint8_t>& bgr, int width, int height, int x, int y) {
    // Rows are stored without padding, the lowest picture row first. In a 4x2 frame pixel (0, 0)
    // is therefore in memory row 1, at byte 12. The bytes are B, G, R, so red is p[2].
    const uint8_t* p = &bgr[(size_t(height - 1 - y) * width + x) * 3];
    return QColor(p[2], p[1], p[0]);
}

// Compares channel by channel, because the conversion from YUV rounds and JPEG loses detail; exact
// equality would fail on correct pictures.
bool Near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A JPEG of `width`x`height`: the upper half one full-range YUV colour, the lower half another.
QByteArray EncodeJpeg(AVPixelFormat format, int width, int height, const int top[3], const int bottom[3]) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = format;
    ctx->time_base = {1, 15};
    ctx->color_range = AVCOL_RANGE_JPEG;
    QByteArray jpeg;
    // If the encoder cannot be opened or gives no packet, the array stays empty; callers check for
    // that before they use it.
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        AVFrame* frame = av_frame_alloc();
        frame->format = format;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        // Chroma planes are halved by these shifts: 4:2:0 in both directions, 4:2:2 in width
        // alone, 4:4:4 in neither.
        const int shiftY = format == AV_PIX_FMT_YUVJ420P ? 1 : 0;
        const int shiftX = format == AV_PIX_FMT_YUVJ444P ? 0 : 1;
        for (int plane = 0; plane < 3; ++plane) {
            // For 64x48 in 4:2:0 the luma plane is 64x48 and each chroma plane 32x24, so the
            // colour changes at row 24 and at row 12, which is the same place in the picture. Rows
            // are stepped by linesize, which may be wider than the plane.
            const int h = plane ? height >> shiftY : height, w = plane ? width >> shiftX : width;
            for (int y = 0; y < h; ++y)
                memset(frame->data[plane] + y * frame->linesize[plane],
                       y < h / 2 ? top[plane] : bottom[plane], w);
        }
        AVPacket* packet = av_packet_alloc();
        // Motion JPEG codes each frame by itself, so one frame in is expected to give one packet
        // out without flushing the encoder.
        if (avcodec_send_frame(ctx, frame) == 0 && avcodec_receive_packet(ctx, packet) == 0)
            jpeg = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
    avcodec_free_context(&ctx);
    return jpeg;
}

Caps CaptureNode(const QByteArray& card, uint32_t deviceCaps) {
    Caps caps;
    // The driver's card field is 32 bytes: shorter names are padded with zeros and longer ones
    // cut. A name of exactly 32 bytes leaves no terminator.
    caps.card = card.leftJustified(32, '\0', true);
    // The V4L2_CAP_DEVICE_CAPS bit says that deviceCaps is filled in for this node; without it
    // just the capabilities of the whole device count.
    caps.capabilities = deviceCaps | V4L2_CAP_DEVICE_CAPS;
    caps.deviceCaps = deviceCaps;
    return caps;
}
}  // namespace

class TestCamera : public QObject {
    Q_OBJECT

private slots:
    // Stamps drawn into a camera picture read back from the picture as drawn, from its H.264 picture
    // (luma plane) and after scaling down to a student's view; anything else reads as no stamp.
    void stampsReadBack_data() {
        QTest::addColumn<qulonglong>("ms");
        QTest::addColumn<int>("viewWidth");
        QTest::addColumn<int>("viewHeight");
        QTest::newRow("now, as drawn") << qulonglong(1797292800123ull) << 1280 << 720;
        QTest::newRow("zero") << qulonglong(0) << 1280 << 720;
        // The largest value that fits in 48 bits.
        QTest::newRow("all 48 bits") << qulonglong(0xffffffffffffull) << 1280 << 720;
        QTest::newRow("alternating bits, 640x360") << qulonglong(0xaaaaaaaaaaaaull) << 640 << 360;
        QTest::newRow("student view 320x180") << qulonglong(1797292800999ull) << 320 << 180;
        QTest::newRow("odd size 333x187") << qulonglong(1797292801357ull) << 333 << 187;
    }
    void stampsReadBack() {
        QFETCH(qulonglong, ms);
        QFETCH(int, viewWidth);
        QFETCH(int, viewHeight);
        const int width = 1280, height = 720;
        std::vector<uint8_t> bgr(size_t(width) * height * 3);
        kvos::SyntheticCamera::render(7, width, height, bgr.data());
        // The picture's top row is the last one in memory, at byte 719 * 1280 * 3. Drawing starts
        // there with a negative stride, so that going down the picture goes back through the
        // buffer.
        uint8_t* top = bgr.data() + size_t(height - 1) * width * 3;
        kvos::stampcode::Draw(ms, top, width, height, 3, -std::ptrdiff_t(width) * 3);
        // Through the encoder and back: a luma plane, top-down.
        QImage picture(width, height, QImage::Format_RGB888);
        // Turns the bottom-up BGR buffer into a top-down image, the order a decoded luma plane
        // has.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = top - std::ptrdiff_t(y) * width * 3 + x * 3;
                picture.setPixel(x, y, qRgb(p[2], p[1], p[0]));
            }
        // Smooth scaling blends neighbouring pixels, so at 320x180 or 333x187 the edges of the
        // stamp's blocks are no longer sharp or aligned to whole pixels.
        QImage view = picture.scaled(viewWidth, viewHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_Grayscale8);
        // H.264's levels: black 16, white 235.
        for (int y = 0; y < view.height(); ++y) {
            uchar* row = view.scanLine(y);
            // Maps 0 to 16 and 255 to 235; the product is computed as int, so it does not overflow
            // the byte.
            for (int x = 0; x < view.width(); ++x) row[x] = uchar(16 + row[x] * 219 / 255);
        }
        // quint64 is unsigned long long, while uint64_t may be unsigned long on 64-bit Linux. They
        // have the same size but are different types, hence the cast.
        quint64 read = 0;
        QVERIFY(kvos::stampcode::Read(view.constBits(), view.width(), view.height(), 1, view.bytesPerLine(),
                                      reinterpret_cast<uint64_t*>(&read)));
        QCOMPARE(read, quint64(ms));
        // One block flipped breaks the check; a picture without a stamp has none.
        QImage flipped = view;
        // Flips one cell of a grid 64 columns wide, in the top eighth of the picture. At 1280x720
        // that is x 400 to 419 and y 0 to 89. The limits scale with the view, so the same cell is
        // hit at each size.
        for (int y = 0; y < view.height() / 8; ++y)
            for (int x = view.width() * 20 / 64; x < view.width() * 21 / 64; ++x)
                flipped.scanLine(y)[x] = uchar(251 - view.scanLine(y)[x]);  // 16 <-> 235
        QVERIFY(!kvos::stampcode::Read(flipped.constBits(), flipped.width(), flipped.height(), 1,
                                       flipped.bytesPerLine(), reinterpret_cast<uint64_t*>(&read)));
        std::vector<uint8_t> plain(size_t(width) * height * 3);
        kvos::SyntheticCamera::render(7, width, height, plain.data());
        QVERIFY(!kvos::stampcode::Read(plain.data(), width, height, 3, std::ptrdiff_t(width) * 3,
                                       reinterpret_cast<uint64_t*>(&read)));
    }

    void yuyvToBottomUpBgr_data() {
        QTest::addColumn<QByteArray>("yuv");  // Y, U, V of the upper row
        QTest::addColumn<QColor>("expected");
        // These are video-range values, where luma 235 has to come out as 255 and luma 16 as 0.
        // The JPEG test below uses full range instead.
        QTest::newRow("white") << QByteArray("\xeb\x80\x80", 3) << QColor(255, 255, 255);
        QTest::newRow("black") << QByteArray("\x10\x80\x80", 3) << QColor(0, 0, 0);
        QTest::newRow("red") << QByteArray("\x51\x5a\xf0", 3) << QColor(255, 0, 0);
        QTest::newRow("green") << QByteArray("\x91\x36\x22", 3) << QColor(0, 255, 0);
        QTest::newRow("blue") << QByteArray("\x29\xf0\x6e", 3) << QColor(0, 0, 255);
    }
    void yuyvToBottomUpBgr() {
        QFETCH(QByteArray, yuv);
        QFETCH(QColor, expected);
        // 4x2 with padded rows: the upper row has the colour, the lower one is mid grey.
        const int width = 4, height = 2, stride = 12;
        // A row of four pixels takes 8 of the 12 bytes. The padding gets a value that is neither
        // the colour nor the grey, so that a converter that ignored the stride would show wrong
        // pixels.
        std::vector<uint8_t> yuyv(stride * height, 0xee);
        for (int x = 0; x < width / 2; ++x) {
            // Four bytes hold two pixels in the order Y, U, Y, V: each pixel has its own luma and
            // the pair shares the chroma.
            const uint8_t top[4] = {uint8_t(yuv[0]), uint8_t(yuv[1]), uint8_t(yuv[0]), uint8_t(yuv[2])};
            // In video range luma 126 is about (126 - 16) * 255 / 219 = 128, and chroma 128 means
            // no colour.
            const uint8_t grey[4] = {126, 128, 126, 128};
            memcpy(&yuyv[x * 4], top, 4);
            memcpy(&yuyv[stride + x * 4], grey, 4);
        }
        std::vector<uint8_t> bgr(width * height * 3);
        QVERIFY(CameraFrameConverter::yuyvToBgr(yuyv.data(), yuyv.size(), width, height, stride, bgr.data()));
        for (int x = 0; x < width; ++x) {
            QVERIFY2(Near(PixelAt(bgr, width, height, x, 0), expected, 3), qPrintable(QString::number(x)));
            QVERIFY(Near(PixelAt(bgr, width, height, x, 1), QColor(128, 128, 128), 3));
        }
        // Memory order B, G, R, and the first row in memory is the lower picture row.
        QVERIFY(Near(QColor(bgr[2], bgr[1], bgr[0]), QColor(128, 128, 128), 3));
    }

    void yuyvRefusesBadInput_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("stride");
        // Two rows of 8 bytes need 16; this gives 15.
        QTest::newRow("short by one byte") << 4 * 2 * 2 - 1 << 4 << 2 << 8;
        // Four pixels take 8 bytes, so rows 6 bytes apart would overlap.
        QTest::newRow("stride below a row") << 64 << 4 << 2 << 6;
        QTest::newRow("no width") << 64 << 0 << 2 << 8;
        QTest::newRow("negative height") << 64 << 4 << -2 << 8;
        // The stride would suit the width, but 64 bytes are far from two such rows.
        QTest::newRow("huge") << 64 << 100000 << 2 << 400000;
    }
    void yuyvRefusesBadInput() {
        QFETCH(int, size);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, stride);
        std::vector<uint8_t> yuyv(size_t(size), 0x80);
        std::vector<uint8_t> out;
        int w = 0, h = 0;
        CameraFrameConverter converter;
        QVERIFY(!converter.convert(V4L2_PIX_FMT_YUYV, yuyv.data(), yuyv.size(), width, height, stride, &out,
                                   &w, &h));
        // A refused frame must leave the output untouched, not sized for a picture that never
        // came.
        QVERIFY(out.empty());
    }

    void jpegToBottomUpBgr_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("4:2:0") << int(AV_PIX_FMT_YUVJ420P);
        QTest::newRow("4:2:2") << int(AV_PIX_FMT_YUVJ422P);
        QTest::newRow("4:4:4") << int(AV_PIX_FMT_YUVJ444P);
    }
    void jpegToBottomUpBgr() {
        QFETCH(int, format);
        const int red[3] = {76, 85, 255}, blue[3] = {29, 255, 107};  // full range, as JPEG has it
        const QByteArray jpeg = EncodeJpeg(AVPixelFormat(format), 64, 48, red, blue);
        QVERIFY(!jpeg.isEmpty());
        CameraFrameConverter converter;
        std::vector<uint8_t> bgr;
        int w = 0, h = 0;
        // Width, height and stride are passed as 0: for JPEG the size is taken from the picture
        // itself and returned through w and h.
        QVERIFY(converter.convert(V4L2_PIX_FMT_MJPEG, reinterpret_cast<const uint8_t*>(jpeg.constData()),
                                  size_t(jpeg.size()), 0, 0, 0, &bgr, &w, &h));
        QCOMPARE(w, 64);
        QCOMPARE(h, 48);
        QCOMPARE(bgr.size(), size_t(64 * 48 * 3));
        // Both points are well away from the colour change at row 24, where compression and chroma
        // scaling mix the two halves. The tolerance is wider than for YUYV because JPEG is lossy.
        QVERIFY(Near(PixelAt(bgr, w, h, 10, 5), QColor(255, 0, 0), 16));
        QVERIFY(Near(PixelAt(bgr, w, h, 50, 40), QColor(0, 0, 255), 16));
        // Bottom-up: the first bytes in memory are the blue lower half.
        QVERIFY(Near(QColor(bgr[2], bgr[1], bgr[0]), QColor(0, 0, 255), 16));
    }

    void damagedJpegIsDroppedAndTheNextDecodes() {
        const int grey[3] = {128, 128, 128};
        const QByteArray jpeg = EncodeJpeg(AV_PIX_FMT_YUVJ422P, 32, 16, grey, grey);
        QVERIFY(!jpeg.isEmpty());
        QByteArray garbage(500, '\x5a');
        QByteArray headerOnly = jpeg.left(20);
        // One converter serves all the calls below, so that a failed decode which left its decoder
        // in a bad state would make the good frame fail too.
        CameraFrameConverter converter;
        std::vector<uint8_t> out;
        int w = 0, h = 0;
        for (const QByteArray& bad : {garbage, headerOnly})
            QVERIFY(!converter.convert(V4L2_PIX_FMT_MJPEG, reinterpret_cast<const uint8_t*>(bad.constData()),
                                       size_t(bad.size()), 32, 16, 0, &out, &w, &h));
        // The pointer leads to a good picture but the size is 0, so the size alone has to decide.
        QVERIFY(!converter.convert(V4L2_PIX_FMT_MJPEG, reinterpret_cast<const uint8_t*>(jpeg.constData()), 0,
                                   32, 16, 0, &out, &w, &h));
        QVERIFY(converter.convert(V4L2_PIX_FMT_MJPEG, reinterpret_cast<const uint8_t*>(jpeg.constData()),
                                  size_t(jpeg.size()), 32, 16, 0, &out, &w, &h));
        QCOMPARE(QSize(w, h), QSize(32, 16));
        // The data would decode as JPEG, but the format code says NV12, which the converter does
        // not take; it must go by the code and not by the content.
        QVERIFY(!converter.convert(V4L2_PIX_FMT_NV12, reinterpret_cast<const uint8_t*>(jpeg.constData()),
                                   size_t(jpeg.size()), 32, 16, 32, &out, &w, &h));
    }

    void formatChoice_data() {
        QTest::addColumn<std::vector<Option>>("options");
        QTest::addColumn<QSize>("current");
        QTest::addColumn<uint>("fourcc");
        QTest::addColumn<QSize>("size");
        const uint yuyv = V4L2_PIX_FMT_YUYV, mjpg = V4L2_PIX_FMT_MJPEG, nv12 = V4L2_PIX_FMT_NV12;
        // 1280x720 is preferred to the device's current 640x480, and YUYV to JPEG when both are
        // fast enough.
        QTest::newRow("720p in YUYV at 30")
            << std::vector<Option>{{yuyv, 640, 480, 30}, {yuyv, 1280, 720, 30}, {mjpg, 1280, 720, 30}}
            << QSize(640, 480) << yuyv << QSize(1280, 720);
        // YUYV gives just 10 frames a second at 720p. The size is kept and the format changed,
        // rather than going down to 640x480 for YUYV at 30.
        QTest::newRow("YUYV too slow at 720p: JPEG")
            << std::vector<Option>{{yuyv, 1280, 720, 10}, {mjpg, 1280, 720, 30}, {yuyv, 640, 480, 30}}
            << QSize(640, 480) << mjpg << QSize(1280, 720);
        QTest::newRow("both slow: the faster")
            << std::vector<Option>{{yuyv, 1280, 720, 5}, {mjpg, 1280, 720, 10}} << QSize(0, 0) << mjpg
            << QSize(1280, 720);
        // A rate of 0 stands for one the driver did not tell. YUYV still wins, although JPEG comes
        // first in the list and is known to reach 30.
        QTest::newRow("rate unknown counts as enough")
            << std::vector<Option>{{mjpg, 1280, 720, 30}, {yuyv, 1280, 720, 0}} << QSize(0, 0) << yuyv
            << QSize(1280, 720);
        QTest::newRow("no 720p: the current size")
            << std::vector<Option>{{yuyv, 320, 240, 30}, {yuyv, 640, 480, 30}, {yuyv, 1920, 1080, 5}}
            << QSize(640, 480) << yuyv << QSize(640, 480);
        // NV12 cannot be converted, so neither 720p nor the current size, which is also 720p, has
        // a usable option. The choice falls to the largest readable size below it.
        QTest::newRow("720p only in an unknown format")
            << std::vector<Option>{{nv12, 1280, 720, 30}, {mjpg, 800, 600, 30}} << QSize(1280, 720) << mjpg
            << QSize(800, 600);
        // 1920x1080 is larger than 720p and is passed over while a size that fits exists.
        QTest::newRow("neither: largest up to 720p")
            << std::vector<Option>{{yuyv, 320, 240, 30}, {yuyv, 800, 600, 30}, {yuyv, 1920, 1080, 30}}
            << QSize(0, 0) << yuyv << QSize(800, 600);
        QTest::newRow("only larger: the smallest")
            << std::vector<Option>{{mjpg, 2560, 1440, 30}, {mjpg, 1920, 1080, 30}} << QSize(0, 0) << mjpg
            << QSize(1920, 1080);
        // A fourcc of 0 with a size of 0x0 is the answer when no option can be used.
        QTest::newRow("nothing readable")
            << std::vector<Option>{{nv12, 1280, 720, 30}} << QSize(1280, 720) << 0u << QSize(0, 0);
        QTest::newRow("nothing at all") << std::vector<Option>{} << QSize(640, 480) << 0u << QSize(0, 0);
    }
    void formatChoice() {
        QFETCH(std::vector<Option>, options);
        QFETCH(QSize, current);
        QFETCH(uint, fourcc);
        QFETCH(QSize, size);
        const auto choice = V4l2CameraCapture::chooseFormat(options, current.width(), current.height());
        QCOMPARE(uint(choice.fourcc), fourcc);
        QCOMPARE(QSize(choice.width, choice.height), size);
    }

    void enumeration() {
        const uint32_t capture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        QMap<QString, Caps> nodes;
        nodes["/dev/video0"] = CaptureNode("Integrated Camera: Integrated C", capture);
        // One camera often has a second node for metadata under the same card name; it delivers no
        // pictures and must not be listed.
        nodes["/dev/video1"] =
            CaptureNode("Integrated Camera: Integrated C", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING);
        nodes["/dev/video2"] = CaptureNode(QByteArray(32, 'A'), capture);  // card field without terminator
        // This node can capture but just through read(), without streaming, so it is left out.
        nodes["/dev/video3"] = CaptureNode("Read-only grabber", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE);
        nodes["/dev/video10"] = CaptureNode("", capture);  // no card name
        Caps old;                                          // a driver without per-node capabilities
        old.card = QByteArray("Old driver").leftJustified(32, '\0');
        old.capabilities = capture;
        nodes["/dev/video4"] = old;
        // Stands in for asking the device about itself. A false answer, as for video9 which is not
        // in the map, drops the node.
        auto probe = [&nodes](const QString& path, Caps* caps) {
            if (!nodes.contains(path)) return false;  // busy or gone
            *caps = nodes[path];
            return true;
        };
        // Deliberately out of order and with foreign names: vbi0, media0 and videoX are not
        // "video" followed by a number.
        const QStringList entries = {"video10", "video2", "video0", "vbi0",   "video1",
                                     "video3",  "video4", "video9", "videoX", "media0"};
        const QList<CameraInfo> list = SystemCameraSource::listCameras(entries, "/dev", probe, false);
        // The order is by number, so video10 comes after video4, where sorting as text would put
        // it before video2. It has no card name, and the node name stands in.
        const QList<CameraInfo> expected = {{"Integrated Camera: Integrated C", "/dev/video0"},
                                            {QString(32, 'A'), "/dev/video2"},
                                            {"Old driver", "/dev/video4"},
                                            {"video10", "/dev/video10"}};
        QCOMPARE(list, expected);

        // The pattern camera comes first, and the list stops at ten.
        QStringList many;
        // Overwrites the nodes used above, so that all twelve are usable capture nodes now and
        // just the limit can shorten the list.
        for (int i = 0; i < 12; ++i) {
            many << QString("video%1").arg(i);
            nodes[QString("/dev/video%1").arg(i)] =
                CaptureNode(QByteArray("cam") + QByteArray::number(i), capture);
        }
        const QList<CameraInfo> capped = SystemCameraSource::listCameras(many, "/dev", probe, true);
        QCOMPARE(capped.size(), CameraSource::kMaxCameras);
        QCOMPARE(capped.first().device, QString(SystemCameraSource::kPatternDevice));
        // The pattern camera takes one of the ten places, which leaves nine for cam0 to cam8.
        QCOMPARE(capped.last().name, QString("cam8"));
    }

    void patternFrames() {
        const int w = 640, h = 480;
        std::vector<uint8_t> first(w * h * 3), second(w * h * 3);
        SyntheticCamera::render(0, w, h, first.data());
        SyntheticCamera::render(1, w, h, second.data());
        for (int bar = 0; bar < 8; ++bar) {
            // The middle of each bar: at width 640 a bar is 80 pixels wide, so bar 1 is probed at
            // 80 + 40 = 120. This keeps clear of the edges.
            const int x = bar * w / 8 + w / 16;
            // The mask removes the alpha byte that QColor::rgb() sets.
            QCOMPARE(PixelAt(first, w, h, x, 10).rgb() & 0xffffff, SyntheticCamera::barColour(bar));
        }
        // The block is centred in the lowest quarter of the picture, which starts at row 360 and
        // is 120 rows high; one more row takes the probe inside its upper edge.
        const int blockRow = h * 3 / 4 + (h / 4 - SyntheticCamera::kBlockSize) / 2 + 1;
        QCOMPARE(PixelAt(first, w, h, 0, blockRow), QColor(255, 255, 255));
        // The first column to the right of the block already shows the dark background.
        QCOMPARE(PixelAt(first, w, h, SyntheticCamera::kBlockSize, blockRow), QColor(0x40, 0x40, 0x40));
        const int moved = SyntheticCamera::blockLeft(1, w);
        QCOMPARE(moved, SyntheticCamera::kBlockStep);
        // In frame 1 the block has moved on by one step, so the left edge is background again and
        // the block's last column is at moved + kBlockSize - 1.
        QCOMPARE(PixelAt(second, w, h, 0, blockRow), QColor(0x40, 0x40, 0x40));
        QCOMPARE(PixelAt(second, w, h, moved + SyntheticCamera::kBlockSize - 1, blockRow),
                 QColor(255, 255, 255));
        // The block wraps around instead of leaving the picture.
        QVERIFY(SyntheticCamera::blockLeft(1000000, w) + SyntheticCamera::kBlockSize <= w);
    }

    void patternCameraStreamsOnItsThread() {
        // The switch is needed just while listing. It goes off again at once, before any check can
        // leave the test early, and the camera found still opens.
        SystemCameraSource::setPatternCamera(true);
        const QList<CameraInfo> cameras = CameraSource::instance()->cameras();
        SystemCameraSource::setPatternCamera(false);
        QVERIFY(!cameras.isEmpty());
        QCOMPARE(cameras.first().name, QString(SystemCameraSource::kPatternName));
        std::unique_ptr<CameraCapture> camera = CameraSource::instance()->open(cameras.first());
        QVERIFY(camera);
        QCOMPARE(QSize(camera->width(), camera->height()), QSize(1280, 720));

        for (int run = 0; run < 2; ++run) {  // a stopped camera starts again
            std::mutex lock;
            // Filled on the camera's thread and read here, so each access while it runs holds the
            // lock; the two flags are atomic for the same reason.
            QList<int> blocks;
            std::atomic<bool> wrongThread{false}, wrongFrame{false};
            const auto gui = std::this_thread::get_id();
            // The callback refers to variables of this loop pass, so the camera has to be stopped
            // before they go out of scope.
            QVERIFY(camera->start([&](CameraFrame& frame) {
                if (std::this_thread::get_id() == gui) wrongThread = true;
                if (frame.width != 1280 || frame.height != 720 || frame.size != 1280 * 720 * 3)
                    wrongFrame = true;
                // Where the block is on picture row 620 (of the lowest quarter), stored bottom-up.
                const uint8_t* row = frame.data + size_t(720 - 1 - 620) * 1280 * 3;
                int left = -1;
                // Finds the block's left edge as the first pixel whose blue byte is 0xff. A frame
                // of the wrong size is not scanned, since the row could lie outside its data.
                for (int x = 0; x < 1280 && left < 0 && !wrongFrame; ++x)
                    if (row[x * 3] == 0xff) left = x;
                std::lock_guard<std::mutex> g(lock);
                blocks.append(left);
            }));
            QVERIFY(!camera->start([](CameraFrame&) {}));  // already running
            // The condition is a lambda called on the spot, so that the lock is held for one look
            // at the list and not while waiting, which would block the camera's thread.
            QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                         std::lock_guard<std::mutex> g(lock);
                                         return blocks.size() >= 3;
                                     }()),
                                     10000);
            camera->stop();
            QVERIFY(!camera->isRunning());
            QVERIFY(!wrongThread);
            QVERIFY(!wrongFrame);
            std::lock_guard<std::mutex> g(lock);
            // Holds in both passes: a restarted camera begins with frame 0 again, where the block
            // is at the left edge, and the next frame is one step further.
            QCOMPARE(blocks[0], 0);
            QCOMPARE(blocks[1], SyntheticCamera::kBlockStep);
        }
    }

    void unusableDevicesDoNotOpen_data() {
        QTest::addColumn<QString>("device");
        QTest::newRow("missing") << "/dev/video-kelvora-missing";
        QTest::newRow("not a camera") << "/dev/null";
        QTest::newRow("a directory") << "/tmp";
    }
    void unusableDevicesDoNotOpen() {
        QFETCH(QString, device);
        // Each path is tried twice: directly, where start() must also refuse after a failed
        // open(), and through the source, which must return no camera. /dev/null can be opened as
        // a file, so opening alone is not proof of a camera.
        V4l2CameraCapture capture(device);
        QVERIFY(!capture.open());
        QVERIFY(!capture.start([](CameraFrame&) {}));
        SystemCameraSource source;
        QVERIFY(!source.open({"broken", device}));
    }

    void installedSourceIsUsed() {
        FakeCameraSource fake;
        QList<CameraInfo> eleven;
        // One more than kMaxCameras. The fake returns its list as it is set; the limit belongs to
        // listing the system's nodes.
        for (int i = 0; i < 11; ++i) eleven.append({QString("cam %1").arg(i), QString("fake%1").arg(i)});
        fake.setCameras(eleven);
        fake.setBroken({"fake1"});
        CameraSource::setInstance(&fake);
        QCOMPARE(CameraSource::instance()->cameras().size(), 11);
        QVERIFY(CameraSource::instance()->open(eleven[0]));
        QVERIFY(!CameraSource::instance()->open(eleven[1]));
        // Failed attempts are recorded too, in the order they were made.
        QCOMPARE(fake.opened(), QStringList({"fake0", "fake1"}));
        // The fake is a local variable, so the shared pointer to it must be cleared before it is
        // destroyed.
        CameraSource::setInstance(nullptr);
        QVERIFY(CameraSource::instance() != &fake);
    }
};

QTEST_GUILESS_MAIN(TestCamera)
#include "test_camera.moc"
