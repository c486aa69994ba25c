#include <QTest>

#include <QPushButton>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "areawindowsharewidget.h"
#include "captureclock.h"
#include "czegosdkinterface.h"
#include "fakescreengrabber.h"
#include "fakewindowlist.h"
#include "getscreendata.h"
#include "livecontrol.h"
#include "selectarea.h"
#include "selectwindow.h"
#include "tempworkdir.h"

using kvos::FakeWindowList;

namespace {
QtMessageHandler g_previousHandler = nullptr;
// The offscreen platform says at every raise and window mask that it cannot do them.
void QuietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support")) return;
    g_previousHandler(type, context, message);
}

// Every window list the code makes (the pickers', the controller's on each thread) sees the same windows.
class SharedWindowList : public kvos::WindowList {
public:
    explicit SharedWindowList(FakeWindowList* windows) : m_windows(windows) {}
    bool isOpen() const override { return true; }
    std::vector<kvos::WindowEntry> visibleWindows() override { return m_windows->visibleWindows(); }
    WId topLevelOf(WId window) override { return m_windows->topLevelOf(window); }
    bool exists(WId window) override { return m_windows->exists(window); }
    bool isIconic(WId window) override { return m_windows->isIconic(window); }
    bool geometry(WId window, QRect* rect) override { return m_windows->geometry(window, rect); }

private:
    FakeWindowList* m_windows;
};

// What the four workers grabbed, whichever grabber they used.
class GrabLog {
public:
    void screen(const QRect& area) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_screens << area;
    }
    void window(WId id, const QSize& size) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_windows << qMakePair(id, size);
    }
    bool hasScreen(const QRect& area) {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_screens.contains(area);
    }
    bool hasWindow(WId id, const QSize& size) {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_windows.contains(qMakePair(id, size));
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_screens.clear();
        m_windows.clear();
    }

private:
    std::mutex m_lock;
    QList<QRect> m_screens;
    QList<QPair<WId, QSize>> m_windows;
};

class LoggingGrabber : public kvos::FakeScreenGrabber {
public:
    explicit LoggingGrabber(GrabLog* log) : FakeScreenGrabber(QSize(800, 600)), m_log(log) {}
    bool grabScreen(const QRect& area, kvos::ScreenFrame* frame) override {
        m_log->screen(area);
        return FakeScreenGrabber::grabScreen(area, frame);
    }
    bool grabWindow(WId window, const QSize& size, kvos::ScreenFrame* frame) override {
        m_log->window(window, size);
        return FakeScreenGrabber::grabWindow(window, size, frame);
    }

private:
    GrabLog* m_log;
};

// The real clock, except that its sleeps wait while the gate is closed: holds the controller thread where
// it is.
class GateClock : public CaptureClock {
public:
    unsigned int tickCount() override { return CaptureClock::system()->tickCount(); }
    void sleepMs(unsigned int ms) override {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            ++m_sleepers;
            m_changed.wait(lock, [this] { return m_open; });
            --m_sleepers;
        }
        CaptureClock::system()->sleepMs(ms);
    }
    void setOpen(bool open) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = open;
        m_changed.notify_all();
    }
    int sleepers() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_sleepers;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_sleepers = 0;
};

QStringList LastEncodeSize() {
    const auto all = LiveControl::CallArgs("SetVideoEncodeResolution");
    if (all.empty()) return {};
    return {QString::fromStdString(all.back().at(0)), QString::fromStdString(all.back().at(1))};
}
}  // namespace

class TestShareController : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    FakeWindowList m_windows;
    GrabLog m_grabs;
    std::unique_ptr<getScreenData> m_controller;
    int m_starts = 0;
    int m_ends = 0;
    QList<bool> m_cancels;
    QList<QRect> m_framePlaces;  // signal_setGlobalPos, as the GUI thread receives it

    getScreenData* ctl() { return m_controller.get(); }

    selectArea* openArea() {
        ctl()->openAreaPicker();
        return ctl()->areaPicker();
    }
    // An area share running with its workers.
    void startAreaShare(const QRect& pick, const QRect& capture) {
        selectArea* picker = openArea();
        QVERIFY(picker);
        emit picker->signal_sendPos(uint(pick.x()), uint(pick.y()), uint(pick.width()), uint(pick.height()));
        QVERIFY(ctl()->isRunning());
        QTRY_VERIFY(m_grabs.hasScreen(capture));
        QTRY_COMPARE(ctl()->runningWorkers(), 4);
    }
    void pickWindow(int mode, WId window) {
        ctl()->openWindowPicker(mode, nullptr);
        QPointer<SelectWindow> picker = ctl()->windowPicker();
        QVERIFY(picker);
        emit picker->signal_sendWindow(window);
        QVERIFY(!ctl()->windowPicker());
        QTRY_VERIFY(picker.isNull());
    }
    void stopAndWait() {
        ctl()->stopCapture();
        QTRY_VERIFY(!ctl()->isRunning());
    }

