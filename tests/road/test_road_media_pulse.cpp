// The live road's sound on desktops' sound servers: the teacher and the student each on a private
// PulseAudio of their own behind ALSA's "default" (tests/support/pulsetestserver.h). A 1 kHz tone played
// into the teacher's null sink is the teacher's microphone (its monitor); what the student plays is
// recorded from the student's monitor and must carry the tone. Put on the microphone, the student's is a
// 660 Hz tone, which the teacher's sound player Orvindo must play. Either server is killed and started
// again mid-class, as a desktop's sound server restarts: the sound comes back by itself.
#include <QTest>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "goertzel.h"
#include "pulsetestserver.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "treepath.h"

namespace {
const int kRate = 44100;

const QStringList kTeacherArgs{"--account", "teacher", "--password", "teacher123",
                               "--class",   "501",     "--teach"};

// The classroom sets its stored microphone volume (50) on the server's source, which PulseAudio takes as
// -18 dB, and the player may play at half volume: the tone arrives far below goertzel's floor, but still
// with most of the energy at its frequency. On two busy cores the player's sound comes in pieces, late
// frames left out and the device running dry between them, before a restart as much as after it: what
// must hold is the tone in those pieces, not silence and not another sound.
const double kToneFloor = 1e-7;

qint64 PlayerPid(const QJsonObject& status) { return status.value("playerPid").toString().toLongLong(); }
}  // namespace

class TestRoadMediaPulse : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkDir> m_work;
    ServicesProcess m_services;
    std::unique_ptr<PulseTestServer> m_teacherSound, m_studentSound;
    std::unique_ptr<ScriptedClientProcess> m_teacher, m_student;

