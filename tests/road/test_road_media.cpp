// The live road with real media: kelvora-services with its media server, a teacher (offscreen, pattern
// camera, a 1 kHz tone as microphone) and a student on the X server. The student's video area shows the
// teacher's colour bars (read back from the X server) and its playback carries the tone at play volume 100
// and silence at 0; stopping the share idles the student's view; an area share of a test window shows that
// window's bars; a killed teacher fails the student's play, which is asked for again until the teacher's
// return brings the picture back.
#include <QTest>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "alsatestconfig.h"
#include "goertzel.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "roadpixels.h"
#include "x11testdesk.h"
#include "treepath.h"

#include <X11/Xutil.h>

namespace {
const int kRate = 44100;
const QStringList kTeacherArgs{"--account", "teacher", "--password", "teacher123",
                               "--class",   "501",     "--teach"};

bool Plays(const QJsonObject& status) { return status.value("plays").toArray().contains("release-501"); }
long long Shown(const QJsonObject& status) { return status.value("framesShown").toVariant().toLongLong(); }
int PlayCalls(const QJsonObject& status) {
    return status.value("calls").toObject().value("PlayStream").toInt();
}

// The test window the teacher shares: four bars none of the camera's pictures shows in that order.
const std::vector<unsigned> kWindowBars{0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
const QSize kSharedSize(480, 272);

// A window's rectangle on the screen.
QRect RootRect(Display* display, Window window) {
    XWindowAttributes attributes;
    Window child;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return QRect();
    return QRect(x, y, attributes.width, attributes.height);
}

// Where a window of `size` fits inside `screen` clear of `avoid`: beside, below, above or left of it.
QRect FreeSpot(const QRect& screen, const QRect& avoid, const QSize& size) {
    const QList<QPoint> corners{{screen.left(), screen.top()},
                                {avoid.right() + 1, screen.top()},
                                {screen.left(), avoid.bottom() + 1},
                                {screen.right() + 1 - size.width(), screen.bottom() + 1 - size.height()}};
    for (const QPoint& corner : corners) {
        const QRect spot(corner, size);
        if (screen.contains(spot) && !spot.intersects(avoid)) return spot;
    }
    return QRect();
}
}  // namespace

class TestRoadMedia : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkDir> m_work;
    ServicesProcess m_services;
    std::unique_ptr<AlsaTestConfig> m_teacherSound, m_studentSound;
    std::unique_ptr<ScriptedClientProcess> m_teacher, m_student;
    X11TestDesk m_desk;

