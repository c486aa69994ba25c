/*
 * Drives the teacher and student media roles end to end on a real X server and checks them by what
 * reaches the recorded live calls and frames. Test windows are created, moved, unmapped and
 * destroyed through Xlib, the share's capture follows them, and the resulting frames and SDK calls
 * are read back from LiveControl. Setup runs once and connects counters to the one TeacherMedia
 * object; those counters and the call records are cleared before each test. The SDK, the current
 * role object and the fake cameras are shared by the tests, so each test first sets the role it
 * needs.
 */
#include <QTest>

#include <QPushButton>

#include <cstdio>

#include "areawindowsharewidget.h"
#include "classmediabase.h"
#include "czegosdkinterface.h"
#include "fakecamerasource.h"
#include "getscreendata.h"
#include "livecontrol.h"
#include "log.h"
#include "selectarea.h"
#include "selectwindow.h"
#include "serviceconfig.h"
#include "studentmedia.h"
#include "systeminformation.h"
#include "teachermedia.h"
#include "tempworkdir.h"

#include "x11testdesk.h"

namespace {
CZegoSDKInterface* Sdk() { return CZegoSDKInterface::Instance(); }

// Keeps call order and repeats, so a test can compare the exact sequence or count how often a
// function was called.
QStringList Names() {
    QStringList names;
    for (const LiveCall& call : LiveControl::Calls()) names << QString::fromStdString(call.function);
    return names;
}

// A negative index picks the latest call of the function, otherwise index counts from the first
// call since the records were cleared. A function that was not called gives an empty list, so the
// comparison fails with readable output; an index past the last call throws from at().
QStringList Args(const std::string& function, int index = -1) {
    const auto all = LiveControl::CallArgs(function);
    if (all.empty()) return {};
    const auto& args = index < 0 ? all.back() : all.at(size_t(index));
    QStringList out;
    for (const std::string& arg : args) out << QString::fromStdString(arg);
    return out;
}

// Without frames this is the invalid QSize(-1, -1), which equals no real size, so a polling
// comparison keeps waiting for the first frame.
QSize LastFrameSize() {
    const std::vector<LiveFrame> frames = LiveControl::Frames();
    return frames.empty() ? QSize() : QSize(frames.back().width, frames.back().height);
}
}  // namespace

// Under a real X server: the teacher's window share over windows made with Xlib, published through the live
// stand-in (no live service: it simulates success), and the roles switched as the classroom does.
class TestRolesX11 : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    kvos::FakeCameraSource m_cameras;
    X11TestDesk m_desk;
    int m_starts = 0;
    int m_ends = 0;
    // Sticky within a test: one end signal from another thread sets it, and later ones from the
    // GUI thread do not clear it.
    bool m_endOffGuiThread = false;
    QList<bool> m_cancels;
    QList<bool> m_cameraResults;

    // Goes through whatever role is current, so it works after any earlier test. Gives null when
    // the switch is refused or the current object is not a TeacherMedia.
    TeacherMedia* becomeTeacher() {
        if (!ClassMediaBase::current()->setRole(MediaRoleTeacher)) return nullptr;
        return qobject_cast<TeacherMedia*>(ClassMediaBase::current());
    }
    // What the classroom does once it has a push stream: join the class channel, which publishes.
    void publishAsTeacher() {
        // Stream id, role and channel are set before the login because joining the channel is what
        // starts publishing. Publishing comes up after LoginChannel has returned, so it is polled
        // for.
        Sdk()->SetPublishStreamId("teacher-501");
        Sdk()->SetPublishRole(1);
        Sdk()->SetChannelId(501);
        QVERIFY(Sdk()->LoginChannel("501", 1));
        QTRY_VERIFY(Sdk()->IsPublishing());
    }

