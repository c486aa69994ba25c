// The student's video area on the X server around the pictures: while the class stream is asked for and no
// picture has come, and again after the share stopped and started anew, the area shows its waiting picture
// (not what was on the screen before, not the last picture of the earlier play); the stream's pictures
// replace it once they come; and Qt never complains about painting it. The student pulls the class stream
// from a media server of the test's own that plays a file only while the test puts it there.
#include <QTest>

#include <QImage>
#include <QSettings>

#include <memory>

#include "filemediaserver.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "testflv.h"
#include "treepath.h"
#include "x11testdesk.h"

#include <X11/Xutil.h>

namespace {
const QStringList kTeacherArgs{"--account", "teacher", "--password", "teacher123",
                               "--class",   "501",     "--teach"};

// What the area shows, compared with `expected` scaled to its size on a grid of points; `why` tells the
// first difference.
bool AreaShows(Display* display, Window window, const QImage& expected, QString* why) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        *why = "the video area is not viewable";
        return false;
    }
    const int width = attributes.width, height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) {
        *why = "the video area cannot be read";
        return false;
    }
    const QImage want = expected.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    bool same = true;
    for (int gy = 1; gy < 8 && same; ++gy)
        for (int gx = 1; gx < 8 && same; ++gx) {
            const int x = gx * width / 8, y = gy * height / 8;
            const unsigned seen = unsigned(XGetPixel(image, x, y)) & 0xffffff;
            const unsigned wanted = want.pixel(x, y) & 0xffffff;
            if (ColourDistance(seen, wanted) > 16) {
                *why = QString("%1,%2 of %3x%4 is %5, not %6")
                           .arg(x)
                           .arg(y)
                           .arg(width)
                           .arg(height)
                           .arg(seen, 6, 16, QChar('0'))
                           .arg(wanted, 6, 16, QChar('0'));
                same = false;
            }
        }
    XDestroyImage(image);
    return same;
}
}  // namespace

class TestRoadVideoArea : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkDir> m_work;
    ServicesProcess m_services;
    FileMediaServer m_media;
    std::unique_ptr<ScriptedClientProcess> m_teacher, m_student;
    X11TestDesk m_desk;
    QImage m_waiting;
    QString m_stream, m_bars;

    Window videoWindow() { return m_student->last()["videoWindow"].toString().toULong(); }
    // The area shows the waiting picture, and goes on showing it for a second.
    bool showsWaitingPicture() {
        if (!m_student->waitFor([](const QJsonObject& s) { return !s["videoDrawnByPlayer"].toBool(); },
                                "the area painted by Qt"))
            return false;
        QString why;
        const bool shown = QTest::qWaitFor(
            [&] { return videoWindow() && AreaShows(m_desk.display(), videoWindow(), m_waiting, &why); },
            ScriptedClientProcess::kWaitMs);
        QTest::qWait(1000);
        if (shown && AreaShows(m_desk.display(), videoWindow(), m_waiting, &why)) return true;
        qWarning().noquote() << "the student's video area:" << why;
        return false;
    }
    bool asksForTheStream() {
        return m_student->waitFor(
            [](const QJsonObject& s) {
                return s["studentPage"] == 0 && s["videoWindow"] != "0" && s["calls"].toObject()["PlayStream"].toInt() > 0;
            },
            "the class stream asked for");
    }

private slots:
    void initTestCase() {
        if (!m_desk.open()) QFAIL("no X server answers on DISPLAY (run the suite under xvfb-run)");
        QVERIFY(m_waiting.load(KV_SOURCE_DIR + "/Resources/ClassRoom/picture.png"));
        m_work.reset(new TempWorkDir);
        QDir().mkpath(m_work->file("services"));
        QVERIFY(m_services.start(KV_SERVICES, m_work->file("services")));
        if (m_services.serviceValue("LiveMediaServer").isEmpty())
            QFAIL("the services started no media server (their reason is on standard error above)");
        QDir().mkpath(m_work->file("media/files"));
        m_stream = m_work->file("media/files/release-501.flv");
        m_bars = m_work->file("bars.flv");
        testflv::Spec spec;
        spec.seconds = 30;
        QVERIFY(testflv::Write(m_bars.toStdString(), spec));
        const QString base = m_media.start(m_work->file("media"), m_work->file("media/files"));
        QVERIFY2(!base.isEmpty(), qPrintable(m_media.error()));

        QProcessEnvironment studentEnv;
        studentEnv.insert("QT_QPA_PLATFORM", "xcb");
        m_student.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "student",
                                                  m_services.clientDir(m_work->file("student")), studentEnv));
        m_teacher.reset(
            new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "teacher", m_services.clientDir(m_work->file("teacher"))));
        QVERIFY(m_student->start(
            {"--account", "student", "--password", "student123", "--class", "501", "--media-server", base}));
        QVERIFY(m_student->waitFor(
            [](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); }, "the classroom"));
        QVERIFY(m_teacher->start(kTeacherArgs));
    }

    void cleanupTestCase() {
        if (m_teacher) m_teacher->stop();
        if (m_student) m_student->stop();
        m_services.stop();
    }

    // No picture yet (the media server has nothing to play): the waiting picture.
    void beforeTheFirstPicture() {
        QVERIFY(asksForTheStream());
        QVERIFY(showsWaitingPicture());
        const QByteArray shot = qgetenv("KV_WAITING_SHOT");
        if (!shot.isEmpty()) {
            m_student->send("shot " + shot);
            QVERIFY(m_student->waitForLine("shot saved"));
        }
    }

    void thePicturesReplaceIt() {
        QVERIFY(QFile::copy(m_bars, m_stream));
        QVERIFY(m_student->waitFor(
            [](const QJsonObject& s) {
                return s["framesShown"].toVariant().toLongLong() > 15 && s["videoDrawnByPlayer"].toBool();
            },
            "the pictures drawn by the player"));
        QString why;
        QTRY_VERIFY_WITH_TIMEOUT(!AreaShows(m_desk.display(), videoWindow(), m_waiting, &why), 10000);
    }

    // The share stops and starts again, and the new play has no picture yet: the waiting picture again,
    // not the last picture of the earlier play.
    void afterAStop() {
        QVERIFY(QFile::remove(m_stream));
        m_teacher->send("camera");
        QVERIFY(m_student->waitFor([](const QJsonObject& s) { return s["camera"] == 0 && s["studentPage"] != 0; },
                                   "the idle view"));
        m_teacher->send("camera");
        QVERIFY(m_student->waitFor([](const QJsonObject& s) { return s["camera"] == 1 && s["studentPage"] == 0; },
                                   "the share again"));
        QVERIFY(showsWaitingPicture());
    }

    void qtNeverComplainsAboutPaintingIt() {
        const QByteArray errors = m_student->errors();
        QVERIFY2(!errors.contains("paintEngine"), errors.constData());
    }
};

QTEST_GUILESS_MAIN(TestRoadVideoArea)
#include "test_road_videoarea.moc"