    // Waits until the student's video area shows the pattern camera's colour bars, or `bars` of a picture of
    // `source`'s size on the row `row`.
    bool studentSeesBars(const std::vector<unsigned>& bars = kCameraBars, const QSize& source = QSize(16, 9),
                         double row = 0.2) {
        const Window window = m_student->last()["videoWindow"].toString().toULong();
        if (!window) return false;
        QString why;
        const bool seen =
            QTest::qWaitFor([&] { return ShowsBars(m_desk.display(), window, bars, source, row, &why); },
                            ScriptedClientProcess::kWaitMs);
        if (!seen) qWarning().noquote() << "the student's video area:" << why;
        return seen;
    }
    bool studentPlaysPictures() {
        const long long before = Shown(m_student->last());
        return m_student->waitFor(
            [&](const QJsonObject& s) {
                return Plays(s) && Shown(s) > before + 15 && s["videoWindow"] != "0";
            },
            "the teacher's pictures");
    }
    bool teacherShares() {
        return m_teacher->waitFor(
            [](const QJsonObject& s) {
                return s["lesson"] == 1 && s["camera"] == 1 && s["published"] == "release-501" &&
                       s["framesSent"].toBool();
            },
            "the camera published");
    }
    // Sound the student plays from now on, `seconds` of it, once written.
    std::vector<int16_t> studentSoundFromNow(double seconds) {
        const size_t from = m_studentSound->played().size();
        const size_t wanted = size_t(seconds * kRate) * 2;
        std::vector<int16_t> played;
        const bool written = QTest::qWaitFor(
            [&] {
                played = m_studentSound->played();
                return played.size() >= from + wanted;
            },
            ScriptedClientProcess::kWaitMs);
        if (!written) return {};
        return std::vector<int16_t>(played.begin() + long(from), played.begin() + long(from + wanted));
    }

private slots:
    void initTestCase() {
        if (!m_desk.open()) QFAIL("no X server answers on DISPLAY (run the suite under xvfb-run)");
        m_work.reset(new TempWorkDir);
        QDir().mkpath(m_work->file("services"));
        QVERIFY(m_services.start(KV_SERVICES, m_work->file("services")));
        const QString ini = m_work->file("services/service.ini");
        if (QSettings(ini, QSettings::IniFormat).value("service/LiveMediaServer").toString().isEmpty())
            QFAIL("the services started no media server (their reason is on standard error above)");

        QDir().mkpath(m_work->file("teacher-sound"));
        QDir().mkpath(m_work->file("student-sound"));
        m_teacherSound.reset(new AlsaTestConfig(m_work->file("teacher-sound"), 1000, 180));
        m_studentSound.reset(new AlsaTestConfig(m_work->file("student-sound"), 1000, 1));
        QVERIFY(m_teacherSound->ok() && m_studentSound->ok());

        QProcessEnvironment studentEnv = m_studentSound->environment();
        studentEnv.insert("QT_QPA_PLATFORM", "xcb");
        m_student.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "student",
                                                  m_services.clientDir(m_work->file("student")), studentEnv));
        m_teacher.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "teacher",
                                                  m_services.clientDir(m_work->file("teacher")),
                                                  m_teacherSound->environment()));
        QVERIFY(m_student->start({"--account", "student", "--password", "student123", "--class", "501"}));
        QVERIFY(m_student->waitFor(
            [](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); },
            "the classroom"));
        QVERIFY(m_teacher->start(kTeacherArgs));
        QVERIFY(teacherShares());
    }

    void cleanupTestCase() {
        if (m_teacher) m_teacher->stop();
        if (m_student) m_student->stop();
        m_services.stop();
    }

    void studentSeesTheTeachersCamera() {
        QVERIFY(studentPlaysPictures());
        QCOMPARE(m_student->last()["shownSize"].toString(), QString("1280x720"));
        QVERIFY(studentSeesBars());
        const QByteArray shot = qgetenv("KV_STUDENT_SHOT");
        if (!shot.isEmpty()) {
            m_student->send("shot " + shot);
            QVERIFY(m_student->waitForLine("shot saved"));
        }
    }

    void studentHearsTheTeacherAtThePlayVolume() {
        m_student->send("volume 100");
        QVERIFY(m_student->waitForLine("volume 100"));
        // Past what was queued before, then two seconds with the tone in both channels.
        QVERIFY(!studentSoundFromNow(0.5).empty());
        const std::vector<int16_t> loud = studentSoundFromNow(2);
        QVERIFY(!loud.empty());
        // On a starved machine the player leaves out late sound frames: the tone comes in pieces.
        QVERIFY(goertzel::HasToneInPieces(loud, 2, 0, kRate, 1000));
        QVERIFY(goertzel::HasToneInPieces(loud, 2, 1, kRate, 1000));

        m_student->send("volume 0");
        QVERIFY(m_student->waitForLine("volume 0"));
        QVERIFY(!studentSoundFromNow(1).empty());
        const std::vector<int16_t> quiet = studentSoundFromNow(2);
        QVERIFY(!quiet.empty());
        QCOMPARE(goertzel::Energy(quiet, 2, 0), 0.0);
        QCOMPARE(goertzel::Energy(quiet, 2, 1), 0.0);
        m_student->send("volume 100");
    }

    // A camera stopped and started again is a healthy class: neither log gains an error line.
    void stoppingTheShareIdlesTheStudentsView() {
        const QStringList teacherErrors = m_teacher->logLines("ERROR"),
                          studentErrors = m_student->logLines("ERROR");
        m_teacher->send("camera");
        QVERIFY(m_teacher->waitFor([](const QJsonObject& s) { return s["camera"] == 0; }, "the share over"));
        QVERIFY(m_student->waitFor(
            [](const QJsonObject& s) { return s["camera"] == 0 && !Plays(s) && s["studentPage"] != 0; },
            "the idle view"));

        m_teacher->send("camera");
        QVERIFY(teacherShares());
        QVERIFY(studentPlaysPictures());
        QVERIFY(studentSeesBars());
        for (auto [client, before] : {std::make_pair(m_teacher.get(), teacherErrors),
                                      std::make_pair(m_student.get(), studentErrors)}) {
            const QStringList now = client->logLines("ERROR");
            QVERIFY2(now == before, qPrintable(now.mid(before.size()).join('\n')));
        }
    }

    // The teacher shares an area of the screen over a window of four bars; the student sees those bars,
    // and stopping the share idles its view again.
    void anAreaShareReachesTheStudent() {
        Display* display = m_desk.display();
        const Window video = m_student->last()["videoWindow"].toString().toULong();
        QVERIFY(video);
        // The teacher runs offscreen: its screen, to which the area is clipped, is 800x600 at the top left.
        // The student's window moves to the bottom of the screen for the while; the shared window goes
        // above it.
        const Window student = TopLevelOf(display, video);
        const QRect studentAt = RootRect(display, student);
        const int screenHeight = DisplayHeight(display, DefaultScreen(display));
        XMoveWindow(display, student, studentAt.x(), std::max(0, screenHeight - studentAt.height()));
        XSync(display, False);
        QTRY_VERIFY(RootRect(display, student).top() == std::max(0, screenHeight - studentAt.height()));
        const QRect spot = FreeSpot(QRect(0, 0, 800, 600), RootRect(display, student), kSharedSize);
        QVERIFY2(!spot.isNull(), "no room for the shared window above the student's window");
        const Window shared = m_desk.makeWindow(spot);
        // The bars as the window's background: the server paints them again whenever it is exposed.
        const Pixmap bars = XCreatePixmap(display, shared, unsigned(spot.width()), unsigned(spot.height()),
                                          unsigned(DefaultDepth(display, DefaultScreen(display))));
        GC gc = XCreateGC(display, bars, 0, nullptr);
        const int barWidth = spot.width() / int(kWindowBars.size());
        for (size_t bar = 0; bar < kWindowBars.size(); ++bar) {
            XSetForeground(display, gc, kWindowBars[bar]);
            XFillRectangle(display, bars, gc, int(bar) * barWidth, 0, unsigned(barWidth),
                           unsigned(spot.height()));
        }
        XFreeGC(display, gc);
        XSetWindowBackgroundPixmap(display, shared, bars);
        XFreePixmap(display, bars);
        XClearWindow(display, shared);
        XSync(display, False);

        // The camera runs: the teacher is asked first and says OK.
        m_teacher->send(QString("area %1 %2 %3 %4")
                            .arg(spot.x())
                            .arg(spot.y())
                            .arg(spot.width())
                            .arg(spot.height())
                            .toUtf8());
        QVERIFY(m_teacher->waitForLine("area shared"));
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) {
                return s["screen"] == 1 && s["camera"] == 0 && s["published"] == "release-501";
            },
            "the area published"));
        QVERIFY(studentPlaysPictures());
        QCOMPARE(m_student->last()["shownSize"].toString(), QString("480x272"));
        QVERIFY(studentSeesBars(kWindowBars, kSharedSize, 0.5));
        const QByteArray shot = qgetenv("KV_STUDENT_AREA_SHOT");
        if (!shot.isEmpty()) {
            m_student->send("shot " + shot);
            QVERIFY(m_student->waitForLine("shot saved " + shot));
        }

        m_teacher->send("area");
        QVERIFY(
            m_teacher->waitFor([](const QJsonObject& s) { return s["screen"] == 0; }, "the area share over"));
        QVERIFY(m_student->waitFor([](const QJsonObject& s) { return !Plays(s) && s["studentPage"] != 0; },
                                   "the idle view"));
        m_desk.destroyWindows();
        XMoveWindow(display, student, studentAt.x(), studentAt.y());
        XSync(display, False);

        m_teacher->send("camera");
        QVERIFY(teacherShares());
        QVERIFY(studentPlaysPictures());
        QVERIFY(studentSeesBars());
    }

    // SIGKILL: the teacher says nothing on the way out. The student's play fails and is asked for again
    // every 2 s while nobody publishes; a new teacher process brings the picture back, the student doing
    // nothing.
    void aKilledTeacherIsPlayedAgainOnReturn() {
        m_teacher->stop();
        QVERIFY(m_student->waitFor([](const QJsonObject& s) { return !Plays(s); }, "the play stopped"));
        const int playsStopped = PlayCalls(m_student->last());
        QVERIFY(m_student->waitFor(
            [&](const QJsonObject& s) { return PlayCalls(s) >= playsStopped + 2 && !Plays(s); },
            "the play retried"));
        QVERIFY(m_student->last()["camera"] == 1);

        QVERIFY(m_teacher->start(kTeacherArgs));
        QVERIFY(teacherShares());
        QVERIFY(studentPlaysPictures());
        QVERIFY(studentSeesBars());
    }
};

QTEST_GUILESS_MAIN(TestRoadMedia)
#include "test_road_media.moc"
