// The live road's sound on desktops' sound servers: the teacher and the student each on a private
// PulseAudio of their own behind ALSA's "default" (tests/support/pulsetestserver.h). A 1 kHz tone played
// into the teacher's null sink is the teacher's microphone (its monitor); what the student plays is
// recorded from the student's monitor and must carry the tone.
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "goertzel.h"
#include "pulsetestserver.h"
#include "scriptedclientprocess.h"
#include "servicesprocess.h"
#include "tempworkdir.h"

namespace {
const int kRate = 44100;

// The tone in one second of one channel. The teacher's classroom sets its stored microphone volume (50)
// on the server's source, which PulseAudio takes as -18 dB: the tone arrives quieter than on the file
// devices, so it needs less than goertzel::HasTone's floor, but still most of the energy at 1 kHz.
bool ToneAt(const std::vector<int16_t>& heard, unsigned channel, size_t at) {
    const double energy = goertzel::Energy(heard, 2, channel, at, kRate);
    return energy > 1e-6 && goertzel::Power(heard, 2, channel, kRate, 1000, at, kRate) > 0.5 * energy;
}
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
        m_teacher.reset(new ScriptedClientProcess(KV_SCRIPTED_CLIENT, "teacher",
                                                  m_services.clientDir(m_work->file("teacher")),
                                                  m_teacherSound->environment()));
        QVERIFY(m_student->start({"--account", "student", "--password", "student123", "--class", "501"}));
        QVERIFY(m_student->waitFor(
            [](const QJsonObject& s) { return s["phase"] == "class" && s["room"].toBool(); },
            "the classroom"));
        QVERIFY(m_teacher->start(
            {"--account", "teacher", "--password", "teacher123", "--class", "501", "--teach"}));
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
        // Two seconds of the student's sound, found among what its speaker heard in the next seconds.
        QVERIFY(m_studentSound->startRecording());
        bool found = false;
        std::vector<int16_t> heard;
        (void)QTest::qWaitFor(
            [&] {
                QTest::qWait(2000);
                heard = m_studentSound->stopRecording();
                const size_t frames = heard.size() / 2;
                for (size_t at = 0; at + kRate <= frames && !found; at += kRate / 2)
                    found = ToneAt(heard, 0, at) && ToneAt(heard, 1, at);
                if (!found) m_studentSound->startRecording();
                return found;
            },
            ScriptedClientProcess::kWaitMs);
        m_studentSound->stopRecording();
        QVERIFY2(found,
                 qPrintable(QString("no 1 kHz tone in %1 frames the student played (energy %2, at 1 kHz "
                                    "%3; the teacher's source at %4%)")
                                .arg(heard.size() / 2)
                                .arg(goertzel::Energy(heard, 2, 0))
                                .arg(goertzel::Power(heard, 2, 0, kRate, 1000))
                                .arg(m_teacherSound->sourceVolume())));
    }
};

QTEST_GUILESS_MAIN(TestRoadMediaPulse)
#include "test_road_media_pulse.moc"
