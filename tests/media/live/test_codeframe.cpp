/*
 * Pushes synthetic two-colour pictures through codeFrame and checks the planar 4:2:0 frames that
 * come out at a capture client. A frame passes from push() through the converter to the device
 * made by the factory, and on to CopyingClient, which stores it for the checks. The SDK wrapper is
 * a process-wide singleton whose capture and publish flags gate that path, so init() reopens the
 * gate and starts a device before each test. Tests of dropped frames therefore look at what the
 * client received, not only at the result of the push.
 */
#include <QTest>

#include <vector>

#include "capturefactoryimpl.h"
#include "codeframe.h"
#include "czegosdkinterface.h"
#include "videocaptureimagedevice.h"
#include "videoframedata.h"

namespace {
// Keeps a copy of every frame the converter hands over.
class CopyingClient : public AVE::VideoCaptureDevice::Client {
public:
    void OnError(const char*) override {}
    void Destroy() override {}
    void OnIncomingCapturedData(const char* data, int length, const AVE::VideoCaptureFormat& f,
                                unsigned long long, unsigned int) override {
        // The bytes are copied because tests compare early frames with later ones, when the memory
        // behind data may have been reused.
        frames.emplace_back(reinterpret_cast<const unsigned char*>(data),
                            reinterpret_cast<const unsigned char*>(data) + length);
        formats.push_back(f);
    }
    std::vector<std::vector<unsigned char>> frames;
    std::vector<AVE::VideoCaptureFormat> formats;
};

// A frame in the producer's layout whose picture is red in its top half and blue in its bottom half:
// screen frames are B,G,R,X top-down, camera frames B,G,R bottom-up (as the camera gives them).
std::vector<unsigned char> RedOverBlue(int mode, int width, int height) {
    const bool screen = mode == 1;
    const int bpp = screen ? 4 : 3;
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * bpp);
    for (int row = 0; row < height; ++row) {
        // Undoes the bottom-up order of the camera: with 48 rows, row 0 in memory is picture row
        // 47 and so blue, while on a screen frame row 0 is the red top.
        const int pictureRow = screen ? row : height - 1 - row;
        const bool red = pictureRow < height / 2;
        for (int x = 0; x < width; ++x) {
            // Rows are packed without padding. In a 64 pixel wide camera frame, row 1, x 2 starts
            // at byte (64 + 2) * 3 = 198.
            unsigned char* p = &bytes[(static_cast<size_t>(row) * width + x) * bpp];
            const unsigned char r = red ? 255 : 0, b = red ? 0 : 255;
            p[0] = b;
            p[1] = 0;
            p[2] = r;
            if (screen) p[3] = 255;
        }
    }
    return bytes;
}

// Publishing is switched on by calling the SDK callback directly with state 0, so no login or
// server is needed, and off through StopPublish(). The flags outlive the test that set them.
void SetFlags(bool externalCapture, bool publishing) {
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    sdk->SetExternalCaptureActive(externalCapture);
    if (publishing)
        sdk->OnPublishStateUpdate("u", "1", 0, "s", ZEGO::AV::ZegoStreamInfo{});
    else
        sdk->StopPublish(0);
}
}  // namespace

class TestCodeFrame : public QObject {
    Q_OBJECT
    CaptureFactoryImpl m_factory;
    // Null while no device exists. cleanup() relies on this, so it can run twice in a row, as it
    // does when dropsWithoutDevice() calls it by hand and then fails early.
    AVE::VideoCaptureDevice* m_device = nullptr;
    CopyingClient m_client;

