// A class stream whose sound turns from stereo to mono half-way, played by the programs that play streams:
// the scripted student in a running lesson and the sound player Orvindo. A media server of the test's own
// serves the stream from a file under the names those two ask for; kelvora-services grants the plays as
// usual. Both play on through the change (the tone after it is heard) and neither crashes.
#include <QTest>

#include <QSettings>

#include <future>
#include <memory>

#include "alsatestconfig.h"
#include "businesspeer.h"
#include "filemediaserver.h"
#include "goertzel.h"
#include "livelinepeer.h"
#include "livemediaurl.h"
#include "rtmptestpush.h"
#include "scriptedclientprocess.h"
#include "serviceconfig.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "testflv.h"
#include "treepath.h"

namespace {
const int kRate = 44100;
const double kToneAfterHz = 600;

// True when `played` (stereo) holds the tone after the change, in both channels, somewhere in its last
// `seconds`.
bool HearsToneAfterChange(const std::vector<int16_t>& played) {
    const size_t frames = played.size() / 2;
    const size_t window = 8192;
    for (size_t from = 0; from + window <= frames; from += window)
        if (goertzel::HasTone(played, 2, 0, kRate, kToneAfterHz, from, window) &&
            goertzel::HasTone(played, 2, 1, kRate, kToneAfterHz, from, window))
            return true;
    return false;
}
}  // namespace

class TestRoadFormats : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkDir> m_work;
    ServicesProcess m_services;
    FileMediaServer m_media;
    QString m_mediaBase;