private slots:
    void initTestCase() {
        LiveControl::SetRecording(true);
        if (!qEnvironmentVariableIsSet("DISPLAY")) QFAIL("needs an X server (run under xvfb-run)");
        QVERIFY(m_desk.open());
        m_work.write("service.ini", "[service]\nLiveAppId=12345\nLiveAppSign=" + QByteArray(64, 'a') + "\n");
        ServiceConfig::Instance().LoadFrom("service.ini");
        QVERIFY(LogInit(0, 0, nullptr, nullptr));
        m_cameras.setCameras({{"Front", "front:"}});
        kvos::CameraSource::setInstance(&m_cameras);
        g_pZegoSDK = Sdk();
        QVERIFY(Sdk()->InitZego());
        Sdk()->SetUser("10001", "teacher");

        // These connections last for the whole run. They keep working across role switches because
        // becoming teacher again yields this same object, which switchingRoles checks.
        TeacherMedia* teacher = TeacherMedia::instance();
        connect(teacher, &TeacherMedia::signal_shareScreenStart, this, [this] { ++m_starts; });
        connect(teacher, &TeacherMedia::signal_shareScreenCancal, this, [this](bool ok) { m_cancels << ok; });
        connect(teacher, &TeacherMedia::signal_CameraLoadScuess, this,
                [this](bool ok) { m_cameraResults << ok; });
        // A direct connection runs the lambda in the emitting thread, which is what makes the
        // thread check meaningful. A queued one would run on the GUI thread every time and hide an
        // emission from a worker.
        connect(
            teacher, &TeacherMedia::signal_shareScreenEnd, this,
            [this] {
                ++m_ends;
                m_endOffGuiThread = m_endOffGuiThread || QThread::currentThread() != qApp->thread();
            },
            Qt::DirectConnection);
    }
    // Runs before each test function and each data row, so the counts asserted there start from
    // zero.
    void init() {
        m_starts = m_ends = 0;
        m_endOffGuiThread = false;
        m_cancels.clear();
        m_cameraResults.clear();
        LiveControl::ClearRecords();
    }
    void cleanupTestCase() {
        if (ClassMediaBase::current()) ClassMediaBase::current()->release();
    }

    // A window-region share follows its window as it moves and grows, pauses while it is unmapped and ends
    // with signal_shareScreenEnd when it is destroyed.
    void sharedWindowFollowedPausedAndLost() {
        TeacherMedia* teacher = becomeTeacher();
        QVERIFY(teacher);
        getScreenData* screen = teacher->screenData();
        QList<QRect> framePlaces;
        connect(screen, &getScreenData::signal_setGlobalPos, this,
                [&framePlaces](QRect r) { framePlaces << r; });

        const Window window = m_desk.makeWindow(QRect(100, 120, 400, 300), 0x336699);
        teacher->setClassId(501);
        // Starting the share turns on the SDK camera and external capture and opens the picker;
        // the start signal comes only once a window is picked.
        QVERIFY(teacher->startShare(ShareModeWindowRegion, nullptr));
        QVERIFY(Sdk()->IsExternalCaptureActive());
        QCOMPARE(Args("EnableCamera"), QStringList({"true"}));
        QVERIFY(screen->windowPicker());
        // What the picker sends when the teacher double-clicks the window.
        emit screen->windowPicker()->signal_sendWindow(WId(window));
        // Compared without polling: picking the window has to raise the start signal before the
        // emit returns.
        QCOMPARE(m_starts, 1);
        QVERIFY(screen->windowFrame());
        // The frame lies 5 pixels outside the window on every side: 100 - 5 = 95, 120 - 5 = 115,
        // 400 + 10 = 410 and 300 + 10 = 310.
        QCOMPARE(framePlaces.value(0), QRect(95, 115, 410, 310));

        publishAsTeacher();
        QTRY_COMPARE(LastFrameSize(), QSize(400, 300));

        // XSync returns once the server has handled the move, but the share notices it in its own
        // time, hence the polling below.
        XMoveWindow(m_desk.display(), window, 300, 200);
        XSync(m_desk.display(), False);
        QTRY_COMPARE(screen->captureRect(), QRect(300, 200, 400, 300));
        QTRY_COMPARE(framePlaces.last(), QRect(295, 195, 410, 310));
        // An odd size on purpose. The capture is cut rather than scaled: 501 x 351 gives 496 x
        // 350, losing 5 columns and 1 row, with the top left corner unchanged, while 400 x 300
        // above passed whole.
        XResizeWindow(m_desk.display(), window, 501, 351);
        XSync(m_desk.display(), False);
        QTRY_COMPARE(LastFrameSize(), QSize(496, 350));
        QCOMPARE(screen->captureRect(), QRect(300, 200, 496, 350));

        // Unmapping only pauses: the capture thread and the frame stay, so mapping the window
        // again resumes the same share.
        XUnmapWindow(m_desk.display(), window);
        XSync(m_desk.display(), False);
        QTRY_COMPARE(screen->state(), int(getScreenData::Waiting));
        QVERIFY(screen->isRunning());
        QVERIFY(screen->windowFrame());
        XMapRaised(m_desk.display(), window);
        XSync(m_desk.display(), False);
        QTRY_COMPARE(screen->state(), int(getScreenData::Capturing));
        // Counted after capturing has resumed, so frames sent before the pause cannot satisfy the
        // check that new ones arrive.
        const long long frames = LiveControl::FrameCount();
        QTRY_VERIFY(LiveControl::FrameCount() > frames);

        XDestroyWindow(m_desk.display(), window);
        m_desk.forget(window);
        XSync(m_desk.display(), False);
        QTRY_COMPARE(m_ends, 1);
        QVERIFY(!m_endOffGuiThread);
        // The classroom answers the end by stopping the share.
        QVERIFY(teacher->stopShare());
        // The thread and the frame may outlast the stopShare call and are polled for, whereas
        // publishing must already be off when it returns.
        QTRY_VERIFY(!screen->isRunning());
        QTRY_VERIFY(!screen->windowFrame());
        QVERIFY(!Sdk()->IsPublishing());
        QVERIFY(Names().contains("StopPublish"));
        QVERIFY(Names().contains("LogoutChannel"));
        // Still one: neither the pause nor the resume counted as a new start.
        QCOMPARE(m_starts, 1);
    }

    void teacherShareModesOpenTheirPicker() {
        TeacherMedia* teacher = becomeTeacher();
        QVERIFY(teacher);
        getScreenData* screen = teacher->screenData();

        QVERIFY(teacher->startShare(ShareModeArea, nullptr));
        // QPointer turns null when the widget is destroyed, so the later isNull check proves that
        // the picker was deleted and not merely hidden. Polling lets a deferred deletion happen.
        QPointer<selectArea> area = screen->areaPicker();
        QVERIFY(area);
        area->findChild<QPushButton*>("pushButton_cancel")->click();
        // Cancelling reports false through the signal, within the click itself.
        QCOMPARE(m_cancels, QList<bool>{false});
        QTRY_VERIFY(area.isNull());

        QVERIFY(teacher->startShare(ShareModeWindowRegion, nullptr));
        QPointer<SelectWindow> window = screen->windowPicker();
        QVERIFY(window);
        window->findChild<QPushButton*>("pushButton_cancel")->click();
        QCOMPARE(m_cancels.size(), 2);
        QTRY_VERIFY(window.isNull());

        // Stopping the share closes a picker that is still open (it covers the whole screen).
        QVERIFY(teacher->startShare(ShareModeArea, nullptr));
        area = screen->areaPicker();
        QVERIFY(area);
        // Asking for another mode while a picker is open replaces it: the area picker goes away
        // and the window picker takes its place.
        QVERIFY(teacher->startShare(ShareModeWindowRegion, nullptr));
        window = screen->windowPicker();
        QTRY_VERIFY(area.isNull());
        QVERIFY(window);
        QVERIFY(teacher->stopShare());
        QTRY_VERIFY(window.isNull());
        QVERIFY(!screen->areaPicker() && !screen->windowPicker());

        // An unknown mode turns the SDK camera and external capture on and opens nothing.
        Sdk()->SetExternalCaptureActive(false);
        // The flag is turned off and the records are emptied first, so both the flag and the
        // single EnableCamera call below must come from this startShare.
        LiveControl::ClearRecords();
        QVERIFY(teacher->startShare(5, nullptr));
        QCOMPARE(Names(), QStringList({"EnableCamera"}));
        QVERIFY(Sdk()->IsExternalCaptureActive());
        QVERIFY(!screen->areaPicker());
        QVERIFY(!screen->windowPicker());
        // Cancelled, replaced and stopped pickers have all left the start count at zero.
        QCOMPARE(m_starts, 0);
    }

    // Teacher with the camera published, teacher again, student playing, then no role.
    void switchingRoles() {
        TeacherMedia* teacher = becomeTeacher();
        QVERIFY(teacher);
        QWidget cameraView;
        cameraView.resize(320, 240);
        cameraView.show();
        // Drops the calls made by the role switch, so index 0 below is the first resolution set by
        // startCamera.
        LiveControl::ClearRecords();
        QVERIFY(teacher->startCamera(&cameraView));
        QCOMPARE(m_cameraResults, QList<bool>{true});
        QCOMPARE(Args("EnableCamera"), QStringList({"true"}));
        // 640 x 480 first, then the camera's own size once it has opened.
        QCOMPARE(Args("SetVideoEncodeResolution", 0), QStringList({"640", "480"}));
        QCOMPARE(Args("SetVideoEncodeResolution"), QStringList({"1280", "720"}));
        QCOMPARE(Sdk()->PublishRole(), 1);
        publishAsTeacher();
        QTRY_VERIFY(LiveControl::State().captureRunning);

        // Teacher twice: released (share, camera, publish, channel) and current again.
        LiveControl::ClearRecords();
        // Setting the same role is not a no-op: it releases everything and keeps the same object.
        // The counts of one also show that the release does not stop or log out twice.
        QVERIFY(ClassMediaBase::current()->setRole(MediaRoleTeacher));
        QCOMPARE(ClassMediaBase::current(), static_cast<ClassMediaBase*>(teacher));
        QCOMPARE(Names().count("StopPublish"), 1);
        QCOMPARE(Names().count("LogoutChannel"), 1);
        QVERIFY(!Sdk()->IsPublishing());
        QVERIFY(!Sdk()->IsExternalCaptureActive());
        // Publishing ends at once for the caller, but the channel reaches state 0 later.
        QTRY_COMPARE(LiveControl::State().channelState, 0);
        QVERIFY(LiveControl::State().publishStream.empty());

        // Student: joins the class channel and plays the teacher stream into the video area.
        LiveControl::ClearRecords();
        QVERIFY(ClassMediaBase::current()->setRole(MediaRoleStudent));
        auto* student = qobject_cast<StudentMedia*>(ClassMediaBase::current());
        QVERIFY(student);
        // Set before startShare, which uses the class id for both the channel (501) and the stream
        // to play (release-501).
        student->setClassId(501);
        QWidget videoArea;
        videoArea.resize(320, 240);
        videoArea.show();
        QVERIFY(student->startShare(0, &videoArea));
        // The view is recorded as text, so the window handle is printed with %p to compare equal.
        char handle[32];
        std::snprintf(handle, sizeof handle, "%p", reinterpret_cast<void*>(videoArea.winId()));
        QCOMPARE(Args("SetView"), QStringList({handle, "0"}));
        QCOMPARE(Args("SetViewMode"), QStringList({"0", "0"}));
        // The id and name are those given to SetUser in initTestCase; switching to student does
        // not change them, so the name is still "teacher".
        QCOMPARE(Args("LoginChannel"), QStringList({"10001", "teacher", "501", "1"}));
        QCOMPARE(Sdk()->PublishRole(), 0);
        QTRY_VERIFY(Sdk()->IsTeacherPlaying());
        QCOMPARE(Args("PlayStream"), QStringList({"release-501", "0"}));
        QVERIFY(!Names().contains("StartPublish"));

        // No role: the student's play and channel end; the student object stays current.
        LiveControl::ClearRecords();
        // Returns false although the release is carried out, so the result alone does not mean
        // that nothing happened.
        QVERIFY(!ClassMediaBase::current()->setRole(MediaRoleNone));
        QCOMPARE(ClassMediaBase::current(), static_cast<ClassMediaBase*>(student));
        QCOMPARE(Args("StopPlayStream"), QStringList({"release-501"}));
        QCOMPARE(Names().count("LogoutChannel"), 1);
        QVERIFY(!Sdk()->IsTeacherPlaying());
        QTRY_VERIFY(LiveControl::State().plays.empty());
        QTRY_COMPARE(LiveControl::State().channelState, 0);
    }

    // Mute wins over the volume, so 70 is played as 0. Without mute, a stored 0 plays at 100
    // instead of silence.
    void studentPlayVolume_data() {
        QTest::addColumn<bool>("mute");
        QTest::addColumn<int>("speakerVolume");
        QTest::addColumn<int>("volume");
        QTest::newRow("muted") << true << 70 << 0;
        QTest::newRow("volume set") << false << 70 << 70;
        QTest::newRow("volume 0 means full") << false << 0 << 100;
    }
    void studentPlayVolume() {
        QFETCH(bool, mute);
        QFETCH(int, speakerVolume);
        QFETCH(int, volume);
        QVERIFY(ClassMediaBase::current()->setRole(MediaRoleStudentAlso));
        // Mute and volume are put in place before startCamera, whose play call is the one
        // examined.
        SystemInformation::Instance()->SpeackMute = mute;
        SystemInformation::Instance()->SpeakerVolume = speakerVolume;
        ClassMediaBase::current()->setClassId(502);
        LiveControl::ClearRecords();
        QVERIFY(ClassMediaBase::current()->startCamera(nullptr));
        QCOMPARE(Args("SetPlayVolume"), QStringList({QString::number(volume)}));
        // value(2) is the channel id and gives an empty string when there was no login, so the
        // comparison fails instead of reading past the list.
        QCOMPARE(Args("LoginChannel").value(2), QString("502"));
        QVERIFY(ClassMediaBase::current()->stopCamera());
    }

    void cameraThatCannotOpen() {
        TeacherMedia* teacher = becomeTeacher();
        QVERIFY(teacher);
        // Breaks the camera by the path registered in initTestCase. The failure must show both in
        // the return value and as a false camera signal.
        m_cameras.setBroken({"front:"});
        QVERIFY(!teacher->startCamera(nullptr));
        QCOMPARE(m_cameraResults, QList<bool>{false});
        // The camera source is shared by the whole run, so it is made usable again.
        m_cameras.setBroken({});
        QVERIFY(teacher->release());
    }
};

// Creates the application object that the widgets, the pickers and the polling event loop need.
QTEST_MAIN(TestRolesX11)
#include "test_roles_x11.moc"
