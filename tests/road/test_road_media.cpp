// The live road with real media: kelvora-services with its media server, a teacher (offscreen, pattern
// camera, a 1 kHz tone as microphone) and a student on the X server. The student's video area shows the
// teacher's colour bars (read back from the X server) and its playback carries the tone at play volume 100
// and silence at 0; stopping the share idles the student's view; a killed teacher stops the student's play,
// and the teacher's return brings the picture back.
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "alsatestconfig.h"
#include "goertzel.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "x11testdesk.h"

#include <X11/Xutil.h>

namespace {
const int kRate = 44100;
const QStringList kTeacherArgs{"--account", "teacher", "--password", "teacher123", "--class", "501", "--teach"};

bool Plays(const QJsonObject& status) { return status.value("plays").toArray().contains("release-501"); }
long long Shown(const QJsonObject& status) { return status.value("framesShown").toVariant().toLongLong(); }
int PlayCalls(const QJsonObject& status) {
    return status.value("calls").toObject().value("PlayStream").toInt();
}

// Whether the window shows the pattern camera's eight bars, upright, in the picture fitted into it with
// the aspect kept. `why` says what was seen otherwise.
bool ShowsColourBars(Display* display, Window window, QString* why) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        *why = "the video area is not viewable";
        return false;
    }
    const int width = attributes.width, height = attributes.height;
    int fitWidth = width, fitHeight = height;
    if (width * 9 > height * 16)
        fitWidth = height * 16 / 9;
    else
        fitHeight = width * 9 / 16;
    const int left = (width - fitWidth) / 2, top = (height - fitHeight) / 2;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) {
        *why = "the video area cannot be read";
        return false;
    }
    static const unsigned kBars[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                      0xff00ff, 0xff0000, 0x0000ff, 0x000000};
    bool all = true;
    // A fifth of the way down: bars when upright, the grey strip when upside down.
    const int y = top + fitHeight / 5;
    for (int bar = 0; bar < 8 && all; ++bar) {
        const int x = left + (2 * bar + 1) * fitWidth / 16;
        const unsigned seen = unsigned(XGetPixel(image, x, y)) & 0xffffff;
        if (ColourDistance(seen, kBars[bar]) > 48) {
            *why = QString("bar %1 at %2,%3 of %4x%5 is %6, not %7")
                       .arg(bar)
                       .arg(x)
                       .arg(y)
                       .arg(width)
                       .arg(height)
                       .arg(seen, 6, 16, QChar('0'))
                       .arg(kBars[bar], 6, 16, QChar('0'));
            all = false;
        }
    }
    XDestroyImage(image);
    return all;
}
}  // namespace

class TestRoadMedia : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkDir> m_work;
    ServicesProcess m_services;
    std::unique_ptr<AlsaTestConfig> m_teacherSound, m_studentSound;
    std::unique_ptr<ScriptedClientProcess> m_teacher, m_student;
    X11TestDesk m_desk;

    // Waits until the student's video area shows the colour bars.
    bool studentSeesBars() {
        const Window window = m_student->last()["videoWindow"].toString().toULong();
        if (!window) return false;
        QString why;
        const bool seen = QTest::qWaitFor([&] { return ShowsColourBars(m_desk.display(), window, &why); },
                                          ScriptedClientProcess::kWaitMs);
        if (!seen) qWarning().noquote() << "the student's video area:" << why;
        return seen;
    }
    bool studentPlaysPictures() {
        const long long before = Shown(m_student->last());
        return m_student->waitFor(
            [&](const QJsonObject& s) { return Plays(s) && Shown(s) > before + 15 && s["videoWindow"] != "0"; },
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
        if (!m_desk.open()) QSKIP("no X server");
        m_work.reset(new TempWorkDir);
        QDir().mkpath(m_work->file("services"));
        QVERIFY(m_services.start(KV_SERVICES, m_work->file("services")));
        const QString ini = m_work->file("services/service.ini");
        if (QSettings(ini, QSettings::IniFormat).value("service/LiveMediaServer").toString().isEmpty())
            QSKIP("no media server (nginx with its RTMP module) here");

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
            [](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); }, "the classroom"));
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
        QVERIFY(goertzel::HasTone(loud, 2, 0, kRate, 1000));
        QVERIFY(goertzel::HasTone(loud, 2, 1, kRate, 1000));

        m_student->send("volume 0");
        QVERIFY(m_student->waitForLine("volume 0"));
        QVERIFY(!studentSoundFromNow(1).empty());
        const std::vector<int16_t> quiet = studentSoundFromNow(2);
        QVERIFY(!quiet.empty());
        QCOMPARE(goertzel::Energy(quiet, 2, 0), 0.0);
        QCOMPARE(goertzel::Energy(quiet, 2, 1), 0.0);
        m_student->send("volume 100");
    }

    void stoppingTheShareIdlesTheStudentsView() {
        m_teacher->send("camera");
        QVERIFY(m_teacher->waitFor([](const QJsonObject& s) { return s["camera"] == 0; }, "the share over"));
        QVERIFY(m_student->waitFor(
            [](const QJsonObject& s) { return s["camera"] == 0 && !Plays(s) && s["studentPage"] != 0; },
            "the idle view"));

        m_teacher->send("camera");
        QVERIFY(teacherShares());
        QVERIFY(studentPlaysPictures());
        QVERIFY(studentSeesBars());
    }

    void aKilledTeacherIsPlayedAgainOnReturn() {
        const int playsBefore = PlayCalls(m_student->last());
        m_teacher->stop();
        QVERIFY(m_student->waitFor([](const QJsonObject& s) { return !Plays(s); }, "the play stopped"));

        QVERIFY(m_teacher->start(kTeacherArgs));
        QVERIFY(teacherShares());
        QVERIFY(studentPlaysPictures());
        QVERIFY(PlayCalls(m_student->last()) > playsBefore);
        QVERIFY(studentSeesBars());
    }
};

QTEST_GUILESS_MAIN(TestRoadMedia)
#include "test_road_media.moc"