private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        m_teacherSound.reset(new PulseTestServer(m_work->file("teacher-pulse")));
        QVERIFY2(m_teacherSound->ok(), qPrintable(m_teacherSound->error()));
        m_studentSound.reset(new PulseTestServer(m_work->file("student-pulse")));
        QVERIFY2(m_studentSound->ok(), qPrintable(m_studentSound->error()));

        QDir().mkpath(m_work->file("services"));
        QVERIFY(m_services.start(KV_SERVICES, m_work->file("services")));
        const QString ini = m_work->file("services/service.ini");
        if (QSettings(ini, QSettings::IniFormat).value("service/LiveMediaServer").toString().isEmpty())
            QFAIL("the services started no media server (their reason is on standard error above)");

        QVERIFY(m_teacherSound->playTone(1000, 240));
        m_student.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "student",
                                                  m_services.clientDir(m_work->file("student")),
                                                  m_studentSound->environment()));
        const QString teacherDir = m_services.clientDir(m_work->file("teacher"));
        QVERIFY(QFile::copy(KV_ORVINDO, teacherDir + "/Orvindo"));
        QFile::setPermissions(teacherDir + "/Orvindo", QFile::permissions(KV_ORVINDO));
        m_teacher.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "teacher", teacherDir,
                                                  m_teacherSound->environment()));
        QVERIFY(m_student->start({"--account", "student", "--password", "student123", "--class", "501"}));
        QVERIFY(m_student->waitFor(
            [](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); },
            "the classroom"));
        QVERIFY(m_teacher->start(kTeacherArgs));
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) { return s["lesson"] == 1 && s["published"] == "release-501"; },
            "the teacher's publish"));
    }

    void cleanupTestCase() {
        if (m_teacher) m_teacher->stop();
        if (m_student) m_student->stop();
        m_services.stop();
    }

    void studentHearsTheTeachersMicrophone() {
        QVERIFY(m_student->waitFor(
            [](const QJsonObject& s) { return s["plays"].toArray().contains("release-501"); },
            "the teacher's stream played"));
        m_student->send("volume 100");
        QVERIFY(m_student->waitForLine("volume 100"));
        QVERIFY(hears(*m_studentSound, 1000, ScriptedClientProcess::kWaitMs));
    }

    // The teacher's server restarts while the camera and the microphone are published: the student hears
    // the teacher again, and a camera stopped and started afterwards publishes again.
    void teacherSoundServerRestarts() {
        m_teacherSound->kill();
        QVERIFY2(m_teacherSound->restart(), qPrintable(m_teacherSound->error()));
        QVERIFY(m_teacherSound->playTone(1000, 240));
        QVERIFY(hears(*m_studentSound, 1000, 10000));
        QVERIFY(m_teacher->logShows("\" is back", 10000));

        for (int cameraOn : {0, 1}) {
            m_teacher->send("camera");
            QVERIFY(m_teacher->waitFor([&](const QJsonObject& s) { return s["camera"] == cameraOn; },
                                       "the camera switched"));
        }
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) { return s["camera"] == 1 && s["published"] == "release-501"; },
            "the camera published again"));
        QVERIFY(m_student->waitFor(
            [](const QJsonObject& s) { return s["plays"].toArray().contains("release-501"); },
            "the teacher's stream played again"));
        QVERIFY(hears(*m_studentSound, 1000, ScriptedClientProcess::kWaitMs));
    }

    // The student's server restarts while the student's speaker plays the teacher: the student hears the
    // teacher again without doing anything (some servers' ALSA plugins block a write for good once their
    // server is gone).
    void studentsSoundServerRestartsWhileItPlays() {
        QVERIFY(hears(*m_studentSound, 1000, ScriptedClientProcess::kWaitMs));
        m_studentSound->kill();
        QVERIFY2(m_studentSound->restart(), qPrintable(m_studentSound->error()));
        QVERIFY(hears(*m_studentSound, 1000, 10000));
        QVERIFY(m_student->logShows("live player: the sound device is back", 10000));
    }

    // The student's server restarts while the student is on the microphone: the teacher's Orvindo plays
    // the student's tone again within 10 s, and the student stays on the microphone throughout.
    void onMicStudentsSoundServerRestarts() {
        m_teacherSound->stopTone();  // the teacher's own microphone would drown the student's
        QVERIFY(m_studentSound->playTone(660, 240));
        QVERIFY(m_teacher->waitFor([](const QJsonObject& s) { return s["handRaiseShown"].toBool(); },
                                   "hand-raising offered"));
        m_teacher->send("handraise on");
        QVERIFY(m_teacher->waitForLine("handraise on done"));
        QVERIFY(m_student->waitFor([](const QJsonObject& s) { return s["handRaise"] == 1; },
                                   "hand-raising open"));
        m_student->send("raise");
        QVERIFY(m_student->waitForLine("raise done"));
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) {
                for (const QJsonValue& row : s["queue"].toArray())
                    if (row.toString().startsWith("10002")) return true;
                return false;
            },
            "the raised hand"));
        m_teacher->send("puton 10002");
        QVERIFY(m_teacher->waitForLine("puton 10002 done"));
        QVERIFY(m_student->waitFor([](const QJsonObject& s) { return s["publishing"].toBool(); },
                                   "the student publishing"));
        QVERIFY(
            m_teacher->waitFor([](const QJsonObject& s) { return PlayerPid(s) != 0; }, "the sound player"));
        QVERIFY(hears(*m_teacherSound, 660, ScriptedClientProcess::kWaitMs));

        m_studentSound->kill();
        QVERIFY2(m_studentSound->restart(), qPrintable(m_studentSound->error()));
        QVERIFY(m_studentSound->playTone(660, 240));
        QVERIFY(hears(*m_teacherSound, 660, 10000));
        QVERIFY(m_student->logShows("\" is back", 10000));
        QVERIFY(m_student->last()["publishing"].toBool());
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) { return s["queue"].toArray().contains("10002:onmic"); },
            "the student still on the microphone"));
    }

    // The student's server dies right after the student's on-mic microphone opened, the microphone's reads
    // getting nothing until it is given up (the server first stopped, then killed and started again): the
    // stream's sound is lost and found before Orvindo played much of it, and its time stamps must not leave
    // Orvindo throwing every frame away as late. The teacher hears the student again, and both logs say
    // what happened.
    void onMicStudentsServerDiesRightAfterTheMicrophoneOpens() {
        m_teacher->send("takeoff 10002");
        QVERIFY(m_teacher->waitForLine("takeoff 10002 done"));
        QVERIFY(m_student->waitFor([](const QJsonObject& s) { return !s["publishing"].toBool(); },
                                   "the student off the microphone"));
        QTRY_COMPARE_WITH_TIMEOUT(m_studentSound->sourceOutputs(), 0, 10000);
        m_student->send("raise");
        QVERIFY(m_student->waitForLine("raise done"));
        QVERIFY(m_teacher->waitFor(
            [](const QJsonObject& s) { return s["queue"].toArray().contains("10002"); }, "the raised hand"));
        const auto micGone = [this] {
            return m_student->logLines("ERROR").filter("the microphone \"default\" is gone").size();
        };
        const int gone = micGone();
        m_teacher->send("puton 10002");
        QVERIFY(m_teacher->waitForLine("puton 10002 done"));
        QTRY_COMPARE_WITH_TIMEOUT(m_studentSound->sourceOutputs(), 1, 20000);
        QTest::qWait(350);
        m_studentSound->freeze(true);
        QTRY_VERIFY_WITH_TIMEOUT(micGone() > gone, 30000);
        m_studentSound->kill();
        QVERIFY2(m_studentSound->restart(), qPrintable(m_studentSound->error()));
        QVERIFY(m_studentSound->playTone(660, 240));
        QVERIFY(hears(*m_teacherSound, 660, 20000));
        QVERIFY(m_student->last()["publishing"].toBool());
        // Each side's log tells the round: the microphone opened, went quiet (silence sent meanwhile) and
        // came back; Orvindo opened the stream and played its first sound.
        QVERIFY(m_student->logShows("live sdk: the microphone \"default\" opened", 1000));
        QVERIFY(m_student->logShows("gives no sound, silence is sent meanwhile", 1000));
        QVERIFY(m_teacher->logShows("live player: the stream opened", 1000));
        QVERIFY(m_teacher->logShows("live player: the first sound played", 1000));
    }

    // The teacher's server restarts while Orvindo plays the on-mic student: the same Orvindo plays the
    // student's tone again within 10 s (PipeWire's own plugin leaves its write stuck for good).
    void teachersSoundServerRestartsWhileOrvindoPlays() {
        QVERIFY(hears(*m_teacherSound, 660, ScriptedClientProcess::kWaitMs));
        const qint64 player = PlayerPid(m_teacher->last());
        QVERIFY(player != 0);
        m_teacherSound->kill();
        QVERIFY2(m_teacherSound->restart(), qPrintable(m_teacherSound->error()));
        QVERIFY(hears(*m_teacherSound, 660, 10000));
        QCOMPARE(PlayerPid(m_teacher->last()), player);
    }

private:
    // Whether `server`'s speaker (its monitor) carries `hz` on both channels in a two-second recording
    // made within `ms`.
    bool hears(PulseTestServer& server, double hz, int ms) {
        if (!server.startRecording()) return false;
        bool found = false;
        std::vector<int16_t> heard;
        (void)QTest::qWaitFor(
            [&] {
                QTest::qWait(2000);
                heard = server.stopRecording();
                found = goertzel::HasToneInPieces(heard, 2, 0, kRate, hz, kToneFloor) &&
                        goertzel::HasToneInPieces(heard, 2, 1, kRate, hz, kToneFloor);
                if (!found) server.startRecording();
                return found;
            },
            ms);
        server.stopRecording();
        if (!found)
            qWarning("no %g Hz tone in %zu frames played (energy %g, at %g Hz %g)", hz, heard.size() / 2,
                     goertzel::Energy(heard, 2, 0), hz, goertzel::Power(heard, 2, 0, kRate, hz));
        return found;
    }
};

QTEST_GUILESS_MAIN(TestRoadMediaPulse)
#include "test_road_media_pulse.moc"
