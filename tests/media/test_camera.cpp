/*
 * Checks the camera path from a made-up device to the screen and to the live publish. Pattern
 * pictures are either handed straight to a CameraView and painted into an image, or run by
 * VideoFunction through the grabber callback and the converter into a client that copies them.
 * Cameras come from whichever kvos::CameraSource instance is set, and MediaDevice keeps its own
 * list of them, so a change of source or cameras is followed by a new listing before a camera is
 * started. Frames arrive on the camera's thread while the tests poll from theirs.
 */
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <mutex>
#include <vector>

#include "cameraview.h"
#include "capturefactoryimpl.h"
#include "csamplegrabbercb.h"
#include "czegosdkinterface.h"
#include "datasynchronization.h"
#include "fakecamerasource.h"
#include "livecontrol.h"
#include "log.h"
#include "mediadevice.h"
#include "syntheticcamera.h"
#include "systeminformation.h"
#include "tempworkdir.h"
#include "videocaptureimagedevice.h"
#include "videofunction.h"

using kvos::CameraInfo;
using kvos::SyntheticCamera;

namespace {
const QRgb kMark = qRgb(255, 0, 255);

// A picture from the pattern camera as the view receives it: R,G,B after the camera callback's swap,
// rows bottom-up.
std::vector<unsigned char> PatternFrame(int width, int height, int index = 0) {
    std::vector<unsigned char> bytes(size_t(width) * height * 3);
    SyntheticCamera::render(index, width, height, bytes.data());
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) std::swap(bytes[i], bytes[i + 2]);
    return bytes;
}

// Borrows the bytes, so the vector has to outlive the frame's use. The length is that of the real
// buffer, not one computed from the size, which lets a test claim a size the bytes do not cover.
VideoFrameData Frame(std::vector<unsigned char>& bytes, int width, int height, unsigned stamp = 0) {
    VideoFrameData frame;
    frame.data = bytes.data();
    frame.length = int(bytes.size());
    frame.width = width;
    frame.height = height;
    frame.stamp = stamp;
    return frame;
}