private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        QDir().mkpath(m_work->file("services"));
        QVERIFY(m_services.start(KV_SERVICES, m_work->file("services")));
        if (m_services.serviceValue("LiveMediaServer").isEmpty())
            QFAIL("the services started no media server (their reason is on standard error above)");

        // Three seconds of a stereo 1 kHz tone, then three of a mono 600 Hz one, under both names.
        QDir().mkpath(m_work->file("media/files"));
        testflv::Spec stereo, mono;
        stereo.seconds = mono.seconds = 3;
        mono.channels = 1;
        mono.toneHz = kToneAfterHz;
        const QString file = m_work->file("media/files/release-501.flv");
        QVERIFY(testflv::WriteJoined(file.toStdString(), {stereo, mono}));
        QVERIFY(QFile::copy(file, m_work->file("media/files/release-501-onwheat-10002.flv")));
        m_mediaBase = m_media.start(m_work->file("media"), m_work->file("media/files"));
        QVERIFY2(!m_mediaBase.isEmpty(), qPrintable(m_media.error()));
    }

    void cleanupTestCase() { m_services.stop(); }

    void theStudentPlaysOnThroughTheChange() {
        QDir().mkpath(m_work->file("teacher-sound"));
        QDir().mkpath(m_work->file("student-sound"));
        AlsaTestConfig teacherSound(m_work->file("teacher-sound"), 1000, 60);
        AlsaTestConfig studentSound(m_work->file("student-sound"), 1000, 1);
        QVERIFY(teacherSound.ok() && studentSound.ok());
        ScriptedClientProcess student(KV_SCRIPTED_CLIENT, "student",
                                      m_services.clientDir(m_work->file("student")),
                                      studentSound.environment());
        ScriptedClientProcess teacher(KV_SCRIPTED_CLIENT, "teacher",
                                      m_services.clientDir(m_work->file("teacher")),
                                      teacherSound.environment());
        QVERIFY(student.start({"--account", "student", "--password", "student123", "--class", "501",
                               "--media-server", m_mediaBase}));
        QVERIFY(
            student.waitFor([](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); },
                            "the classroom"));
        QVERIFY(
            teacher.start({"--account", "teacher", "--password", "teacher123", "--class", "501", "--teach"}));
        QVERIFY(teacher.waitFor([](const QJsonObject& s) { return s["published"] == "release-501"; },
                                "the camera published"));
        QVERIFY(student.waitFor(
            [](const QJsonObject& s) { return s.value("plays").toArray().contains("release-501"); },
            "the class stream"));
        QVERIFY(student.logShows("live player: the sound changed to 1 channels"));
        QTRY_VERIFY_WITH_TIMEOUT(HearsToneAfterChange(studentSound.played()), 20000);
        // Still the classroom, and the play goes on (the file's end is a failed play asked for again).
        QVERIFY(student.waitFor([](const QJsonObject& s) { return s["room"].toBool(); }, "the classroom"));
        QVERIFY(student.quit());
        teacher.stop();
    }

    void orvindoPlaysOnThroughTheChange() {
        const QString dir = m_services.clientDir(m_work->file("orvindo"));
        QSettings ini(dir + "/service.ini", QSettings::IniFormat);
        QMap<QString, QString> keys;
        for (const char* key : {"LiveAppId", "LiveAppSign"})
            keys[key] = ini.value(QStringLiteral("service/") + key).toString();
        // The live service admits the student's publish only while the student is queued for the microphone
        // in a running lesson, and Orvindo only while the teacher holds a business session.
        ServiceConfig::Instance().LoadFrom(dir + "/service.ini");
        BusinessPeer teacherSession, studentSession;
        QVERIFY(teacherSession.login(10001, "teacher", "teacher123"));
        QVERIFY(studentSession.login(10002, "student", "student123"));
        QVERIFY(teacherSession.setLesson(501, 1));
        QVERIFY(teacherSession.setHandRaising(501, true));
        QVERIFY(studentSession.raiseHand(501, 10001));
        // The on-mic student's publish, as its client asks for it.
        LiveLinePeer publisher(ini.value("service/LiveServicePort").toInt());
        QVERIFY(publisher.hello(keys));
        QCOMPARE(publisher.login("10002", "501"), 0);
        const QJsonObject published =
            publisher.request({{"op", "publish"}, {"stream", "release-501-onwheat-10002"}});
        QCOMPARE(published["code"].toInt(), 0);

        QDir().mkpath(m_work->file("orvindo-sound"));
        AlsaTestConfig sound(m_work->file("orvindo-sound"), 1000, 1);
        QVERIFY(sound.ok());
        ChildProcess orvindo;
        orvindo.setWorkingDirectory(dir);
        // The ticket the teacher's client hands the player, through its environment.
        QProcessEnvironment environment = sound.environment();
        environment.insert(
            livemedia::kOnMicTicketVariable,
            QString::fromStdString(livemedia::OnMicTicket(teacherSession.token().toStdString(), "501")));
        orvindo.setProcessEnvironment(environment);
        orvindo.runAsUser(dir + "/home");
        orvindo.setStandardOutputFile(QProcess::nullDevice());
        orvindo.start(KV_ORVINDO, {QString::number(QCoreApplication::applicationPid()), "501", "10002"});
        QVERIFY(orvindo.waitForStarted());
        auto log = [&] {
            QString out;
            for (const QString& name : QDir(dir + "/Log").entryList({"Orvindo-*.log"})) {
                QFile file(dir + "/Log/" + name);
                if (file.open(QIODevice::ReadOnly)) out += QString::fromUtf8(file.readAll());
            }
            return out;
        };
        // The on-mic student's stream is the file, sent to the media node the live service names once
        // Orvindo waits for it there.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("live player"), 30000);
        const std::string url =
            livemedia::StreamUrl(published["media"].toString().toStdString(), "release-501-onwheat-10002",
                                 "10002", publisher.mediaKey.toStdString());
        QVERIFY(!url.empty());
        // A player that opened only after the file's first part went by (a slow machine) never saw the
        // change: the file is sent again.
        const std::string file = m_work->file("media/files/release-501-onwheat-10002.flv").toStdString();
        bool changed = false;
        for (int round = 0; round < 3 && !changed; ++round) {
            auto push = std::async(std::launch::async, [&] { return RtmpTestPushFile(file, url); });
            changed = QTest::qWaitFor(
                [&] { return log().contains("live player: the sound changed to 1 channels"); }, 20000);
            // A push the loaded node dropped is sent again as well.
            if (const int result = push.get()) qInfo() << "push ended with" << result;
        }
        QVERIFY2(changed, qPrintable(log().right(3000)));
        QTRY_VERIFY_WITH_TIMEOUT(HearsToneAfterChange(sound.played()), 20000);
        QCOMPARE(orvindo.state(), QProcess::Running);
        orvindo.kill();
        orvindo.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestRoadFormats)
#include "test_road_formats.moc"
