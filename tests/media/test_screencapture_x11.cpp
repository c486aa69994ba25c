/*
 * Runs the capture workers against a real X server and checks the brightness of the pixels that
 * come out. Each test paints a window in known colours, parks the pointer, starts four workers on
 * a rectangle and reads sample points from a converted frame. Frames reach the test through one
 * client, registered with the capture device in initTestCase and shared by every test, so nextLuma
 * has to tell new frames from old ones by count and size.
 */
#include <QTest>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "capturefactoryimpl.h"
#include "czegosdkinterface.h"
#include "vediocapturethread.h"
#include "videocaptureimagedevice.h"

#include "x11testdesk.h"

namespace {
constexpr unsigned long kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kWhite = 0xffffff,
                        kYellow = 0xffff00;
// BT.601 studio-range luma of those colours, and of black.
constexpr int kRedY = 82, kGreenY = 145, kBlueY = 41, kWhiteY = 235, kYellowY = 210, kBlackY = 16;

// Keeps the last frame the converters publish (they run on the workers' threads).
class LastFrameClient : public AVE::VideoCaptureDevice::Client {
public:
    void OnError(const char*) override {}
    // Nothing to free: the client is a plain member of the test object.
    void Destroy() override {}
    void OnIncomingCapturedData(const char* data, int length, const AVE::VideoCaptureFormat& format,
                                unsigned long long, unsigned int) override {
        std::lock_guard<std::mutex> lock(m_lock);
        // Copied under the lock, because the test thread reads the frame while workers go on
        // publishing.
        m_last.assign(data, data + length);
        m_size = QSize(format.width, format.height);
        ++m_count;
    }
    int count() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }
    // The last frame's luma plane, when the last frame has the given size.
    bool luma(const QSize& size, std::vector<unsigned char>* plane) {
        std::lock_guard<std::mutex> lock(m_lock);
        // m_size starts as an invalid QSize, so this also refuses before the first frame. The luma
        // plane comes first in the buffer, one byte per pixel: 320 x 240 takes the first 76800
        // bytes.
        if (m_size != size) return false;
        plane->assign(m_last.begin(), m_last.begin() + size.width() * size.height());
        return true;
    }

private:
    std::mutex m_lock;
    std::vector<char> m_last;
    QSize m_size;
    int m_count = 0;
};
}  // namespace

class TestScreenCaptureX11 : public QObject {
    Q_OBJECT
    X11TestDesk m_desk;
    CaptureFactoryImpl m_factory;
    AVE::VideoCaptureDevice* m_device = nullptr;
    LastFrameClient m_client;

    // Four workers on the real clock and the real screen, as the share controller runs them.
    struct Workers {
        std::vector<CaptureSlot> slotList{4};
        std::map<unsigned int, int> inFlight;
        QMutex sharedLock;
        // Declared last so that the threads are destroyed first, while the slots, the map and the
        // lock they were given still exist.
        std::vector<std::unique_ptr<VedioCaptureThread>> threads;
        explicit Workers(const QRect& area) {
            CaptureSettings settings;
            settings.state = CaptureSettings::Capture;
            settings.mode = 1;
            settings.x = area.x();
            settings.y = area.y();
            settings.width = area.width();
            settings.height = area.height();
            for (int i = 0; i < 4; ++i) {
                threads.push_back(std::make_unique<VedioCaptureThread>(i, slotList, inFlight, sharedLock));
                // Settings go in before start(), so a worker has its rectangle from its first
                // pass.
                threads.back()->applySettings(&settings);
                threads.back()->start();
            }
        }
    };

    // Red, green, blue and white bands from the top, a yellow strip down the left eighth.
    void drawPattern(Window w, const QSize& size) {
        // Heights should divide by 4: 240 gives bands at rows 0, 60, 120 and 180, but 10 would
        // leave rows 4 and 9 unpainted. The yellow strip goes last because it covers the left end
        // of every band.
        const unsigned long bands[4] = {kRed, kGreen, kBlue, kWhite};
        for (int band = 0; band < 4; ++band)
            m_desk.fill(w, QRect(0, band * size.height() / 4, size.width(), size.height() / 4), bands[band]);
        m_desk.fill(w, QRect(0, 0, size.width() / 8, size.height()), kYellow);
    }

    // Waits for a frame of `size` published after this call.
    std::vector<unsigned char> nextLuma(const QSize& size) {
        std::vector<unsigned char> plane;
        const int seen = m_client.count();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            // Asks for two new frames, since the first may have been grabbed before the call: with
            // 5 seen, it waits for the 7th. On timeout the result is empty, so callers check the
            // size before indexing.
            if (m_client.count() > seen + 1 && m_client.luma(size, &plane)) return plane;
            QThread::msleep(10);
        }
        return {};
    }

    // The tolerance absorbs rounding in the conversion. The closest expected values, such as 16
    // and 41, are 25 apart, so no colour passes for another.
    static bool Near(int actual, int expected) { return qAbs(actual - expected) <= 3; }