// What the view paints, over a marked background (the mark stays where nothing was painted).
QImage Paint(CameraView* view) {
    QImage image(view->size(), QImage::Format_RGB32);
    image.fill(kMark);
    // Empty flags turn off the window background, which render() draws by default and which would
    // cover the mark. A paint also moves the view on to a waiting frame, so calling this twice can
    // give two pictures.
    view->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

bool Near(QRgb actual, QRgb expected, int tolerance = 40) {
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance &&
           qAbs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           qAbs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

QRgb Bar(int bar) { return SyntheticCamera::barColour(bar) | 0xff000000u; }

// A camera that refuses to run a given number of times, then runs as the pattern camera.
class StubbornSource : public kvos::CameraSource {
public:
    std::atomic<int> refusals{0};
    QList<CameraInfo> cameras() override { return {{"Stubborn", "stubborn:"}}; }
    std::unique_ptr<kvos::CameraCapture> open(const CameraInfo&) override {
        // The capture keeps a plain pointer to this source, so the source has to outlive it.
        return std::make_unique<Capture>(this);
    }

private:
    class Capture : public SyntheticCamera {
    public:
        explicit Capture(StubbornSource* source) : m_source(source) {}
        bool start(FrameCallback callback) override {
            // A refused start returns false and drops the callback. With refusals at 1 the first
            // start fails and the second runs the pattern camera.
            if (m_source->refusals > 0) {
                --m_source->refusals;
                return false;
            }
            return SyntheticCamera::start(std::move(callback));
        }

    private:
        StubbornSource* m_source;
    };
};

// Keeps every frame the converter publishes (it arrives on the camera's thread).
class CopyingClient : public AVE::VideoCaptureDevice::Client {
public:
    void OnError(const char*) override {}
    void Destroy() override {}
    void OnIncomingCapturedData(const char* data, int length, const AVE::VideoCaptureFormat& format,
                                unsigned long long, unsigned int) override {
        // The test thread reads while frames arrive, so picture, format and count change together
        // under the lock. The bytes are copied to outlast this call.
        std::lock_guard<std::mutex> lock(m_lock);
        m_last.assign(data, data + length);
        m_format = format;
        ++m_count;
    }
    int count() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }
    // Hands out picture and format under one lock, so that the two belong to the same frame.
    std::vector<unsigned char> last(AVE::VideoCaptureFormat* format) {
        std::lock_guard<std::mutex> lock(m_lock);
        *format = m_format;
        return std::vector<unsigned char>(m_last.begin(), m_last.end());
    }

private:
    std::mutex m_lock;
    std::vector<char> m_last;
    AVE::VideoCaptureFormat m_format{};
    int m_count = 0;
};

// Reads without flushing, so a fresh line may be missing at first and callers have to poll.
QString LogText() {
    QFile f("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

class TestCamera : public QObject {
    Q_OBJECT
    TempWorkDir m_dir;
    kvos::FakeCameraSource m_cameras;

private slots:
    void initTestCase() {
        LiveControl::SetRecording(true);
        LogInit(10, 10, nullptr, nullptr);
        m_cameras.setCameras({{"Front", "front:"}, {"Back", "back:"}});
        kvos::CameraSource::setInstance(&m_cameras);
    }

    // Qt Test calls this before each test function and data row. It undoes what a test may have
    // left: another source, broken cameras, a chosen device. The listing comes last, since it has
    // to see the source set above.
    void init() {
        kvos::CameraSource::setInstance(&m_cameras);
        m_cameras.setBroken({});
        SystemInformation::Instance()->CameraDevice.clear();
        MediaDevice::instance()->getMediaDeviceList();
    }

    // The rest is 63 ms less the time already spent, so 53 after 10 ms. It goes from 3 at 60 ms
    // straight to 0 at 61, where 2 would be left, and does not become negative at 70.
    void pacing_data() {
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<int>("rest");
        QTest::newRow("quick frame") << 0 << 63;
        QTest::newRow("10 ms") << 10 << 53;
        QTest::newRow("60 ms") << 60 << 3;
        QTest::newRow("61 ms") << 61 << 0;
        QTest::newRow("70 ms") << 70 << 0;
    }
    void pacing() {
        QFETCH(int, elapsed);
        QFETCH(int, rest);
        QCOMPARE(CSampleGrabberCB::pacingSleepMs(elapsed, 15), rest);
    }

    // ---- the view --------------------------------------------------------------------------------------

    void viewPaintsNothingWithoutAFrame() {
        QWidget parent;
        parent.resize(200, 100);
        CameraView* view = new CameraView(&parent);
        parent.show();
        const QImage image = Paint(view);
        QCOMPARE(image.size(), QSize(200, 100));
        for (const QPoint& p : {QPoint(0, 0), QPoint(100, 50), QPoint(199, 99)})
            QCOMPARE(image.pixel(p), kMark);
    }

    // Upright, aspect kept, centred between black bars.
    void viewCentresTheUprightPicture_data() {
        // The smaller ratio decides the scale: 400/160 is 2.5 against 3.3 for 300/90, and 180/90
        // is 2 against 3.75 for 600/160. What is left over is halved, so 75 spare rows put the
        // picture at y 37.
        QTest::addColumn<QSize>("viewSize");
        QTest::addColumn<QRect>("picture");  // where the picture lands
        // 160x90 into 400x300: scale 2.5, 400x225 at y 37.
        QTest::newRow("bars above and below") << QSize(400, 300) << QRect(0, 37, 400, 225);
        // 160x90 into 600x180: scale 2, 320x180 at x 140.
        QTest::newRow("bars left and right") << QSize(600, 180) << QRect(140, 0, 320, 180);
    }
    void viewCentresTheUprightPicture() {
        QFETCH(QSize, viewSize);
        QFETCH(QRect, picture);
        QWidget parent;
        parent.resize(viewSize);
        CameraView* view = new CameraView(&parent);
        parent.show();
        QCOMPARE(view->size(), viewSize);

        std::vector<unsigned char> bytes = PatternFrame(160, 90);
        VideoFrameData frame = Frame(bytes, 160, 90);
        view->addFrame(&frame);
        const QImage image = Paint(view);

        // Black bars beside the picture, over the rest of the view.
        const QPoint bars[] = {picture.y() > 0 ? QPoint(viewSize.width() / 2, picture.y() / 2)
                                               : QPoint(picture.x() / 2, viewSize.height() / 2),
                               picture.y() > 0
                                   ? QPoint(viewSize.width() / 2, viewSize.height() - picture.y() / 2 - 1)
                                   : QPoint(viewSize.width() - picture.x() / 2 - 1, viewSize.height() / 2)};
        // These are the middles of the bars: (200, 18) and (200, 281) with the picture at y 37,
        // (70, 90) and (529, 90) with it at x 140.
        for (const QPoint& p : bars) QCOMPARE(image.pixel(p), qRgb(0, 0, 0));
        // Upright: the colour bars at the top, white first, red (not blue) at the sixth; grey at the bottom.
        auto at = [&](double fx, double fy) {
            // Turns fractions of the picture into view pixels, so the same probes fit both sizes.
            // With eight bars, (0.5 / 8, 0.1) is the middle of the first, at (25, 59) in the
            // 400x300 view.
            return image.pixel(picture.x() + int(fx * picture.width()),
                               picture.y() + int(fy * picture.height()));
        };
        QVERIFY(Near(at(0.5 / 8, 0.1), Bar(0)));
        QVERIFY(Near(at(5.5 / 8, 0.1), Bar(5)));
        QVERIFY(Near(at(6.5 / 8, 0.6), Bar(6)));
        QVERIFY(Near(at(0.5, 0.95), qRgb(0x40, 0x40, 0x40)));
    }

    // Frames are painted in arrival order, one per paint; the last one stays when no new one comes.
    void viewPaintsInOrderAndKeepsTheLast() {
        QWidget parent;
        parent.resize(160, 90);
        CameraView* view = new CameraView(&parent);
        parent.show();
        // Pictures differing in where the white block lies.
        std::vector<unsigned char> first = PatternFrame(160, 90, 0), second = PatternFrame(160, 90, 4);
        VideoFrameData a = Frame(first, 160, 90), b = Frame(second, 160, 90);
        view->addFrame(&a);
        view->addFrame(&b);
        // 67 + 5 gives row 72 of 90, inside the band where the white block moves over the grey.
        const int blockRow = 90 * 3 / 4 + 5;
        // Block of frame 0 at x 0..63, of frame 4 at x 64..127.
        QImage image = Paint(view);
        QVERIFY(Near(image.pixel(10, blockRow), qRgb(255, 255, 255)));
        QVERIFY(Near(image.pixel(100, blockRow), qRgb(0x40, 0x40, 0x40)));
        image = Paint(view);
        QVERIFY(Near(image.pixel(100, blockRow), qRgb(255, 255, 255)));
        QCOMPARE(Paint(view), image);
        // The kept picture is scaled anew: at twice the size, pixel (200, 144) shows the old (100,
        // 72).
        parent.resize(320, 180);
        QVERIFY(Near(Paint(view).pixel(200, blockRow * 2), qRgb(255, 255, 255)));
    }

    // A frame ahead of local playback waits; a hidden window drops a frame per tick; bad frames are dropped.
    void viewWaitsDropsAndRefuses() {
        QWidget parent;
        parent.resize(160, 90);
        CameraView* view = new CameraView(&parent);
        parent.show();
        std::vector<unsigned char> bytes = PatternFrame(160, 90);
        // Stamp 5 is ahead of the synchronisation value, so the first paint leaves the mark. After
        // set(5) the same frame is due and gets painted.
        VideoFrameData ahead = Frame(bytes, 160, 90, 5);
        view->addFrame(&ahead);
        QCOMPARE(Paint(view).pixel(80, 45), kMark);
        DataSynchronization::instance()->set(5);
        QVERIFY(Paint(view).pixel(80, 45) != kMark);
        // The instance is shared, so it goes back to 0 for the tests that follow.
        DataSynchronization::instance()->set(0);

        VideoFrameData frame = Frame(bytes, 160, 90);
        for (int i = 0; i < 3; ++i) view->addFrame(&frame);
        parent.hide();
        // Two ticks with the parent hidden use up two of the three frames, so waiting frames are
        // consumed even though nothing is painted.
        view->updateView();
        view->updateView();
        QCOMPARE(view->frameRing()->count(), 1);

        // Too short for its size, no size: dropped without a picture change.
        QWidget other;
        other.resize(160, 90);
        CameraView* fresh = new CameraView(&other);
        other.show();
        // 160 x 91 needs 43680 bytes and the buffer holds 43200.
        VideoFrameData shortFrame = Frame(bytes, 160, 91);
        VideoFrameData noSize = Frame(bytes, 0, 90);
        fresh->addFrame(&shortFrame);
        fresh->addFrame(&noSize);
        // Two paints give each bad frame its turn, wherever it is turned down: the mark stays and
        // the ring ends up empty.
        QCOMPARE(Paint(fresh).pixel(80, 45), kMark);
        QCOMPARE(Paint(fresh).pixel(80, 45), kMark);
        QCOMPARE(fresh->frameRing()->count(), 0);
    }

    // ---- the camera ------------------------------------------------------------------------------------

    // Pattern camera -> grabber callback -> converter: the published I420 is upright with true colours.
    void classCameraPublishesTrueColours() {
        CaptureFactoryImpl factory;
        AVE::VideoCaptureDevice* device = factory.Create("camera");
        CopyingClient client;
        device->StartCapture(&client);
        CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
        sdk->SetExternalCaptureActive(true);
        // Tells the wrapper directly, with state 0, that a publish has started, so no channel
        // login is needed.
        sdk->OnPublishStateUpdate("u", "1", 0, "release-1", ZEGO::AV::ZegoStreamInfo{});

        VideoFunction camera;
        QSignalSpy loaded(&camera, &VideoFunction::signal_CameraLoadScuess);
        // A size other than the camera's, so that the 1280x720 recorded last is known to come from
        // starting the camera.
        sdk->SetEncodeResolution(640, 480);
        QWidget view;
        view.resize(320, 180);
        view.show();
        QVERIFY(camera.startClassCamera(&view));
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded.at(0).at(0).toBool(), true);
        QVERIFY(camera.isClassCameraRunning());
        QCOMPARE(QSize(camera.width(), camera.height()), QSize(1280, 720));
        const auto resolutions = LiveControl::CallArgs("SetVideoEncodeResolution");
        QCOMPARE(resolutions.back(), (std::vector<std::string>{"1280", "720"}));

        QTRY_VERIFY(client.count() >= 2);
        AVE::VideoCaptureFormat format{};
        const std::vector<unsigned char> yuv = client.last(&format);
        QCOMPARE(format.width, 1280);
        QCOMPARE(format.height, 720);
        // I420 holds a full brightness plane and two colour planes of a quarter the size: 921600 +
        // 2 x 230400 = 1382400 bytes.
        QCOMPARE(int(yuv.size()), 1280 * 720 * 3 / 2);
        const unsigned char* y = yuv.data();
        const unsigned char* u = y + 1280 * 720;
        const unsigned char* v = u + 640 * 360;
        // Bars are 1280 / 8 = 160 wide, so x 880 is the middle of the sixth and 1040 of the
        // seventh. Rows count from the top, so a flipped picture would put the floor where the
        // white bar is expected.
        struct Probe {
            const char* what;
            int x, row;  // picture coordinates
            int y, u, v;
        } probes[] = {
            // BT.601 studio range.
            {"white bar, top", 80, 10, 235, 128, 128},
            {"red bar", 880, 200, 82, 90, 240},
            {"blue bar", 1040, 500, 41, 240, 110},
            {"grey floor, bottom", 640, 715, 71, 128, 128},
        };
        for (const Probe& p : probes) {
            // A colour sample covers 2x2 pixels, so row and column are halved: the blue probe at
            // (1040, 500) reads index 250 * 640 + 520 = 160520.
            const int values[3] = {y[p.row * 1280 + p.x], u[(p.row / 2) * 640 + p.x / 2],
                                   v[(p.row / 2) * 640 + p.x / 2]};
            const int expected[3] = {p.y, p.u, p.v};
            for (int c = 0; c < 3; ++c)
                QVERIFY2(qAbs(values[c] - expected[c]) <= 3,
                         qPrintable(QString("%1 plane %2: %3, expected %4")
                                        .arg(p.what)
                                        .arg(c)
                                        .arg(values[c])
                                        .arg(expected[c])));
        }

        // The teacher's own picture got the frames too.
        CameraView* own = view.findChild<CameraView*>();
        QVERIFY(own);
        // The view is 320 wide with bars of 40, so x 220 lies in the sixth. Each poll paints again
        // and so picks up a frame that has arrived meanwhile.
        QTRY_VERIFY(Near(Paint(own).pixel(int(5.5 * 40), 20), Bar(5)));

        // A second start while running does nothing.
        const int opened = m_cameras.opened().size();
        QVERIFY(camera.startClassCamera(&view));
        QCOMPARE(m_cameras.opened().size(), opened);
        QCOMPARE(loaded.count(), 1);

        camera.stopClassCamera();
        QVERIFY(!camera.isClassCameraRunning());
        QVERIFY(!view.findChild<CameraView*>());
        // Counted after the stop has returned: a frame still on its way would show as a change
        // over the 200 ms.
        const int published = client.count();
        QTest::qWait(200);
        QCOMPARE(client.count(), published);

        // The publish state lives in the shared wrapper, so it is ended for the tests that follow.
        // Capture stops before the device is destroyed and the client goes out of scope.
        sdk->StopPublish(0);
        device->StopCapture();
        factory.Destroy(device);
    }

    // A camera that does not run is reported as a failure, is not left marked running, and starts later.
    void cameraThatFailsToRunStaysRetryable() {
        StubbornSource stubborn;
        stubborn.refusals = 1;
        kvos::CameraSource::setInstance(&stubborn);
        MediaDevice::instance()->getMediaDeviceList();
        VideoFunction camera;
        QSignalSpy loaded(&camera, &VideoFunction::signal_CameraLoadScuess);
        QWidget view;

        QVERIFY(!camera.startClassCamera(&view));
        // takeFirst() removes the signal, so the same call after the second start reads the second
        // result.
        QCOMPARE(loaded.takeFirst().at(0).toBool(), false);
        QVERIFY(!camera.isClassCameraRunning());
        QVERIFY(!view.findChild<CameraView*>());
        QTRY_VERIFY(LogText().contains("Launch camera load failure message "));

        QVERIFY(camera.startClassCamera(&view));
        QCOMPARE(loaded.takeFirst().at(0).toBool(), true);
        QVERIFY(camera.isClassCameraRunning());
        camera.stopClassCamera();
    }

    void cameraThatCannotOpen() {
        VideoFunction camera;
        QSignalSpy loaded(&camera, &VideoFunction::signal_CameraLoadScuess);
        QWidget view;
        m_cameras.setBroken({"front:"});
        QVERIFY(!camera.startClassCamera(&view));
        // Each of the three attempts reports one failure: the broken camera, a missing view
        // widget, and a preview of that same broken camera at index 0.
        QVERIFY(!camera.startClassCamera(nullptr));
        camera.startPreview(&view, 0);
        QCOMPARE(loaded.count(), 3);
        for (const QList<QVariant>& args : loaded) QCOMPARE(args.at(0).toBool(), false);
        QVERIFY(!camera.isClassCameraRunning());
        QVERIFY(!camera.isPreviewRunning());

        m_cameras.setCameras({});
        MediaDevice::instance()->getMediaDeviceList();
        QVERIFY(!camera.openCamera(0));
        // Restored here, as init() clears the broken marks but does not set the cameras again.
        m_cameras.setCameras({{"Front", "front:"}, {"Back", "back:"}});
    }

    // The "CameraDevice" setting picks the camera by name; a name no longer present keeps the stored index.
    void cameraChoice_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("storedIndex");
        QTest::addColumn<QString>("opened");
        // The list has the front camera at 0 and the back one at 1. A name found there wins over
        // the stored 0; "Side" is not found, so the stored 1 counts; 7 is past both entries and
        // falls back to the first.
        QTest::newRow("by name") << "Back" << 0 << "back:";
        QTest::newRow("name gone") << "Side" << 1 << "back:";
        QTest::newRow("index past the list") << "" << 7 << "front:";
    }
    void cameraChoice() {
        QFETCH(QString, setting);
        QFETCH(int, storedIndex);
        QFETCH(QString, opened);
        VideoFunction camera;
        SystemInformation::Instance()->CameraDevice = setting;
        camera.setCameraIndex(uint(storedIndex));
        QWidget view;
        QVERIFY(camera.startClassCamera(&view));
        QCOMPARE(m_cameras.opened().last(), opened);
        camera.stopClassCamera();
    }

    void previewRunsAndStops() {
        VideoFunction camera;
        QSignalSpy loaded(&camera, &VideoFunction::signal_CameraLoadScuess);
        QWidget view;
        view.resize(160, 90);
        view.show();
        camera.startPreview(&view, 1);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded.at(0).at(0).toBool(), true);
        QCOMPARE(m_cameras.opened().last(), QString("back:"));
        QCOMPARE(camera.cameraIndex(), 1);
        QVERIFY(camera.isPreviewRunning());
        CameraView* preview = view.findChild<CameraView*>();
        QVERIFY(preview);
        QTRY_VERIFY(Paint(preview).pixel(80, 10) != kMark);
        camera.stopPreview();
        QVERIFY(!camera.isPreviewRunning());
        QVERIFY(!view.findChild<CameraView*>());
    }

    // The window holding the view may close while the camera runs.
    void viewDeletedWhileRunning() {
        VideoFunction camera;
        auto* view = new QWidget;
        QVERIFY(camera.startClassCamera(view));
        QTest::qWait(150);
        // Deletes the CameraView along with its parent while the camera goes on running. The waits
        // leave time for frames before and after, and the stop must then cope with a view that is
        // already gone.
        delete view;
        QTest::qWait(150);
        camera.stopClassCamera();
        QVERIFY(!camera.isClassCameraRunning());
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TestCamera)
#include "test_camera.moc"
