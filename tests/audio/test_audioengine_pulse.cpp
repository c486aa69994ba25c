// The local audio engine on a desktop's sound server: a private PulseAudio (tests/support/pulsetestserver.h)
// behind ALSA's "default", reached through ALSA's pulse plugin as PulseAudio and PipeWire both offer it.
#include <QSignalSpy>
#include <QTest>

#include "audiofunction.h"
#include "audiooutput.h"
#include "goertzel.h"
#include "mediadevice.h"
#include "pulseclientconfig.h"
#include "pulsetestserver.h"
#include "queuedspy.h"
#include "tempworkdir.h"
#include "testlog.h"
#include "testsound.h"
#include "testuser.h"

class TestAudioEnginePulse : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    std::unique_ptr<PulseTestServer> m_pulse;

private slots:
    void initTestCase() {
        // The engine's log, in the working folder, for a failed check to show.
        QVERIFY(LogInit(LOG_DEBUG, 10, nullptr, nullptr));
        m_pulse = std::make_unique<PulseTestServer>(m_work.file("pulse"));
        QVERIFY2(m_pulse->ok(), qPrintable(m_pulse->error()));
        m_pulse->applyToProcess();
        kvos::UsePulseWithoutSharedMemory();
        QString error;
        // Longer than the wait for it, so that a stream PipeWire's session manager links late on a busy
        // machine is still heard.
        QVERIFY2(WriteTestSound(m_work.file("test.mp3"), 30, 440, &error), qPrintable(error));
    }

    void deviceListShowsTheServer() {
        QVERIFY(MediaDevice::instance()->micNameList().contains(m_pulse->description()));
        QVERIFY(MediaDevice::instance()->speakerNameList().contains(m_pulse->description()));
        QCOMPARE(MediaDevice::instance()->micAt(0).deviceId, QString("default"));
    }

    // A tone played into the null sink reaches the microphone test through the monitor and lights the meter;
    // the server's own volume scales it.
    void micTestMetersTheTone() {
        AudioFunction* engine = AudioFunction::instance();
        QVERIFY(engine->setMicVolume(100));
        QTRY_COMPARE(m_pulse->sourceVolume(), 100);
        QVERIFY(m_pulse->playTone(1000, 30));
        QueuedSpy levels(engine, &AudioFunction::signal_volumeLevel);
        QVERIFY(engine->startMicTest(0));
        QTRY_VERIFY_WITH_TIMEOUT(!levels.isEmpty() && levels.last().at(1).toInt() > 30, 10000);
        engine->stopMicTest();
        m_pulse->stopTone();
    }

    // The microphone's volume is the server's: set here, read back with pactl; changed with pactl,
    // reported here. The speaker's test volume is the engine's own and leaves the server's sink alone, and
    // a change of the sink is not reported.
    void volumesAreTheServers() {
        AudioFunction* engine = AudioFunction::instance();
        QVERIFY(engine->setMicVolume(37));
        QTRY_COMPARE(m_pulse->sourceVolume(), 37);
        QCOMPARE(engine->getMicVolume(), 37);
        QVERIFY(!m_pulse->pactl({"set-sink-volume", "kvnull", "90%"}).isNull());
        QVERIFY(engine->setSpeakerVolume(42));
        QCOMPARE(engine->getSpeakerVolume(), 42);
        QCOMPARE(AudioOutput::instance()->bufferVolume(), AudioOutput::volumeToBuffer(42));
        QTest::qWait(200);
        QCOMPARE(m_pulse->sinkVolume(), 90);

        QSignalSpy changes(engine, &AudioFunction::signal_volumeChanged);
        QVERIFY(!m_pulse->pactl({"set-sink-volume", "kvnull", "61%"}).isNull());
        QVERIFY(!m_pulse->pactl({"set-source-volume", m_pulse->micSource(), "55%"}).isNull());
        QTRY_VERIFY(changes.contains(QVariantList({3, 55, false})));
        QCOMPARE(engine->getMicVolume(), 55);
        QTest::qWait(200);
        for (const QList<QVariant>& change : changes) QCOMPARE(change.at(0).toInt(), 3);
        QVERIFY(engine->setSpeakerVolume(100));
        QVERIFY(!m_pulse->pactl({"set-sink-volume", "kvnull", "100%"}).isNull());
    }

    // The speaker test is heard on the monitor; neither test leaves a stream on the server when it stops.
    void speakerTestIsHeardAndDevicesAreReleased() {
        AudioFunction* engine = AudioFunction::instance();
        QCOMPARE(m_pulse->sinkInputs(), 0);
        QCOMPARE(m_pulse->sourceOutputs(), 0);
        const long from = m_pulse->startHearingRecording();
        QVERIFY2(from >= 0, "the recording of the monitor hears nothing");
        QTRY_COMPARE(m_pulse->sinkInputs(), 0);
        QueuedSpy levels(engine, &AudioFunction::signal_volumeLevel);
        QVERIFY(engine->startSpeakerTest(0));
        QTRY_COMPARE(m_pulse->sinkInputs(), 1);
        // The first frame heard (left channel) after the check tone, or the length when none is.
        auto firstHeard = [from](const std::vector<int16_t>& samples) {
            size_t frame = size_t(from);
            while (frame < samples.size() / 2 && std::abs(samples[frame * 2]) < 1000) ++frame;
            return frame;
        };
        // A second and a half once the monitor hears it: on a busy machine the stream may start late. (A
        // real-time bound: the recording grows with each look.)
        const bool heardLongEnough = QTest::qWaitFor(
            [&] {
                const std::vector<int16_t> sofar = m_pulse->recorded();
                return firstHeard(sofar) + 66150 < sofar.size() / 2;
            },
            15000);
        if (!heardLongEnough) {
            // What was decoded, what the server links and what the engine logged: where the sound was lost.
            const std::vector<int16_t> sofar = m_pulse->recorded();
            int peak = 0;
            for (int16_t sample : sofar) peak = std::max(peak, std::abs(int(sample)));
            int decoded = 0, loudest = 0;
            for (const QList<QVariant>& level : levels) {
                if (level.at(0).toInt() != MediaDeviceSpeaker) continue;
                ++decoded;
                loudest = std::max(loudest, level.at(1).toInt());
            }
            qWarning().noquote() << "recorded" << sofar.size() / 2 << "frames, peak" << peak << "; decoded"
                                 << decoded << "chunks, loudest" << loudest << "\n"
                                 << m_pulse->describe() << LogLinesWith("").join('\n');
        }
        QVERIFY2(heardLongEnough, "nothing heard on the monitor for 15 s");
        engine->stopSpeakerTest();
        const std::vector<int16_t> heard = m_pulse->stopRecording();
        const size_t first = firstHeard(heard);
        QVERIFY2(first + 20000 < heard.size() / 2, "nothing heard on the monitor");
        // Heard in most of the recording: a machine busy with other work may hold the writer back once.
        int windows = 0, withTone = 0;
        for (size_t at = first + 2048; at + 8192 <= heard.size() / 2; at += 4096, ++windows)
            withTone += goertzel::HasTone(heard, 2, 0, 44100, 440, at, 8192) ? 1 : 0;
        QVERIFY2(windows > 0 && withTone * 2 >= windows,
                 qPrintable(QString("tone in %1 of %2").arg(withTone).arg(windows)));
        QTRY_COMPARE(m_pulse->sinkInputs(), 0);

        QVERIFY(engine->startMicTest(0));
        QTRY_COMPARE(m_pulse->sourceOutputs(), 1);
        QTRY_COMPARE(m_pulse->sinkInputs(), 1);
        engine->stopMicTest();
        QTRY_COMPARE(m_pulse->sourceOutputs(), 0);
        QTRY_COMPARE(m_pulse->sinkInputs(), 0);
    }

    void cleanupTestCase() { AudioFunction::shutdown(); }
};

// Run as root (CI), the suite runs as an unprivileged user, as users do.
KV_SUITE_RUNS_AS_TEST_USER

QTEST_GUILESS_MAIN(TestAudioEnginePulse)
#include "test_audioengine_pulse.moc"