private slots:
    void initTestCase() {
        LiveControl::SetRecording(true);
        g_previousHandler = qInstallMessageHandler(QuietPlatform);
        kvos::WindowList::setFactory([this] { return std::make_unique<SharedWindowList>(&m_windows); });
        kvos::ScreenGrabber::setFactory([this] { return std::make_unique<LoggingGrabber>(&m_grabs); });
        g_pZegoSDK = CZegoSDKInterface::Instance();
    }
    void init() {
        // Capturing runs only while the wrapper publishes with external capture on (the frame's close
        // button turns both off).
        g_pZegoSDK->SetExternalCaptureActive(true);
        g_pZegoSDK->OnPublishStateUpdate("u", "1", 0, "release-1", ZEGO::AV::ZegoStreamInfo{});
        QVERIFY(g_pZegoSDK->IsPublishing());
        m_starts = m_ends = 0;
        m_cancels.clear();
        m_framePlaces.clear();
        m_grabs.clear();
        m_windows.setWindows({});
        LiveControl::ClearRecords();
        m_controller = std::make_unique<getScreenData>();
        connect(ctl(), &getScreenData::signal_shareScreenStart, this, [this] { ++m_starts; });
        connect(ctl(), &getScreenData::signal_shareScreenEnd, this, [this] { ++m_ends; });
        connect(ctl(), &getScreenData::signal_shareScreenCancal, this, [this](bool ok) { m_cancels << ok; });
        connect(ctl(), &getScreenData::signal_setGlobalPos, this,
                [this](QRect rect) { m_framePlaces << rect; });
    }
    void cleanup() { m_controller.reset(); }

    // Picked, framed, followed when the teacher drags the frame, closed with the frame's button, stopped.
    void areaShareFromPickToStop() {
        QPointer<selectArea> picker = openArea();
        QVERIFY(picker);
        QCOMPARE(ctl()->state(), int(getScreenData::Waiting));
        emit picker->signal_sendPos(100, 100, 403, 301);
        QCOMPARE(m_starts, 1);
        QCOMPARE(ctl()->state(), int(getScreenData::Capturing));
        QCOMPARE(ctl()->mode(), 1);
        QCOMPARE(LastEncodeSize(), QStringList({"400", "300"}));
        QPointer<AreaWindowShareWidget> frame = ctl()->areaFrame();
        QVERIFY(frame && frame->isVisible());
        QVERIFY(!ctl()->windowFrame());
        QVERIFY(!ctl()->areaPicker());
        QTRY_VERIFY(picker.isNull());
        QTRY_VERIFY(m_grabs.hasScreen(QRect(100, 100, 400, 300)));
        QTRY_COMPARE(ctl()->runningWorkers(), 4);
        QCOMPARE(ctl()->captureRect(), QRect(100, 100, 400, 300));

        // Dragged to 801 x 451: a new capture and encode size, no new start.
        emit frame->signal_sendPos(150, 120, 801, 451);
        QCOMPARE(LastEncodeSize(), QStringList({"800", "450"}));
        QTRY_VERIFY(m_grabs.hasScreen(QRect(150, 120, 800, 450)));
        QCOMPARE(m_starts, 1);
        // Outside the limits: ignored, the last rectangle stays.
        const int encodes = LiveControl::CallCount("SetVideoEncodeResolution");
        emit frame->signal_sendPos(150, 120, 1921, 400);
        emit frame->signal_sendPos(150, 120, 400, 2);
        QCOMPARE(LiveControl::CallCount("SetVideoEncodeResolution"), encodes);
        QCOMPARE(ctl()->captureRect(), QRect(150, 120, 800, 450));

        // The frame's close button asks for the end; the teacher's stop follows.
        QPushButton* close = frame->findChild<QPushButton*>("pushButton_closeShare");
        QVERIFY(close);
        close->click();
        QCOMPARE(m_ends, 1);
        std::atomic<int> workersAtEnd{-1};
        connect(
            ctl(), &QThread::finished, this, [&] { workersAtEnd = ctl()->runningWorkers(); },
            Qt::DirectConnection);
        stopAndWait();
        // The controller ends only after its four workers.
        QCOMPARE(workersAtEnd.load(), 0);
        QCOMPARE(ctl()->state(), int(getScreenData::Stopping));
        QCOMPARE(ctl()->mode(), 0);
        QTRY_VERIFY(frame.isNull());
        QCOMPARE(m_starts, 1);
    }

    void cancelledOrTooSmallPicksStartNothing() {
        QPointer<selectArea> picker = openArea();
        QPushButton* cancel = picker->findChild<QPushButton*>("pushButton_cancel");
        QVERIFY(cancel);
        cancel->click();
        QCOMPARE(m_cancels, QList<bool>{false});
        QTRY_VERIFY(picker.isNull());
        QVERIFY(!ctl()->areaPicker());
        QCOMPARE(ctl()->state(), int(getScreenData::Waiting));

        picker = openArea();
        emit picker->signal_sendPos(10, 10, 8, 100);
        emit picker->signal_sendPos(792, 10, 100, 100);  // 8 wide once clipped to the 800 px screen
        QCOMPARE(m_starts, 0);
        QVERIFY(!ctl()->isRunning());
        QVERIFY(!ctl()->areaFrame());
        QTRY_VERIFY(picker.isNull());
    }

    // The teacher opens a new picker while a share runs and picks before the old share has wound down:
    // the new share still starts, once the old one has ended.
    void pickWhileStoppingStillStarts() {
        GateClock clock;
        ctl()->setClock(&clock);
        startAreaShare(QRect(100, 100, 400, 300), QRect(100, 100, 400, 300));
        QPointer<AreaWindowShareWidget> oldFrame = ctl()->areaFrame();

        clock.setOpen(false);
        QTRY_VERIFY(clock.sleepers() > 0);
        selectArea* picker = openArea();  // stops the running share first
        QVERIFY(ctl()->isRunning());
        QCOMPARE(ctl()->state(), int(getScreenData::Stopping));
        emit picker->signal_sendPos(200, 150, 320, 240);
        QCOMPARE(m_starts, 1);
        QVERIFY(!ctl()->areaPicker());

        clock.setOpen(true);
        QTRY_COMPARE(m_starts, 2);
        QCOMPARE(ctl()->state(), int(getScreenData::Capturing));
        QVERIFY(ctl()->isRunning());
        QTRY_VERIFY(oldFrame.isNull());
        QVERIFY(ctl()->areaFrame() && ctl()->areaFrame()->isVisible());
        QTRY_VERIFY(m_grabs.hasScreen(QRect(200, 150, 320, 240)));
        QTRY_COMPARE(ctl()->runningWorkers(), 4);

        // A stop that comes before the old share has ended drops the waiting pick.
        clock.setOpen(false);
        QTRY_VERIFY(clock.sleepers() > 0);
        picker = openArea();
        emit picker->signal_sendPos(300, 200, 320, 240);
        ctl()->stopCapture();
        clock.setOpen(true);
        QTRY_VERIFY(!ctl()->isRunning());
        QTRY_VERIFY(!ctl()->areaFrame());
        QCOMPARE(m_starts, 2);
        QCOMPARE(ctl()->state(), int(getScreenData::Stopping));
        ctl()->setClock(nullptr);
    }

    // A second choice while the share runs replaces the frame and the rectangle; no new start.
    void secondChoiceWhileSharing() {
        QPointer<selectArea> first = openArea();
        QPointer<selectArea> second = openArea();  // nothing runs yet, so nothing is stopped
        emit first->signal_sendPos(100, 100, 400, 300);
        QTRY_VERIFY(m_grabs.hasScreen(QRect(100, 100, 400, 300)));
        QPointer<AreaWindowShareWidget> firstFrame = ctl()->areaFrame();
        emit second->signal_sendPos(250, 200, 321, 241);
        QCOMPARE(m_starts, 1);
        QTRY_VERIFY(firstFrame.isNull());
        QVERIFY(ctl()->areaFrame());
        QTRY_VERIFY(m_grabs.hasScreen(QRect(250, 200, 320, 240)));
        QTRY_VERIFY(first.isNull() && second.isNull());
        stopAndWait();
    }

    // A window share paused for its minimised window, then an area chosen with a picker opened before: the
    // area is captured.
    void secondChoiceAfterAPause() {
        m_windows.setWindows({{1011, QRect(100, 80, 400, 300)}});
        ctl()->openWindowPicker(3, nullptr);
        QPointer<SelectWindow> windowPicker = ctl()->windowPicker();
        QPointer<selectArea> areaPicker = openArea();
        emit windowPicker->signal_sendWindow(1011);
        QTRY_VERIFY(m_grabs.hasScreen(QRect(100, 80, 400, 300)));
        m_windows.setIconic(1011, true);
        QTRY_COMPARE(ctl()->state(), int(getScreenData::Waiting));
        emit areaPicker->signal_sendPos(200, 100, 320, 240);
        QCOMPARE(ctl()->state(), int(getScreenData::Capturing));
        QTRY_VERIFY(m_grabs.hasScreen(QRect(200, 100, 320, 240)));
        QVERIFY(ctl()->areaFrame());
        QTRY_VERIFY(!ctl()->windowFrame());
        QCOMPARE(m_starts, 1);
        stopAndWait();
    }

    // Mode 3 follows the window: moved, shrunk, minimised and restored, closed.
    void windowRegionFollowsItsWindow() {
        m_windows.setWindows({{1011, QRect(100, 80, 500, 300)}});
        pickWindow(3, 1011);
        QCOMPARE(m_starts, 1);
        QCOMPARE(ctl()->mode(), 3);
        QCOMPARE(ctl()->sharedWindow(), WId(1011));
        QCOMPARE(LiveControl::CallArgs("SetVideoEncodeResolution").front(),
                 std::vector<std::string>({"500", "300"}));
        QPointer<AreaWindowShareWidget> frame = ctl()->windowFrame();
        QVERIFY(frame && frame->isVisible());
        QVERIFY(!ctl()->areaFrame());
        QCOMPARE(m_framePlaces.value(0), QRect(95, 75, 506, 310));
        QTRY_VERIFY(m_grabs.hasScreen(QRect(100, 80, 496, 300)));

        m_windows.setGeometry(1011, QRect(300, 200, 500, 300));
        QTRY_VERIFY(m_grabs.hasScreen(QRect(300, 200, 496, 300)));
        QTRY_COMPARE(m_framePlaces.last(), QRect(295, 195, 506, 310));
        // Too small a window: the region keeps 320 x 240, growing right and up.
        m_windows.setGeometry(1011, QRect(300, 200, 100, 100));
        QTRY_VERIFY(m_grabs.hasScreen(QRect(300, 60, 320, 240)));

        m_windows.setIconic(1011, true);
        QTRY_COMPARE(ctl()->state(), int(getScreenData::Waiting));
        QVERIFY(ctl()->isRunning());
        m_windows.setIconic(1011, false);
        QTRY_COMPARE(ctl()->state(), int(getScreenData::Capturing));
        QVERIFY(frame);

        m_windows.remove(1011);
        QTRY_COMPARE(m_ends, 1);
        QTRY_VERIFY(!ctl()->isRunning());
        QTRY_VERIFY(frame.isNull());
        QCOMPARE(m_starts, 1);
        QCOMPARE(ctl()->state(), int(getScreenData::Stopping));
    }

    // Mode 2 captures the window's own content at its size.
    void windowContentFollowsItsSize() {
        m_windows.setWindows({{1012, QRect(50, 60, 403, 301)}});
        pickWindow(2, 1012);
        QTRY_VERIFY(m_grabs.hasWindow(1012, QSize(400, 300)));
        QCOMPARE(ctl()->captureRect(), QRect(0, 0, 400, 300));
        m_windows.setGeometry(1012, QRect(70, 60, 211, 121));
        QTRY_VERIFY(m_grabs.hasWindow(1012, QSize(208, 120)));
        // Too small to capture: the last size stays until it grows.
        m_windows.setGeometry(1012, QRect(70, 60, 8, 121));
        m_windows.setGeometry(1012, QRect(70, 60, 300, 200));
        QTRY_VERIFY(m_grabs.hasWindow(1012, QSize(296, 200)));
        stopAndWait();
    }

    // A window closed between the pick and the start: the end is reported and nothing starts.
    void pickedWindowAlreadyGone() {
        m_windows.setWindows({{1013, QRect(10, 10, 400, 300)}});
        ctl()->openWindowPicker(3, nullptr);
        m_windows.remove(1013);
        emit ctl()->windowPicker()->signal_sendWindow(1013);
        QCOMPARE(m_ends, 1);
        QCOMPARE(m_starts, 0);
        QVERIFY(!ctl()->isRunning());
        QTRY_VERIFY(!ctl()->windowFrame());
    }
};

QTEST_MAIN(TestShareController)
#include "test_sharecontroller.moc"