    // The frame only points into bytes, which must outlive the call. Its length comes from the
    // vector and not from width and height, which lets a test pass sizes that don't fit the data.
    bool push(codeFrame& converter, std::vector<unsigned char>& bytes, int width, int height) {
        VideoFrameData frame;
        frame.data = bytes.data();
        frame.length = static_cast<int>(bytes.size());
        frame.width = width;
        frame.height = height;
        return converter.pushFrame(&frame);
    }

private slots:
    void init() {
        m_device = m_factory.Create("camera");
        m_device->StartCapture(&m_client);
        // Qt Test runs all the test functions on one object, so m_client still holds the frames of
        // the previous test; without clearing, the frame counts and indexes would be off.
        m_client.frames.clear();
        m_client.formats.clear();
        SetFlags(true, true);
    }
    void cleanup() {
        if (!m_device) return;
        // Capture stops before the device is destroyed, so the device lets go of m_client first.
        m_device->StopCapture();
        m_factory.Destroy(m_device);
        m_device = nullptr;
    }

    void convertsUpright_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("screen 64x48") << 1 << 64 << 48;
        QTest::newRow("camera 64x48") << 2 << 64 << 48;
        QTest::newRow("screen 1280x720") << 1 << 1280 << 720;
        QTest::newRow("camera 640x480") << 2 << 640 << 480;
    }
    void convertsUpright() {
        QFETCH(int, mode);
        QFETCH(int, width);
        QFETCH(int, height);
        codeFrame converter(mode);
        std::vector<unsigned char> bytes = RedOverBlue(mode, width, height);
        QVERIFY(push(converter, bytes, width, height));
        QCOMPARE(m_client.frames.size(), size_t(1));
        const std::vector<unsigned char>& yuv = m_client.frames[0];
        const AVE::VideoCaptureFormat& format = m_client.formats[0];
        // One luma byte a pixel plus two quarter-size chroma planes: 64x48 gives 3072 + 768 + 768
        // = 4608.
        QCOMPARE(int(yuv.size()), width * height * 3 / 2);
        QCOMPARE(format.width, width);
        QCOMPARE(format.height, height);
        // The fourth stride is 0 because there are only three planes. The extra parentheses around
        // the expected vector keep the commas in its braces from splitting the macro's arguments.
        QCOMPARE(std::vector<int>(format.strides, format.strides + 4),
                 (std::vector<int>{width, width / 2, width / 2, 0}));
        QCOMPARE(int(format.pixel_format), 1);

        // BT.601 studio range: red Y 82 U 90 V 240, blue Y 41 U 240 V 110.
        const int lumaSize = width * height;
        const int chromaRow = width / 2;
        const int chromaSize = lumaSize / 4;
        // Offset of the last row within a chroma plane: for 64x48 it is 23 * 32 = 736.
        const int lastChromaRow = (height / 2 - 1) * chromaRow;
        // The probes sit at the picture's edges and on both sides of the colour border. At 64x48
        // the last red luma byte is 1535 and the first blue one 1536, so a picture that is flipped
        // or shifted by a row fails. U and V differ within each half, so swapped planes fail too.
        struct Probe {
            const char* what;
            int offset;
            int expected;
        } probes[] = {
            {"Y top", 0, 82},
            {"Y last red row", (height / 2 - 1) * width + width - 1, 82},
            {"Y first blue row", (height / 2) * width, 41},
            {"Y bottom", (height - 1) * width + width / 2, 41},
            {"U top", lumaSize, 90},
            {"U bottom", lumaSize + lastChromaRow, 240},
            {"V top", lumaSize + chromaSize + chromaRow - 1, 240},
            {"V bottom", lumaSize + chromaSize + lastChromaRow, 110},
        };
        for (const Probe& probe : probes) {
            int value = yuv[static_cast<size_t>(probe.offset)];
            // A difference of 2 is allowed for rounding in the conversion; the colours themselves
            // lie much further apart.
            QVERIFY2(
                qAbs(value - probe.expected) <= 2,
                qPrintable(QString("%1: %2, expected %3").arg(probe.what).arg(value).arg(probe.expected)));
        }
    }

    void dropsUnlessPublishingWithExternalCapture_data() {
        QTest::addColumn<bool>("externalCapture");
        QTest::addColumn<bool>("publishing");
        QTest::addColumn<int>("frames");
        QTest::newRow("neither") << false << false << 0;
        QTest::newRow("external capture only") << true << false << 0;
        QTest::newRow("publishing only") << false << true << 0;
        QTest::newRow("both") << true << true << 1;
    }
    void dropsUnlessPublishingWithExternalCapture() {
        QFETCH(bool, externalCapture);
        QFETCH(bool, publishing);
        QFETCH(int, frames);
        SetFlags(externalCapture, publishing);
        codeFrame converter(2);
        std::vector<unsigned char> bytes = RedOverBlue(2, 64, 48);
        // The push succeeds in all four cases: a frame dropped by the flags is not an error to the
        // caller, and only the client's count tells the cases apart.
        QVERIFY(push(converter, bytes, 64, 48));
        QCOMPARE(int(m_client.frames.size()), frames);
    }

    void refusesAndDropsBadInput() {
        codeFrame camera(2);
        QVERIFY(!camera.pushFrame(nullptr));
        std::vector<unsigned char> bytes = RedOverBlue(2, 64, 48);
        // 64 * 49 * 3 = 9408 bytes would be needed, but the vector holds 9216. The frame is
        // dropped, yet the call still returns true.
        QVERIFY(push(camera, bytes, 64, 49));    // too few bytes for the size
        QVERIFY(push(camera, bytes, 0, 48));     // no width
        // The two signs cancel: -64 * -48 * 3 is 9216, exactly the length given, so a check of the
        // product alone would let this through. Each side has to be checked.
        QVERIFY(push(camera, bytes, -64, -48));  // nonsense
        codeFrame other(3);
        QVERIFY(push(other, bytes, 64, 48));  // a mode that converts nothing
        // Null is refused only in a converting mode; mode 3 answers true even for null.
        QVERIFY(other.pushFrame(nullptr));
        QVERIFY(m_client.frames.empty());
    }

    // The buffer follows the frame size; odd sizes round the chroma planes up.
    void followsSizeChanges() {
        codeFrame screen(1);
        // Shrinks, goes to odd sizes, then returns to the first size, all on one converter.
        const int sizes[][2] = {{64, 48}, {32, 16}, {65, 33}, {64, 48}};
        for (const auto& size : sizes) {
            std::vector<unsigned char> bytes = RedOverBlue(1, size[0], size[1]);
            QVERIFY(push(screen, bytes, size[0], size[1]));
        }
        QCOMPARE(m_client.frames.size(), size_t(4));
        QCOMPARE(int(m_client.frames[1].size()), 32 * 16 * 3 / 2);
        // For 65x33 each chroma plane is 33 by 17: 2145 + 2 * 561 = 3267 bytes. Halving without
        // rounding up would give 32 by 16 and lose the last column and row.
        QCOMPARE(int(m_client.frames[2].size()), 65 * 33 + 2 * 33 * 17);
        QCOMPARE(m_client.formats[2].strides[1], 33);
        // The same picture gives the same bytes after other sizes in between, so nothing of those
        // is left in the output.
        QCOMPARE(m_client.frames[3], m_client.frames[0]);
        // After release() the converter must still be usable: the next push has to set up its
        // buffer again.
        screen.release();
        std::vector<unsigned char> bytes = RedOverBlue(1, 64, 48);
        QVERIFY(push(screen, bytes, 64, 48));
        QCOMPARE(m_client.frames[4], m_client.frames[0]);
    }

    void dropsWithoutDevice() {
        // Removes the device that init() made but leaves both flags on, so the missing device is
        // the only reason for the drop.
        cleanup();
        codeFrame camera(2);
        std::vector<unsigned char> bytes = RedOverBlue(2, 64, 48);
        QVERIFY(push(camera, bytes, 64, 48));
        QVERIFY(m_client.frames.empty());
        init();
    }
};

QTEST_GUILESS_MAIN(TestCodeFrame)
#include "test_codeframe.moc"