private slots:
    void initTestCase() {
        if (!qEnvironmentVariableIsSet("DISPLAY")) QFAIL("needs an X server (run under xvfb-run)");
        QVERIFY(m_desk.open());
        m_device = m_factory.Create("screen");
        m_device->StartCapture(&m_client);
        CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
        // Set once for the whole run: capturing goes on only while the SDK wrapper is publishing
        // with external capture on.
        sdk->SetExternalCaptureActive(true);
        sdk->OnPublishStateUpdate("u", "1", 0, "release-1", ZEGO::AV::ZegoStreamInfo{});
    }

    void cleanup() { m_desk.destroyWindows(); }

    void cleanupTestCase() {
        // Still null if initTestCase gave up before creating the device.
        if (m_device) {
            m_device->StopCapture();
            m_factory.Destroy(m_device);
        }
    }

    // A window's pattern, grabbed by the workers and converted, lands upright in the luma plane.
    void patternInTheRightRows() {
        const QRect where(200, 150, 320, 240);
        drawPattern(m_desk.makeWindow(where, 0), where.size());
        // Parked outside the window so that the cursor isn't drawn over a sampled pixel.
        m_desk.movePointer(QPoint(5, 5));
        Workers workers(where);
        const std::vector<unsigned char> y = nextLuma(where.size());
        QCOMPARE(int(y.size()), 320 * 240);
        // Column 200 lies right of the 40-pixel yellow strip. Rows 2, 30 and 57 of each 60-row
        // band catch a flipped picture as well as one shifted by a few rows.
        const int bands[4] = {kRedY, kGreenY, kBlueY, kWhiteY};
        for (int band = 0; band < 4; ++band)
            for (int row : {band * 60 + 2, band * 60 + 30, band * 60 + 57})
                QVERIFY2(Near(y[size_t(row) * 320 + 200], bands[band]),
                         qPrintable(QString("row %1: %2").arg(row).arg(y[size_t(row) * 320 + 200])));
        QVERIFY(Near(y[size_t(120) * 320 + 10], kYellowY));
    }

    // An area reaching above and left of the screen: the off-screen part is black, the rest in place,
    // and capturing goes on.
    void areaPartlyOffTheScreen() {
        const QSize size(200, 100);
        drawPattern(m_desk.makeWindow(QRect(QPoint(0, 0), size), 0), size);
        m_desk.movePointer(QPoint(900, 700));
        // Screen point (0, 0) lands at column 40, row 140 of the frame, hence the offsets below.
        // Point (160, 70) is above the screen and (20, 200) left of it.
        const QRect area(-40, -140, 320, 240);
        Workers workers(area);
        std::vector<unsigned char> y = nextLuma(area.size());
        QCOMPARE(int(y.size()), 320 * 240);
        auto at = [&](int x, int row) { return int(y[size_t(row) * 320 + x]); };
        QVERIFY(Near(at(160, 70), kBlackY));
        QVERIFY(Near(at(20, 200), kBlackY));
        // The window is 100 high, so its bands are 25 rows each: row 10 is red and row 90 white.
        // Its yellow strip is 25 wide.
        QVERIFY(Near(at(40 + 100, 140 + 10), kRedY));
        QVERIFY(Near(at(40 + 100, 140 + 90), kWhiteY));
        QVERIFY(Near(at(40 + 5, 140 + 50), kYellowY));
        QVERIFY(!nextLuma(area.size()).empty());
    }

    void cursorIsDrawn() {
        const QRect where(400, 300, 200, 200);
        const Window w = m_desk.makeWindow(where, kBlue);
        m_desk.fill(w, QRect(0, 0, 200, 200), kBlue);
        const Cursor cursor = m_desk.setRedCursor(w);  // 16x16, hot spot at its centre
        m_desk.movePointer(where.topLeft() + QPoint(100, 100));

        {
            Workers workers(where);
            const std::vector<unsigned char> y = nextLuma(where.size());
            QCOMPARE(int(y.size()), 200 * 200);
            // With its hot spot at (100, 100), the cursor covers about 92 to 107 both ways. The
            // off-centre point (105, 94) checks its extent, and the two blue points lie outside
            // it.
            QVERIFY(Near(y[size_t(100) * 200 + 100], kRedY));
            QVERIFY(Near(y[size_t(94) * 200 + 105], kRedY));
            QVERIFY(Near(y[size_t(60) * 200 + 60], kBlueY));
            QVERIFY(Near(y[size_t(100) * 200 + 120], kBlueY));
        }

        // Reached after the block above has destroyed the workers, so none is left using the
        // cursor when it is freed.
        XUndefineCursor(m_desk.display(), w);
        XFreeCursor(m_desk.display(), cursor);
    }
};

QTEST_GUILESS_MAIN(TestScreenCaptureX11)
#include "test_screencapture_x11.moc"
