// The local audio engine on real ALSA without a sound card: "default" captures a tone file and plays into a
// file, paced in real time (tests/support/alsatestconfig.h). Such a device has no volume of its own.
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include "alsatestconfig.h"
#include "audiofunction.h"
#include "audiooutput.h"
#include "goertzel.h"
#include "mediadevice.h"
#include "queuedspy.h"
#include "tempworkdir.h"
#include "testsound.h"

namespace {
const double kRate = 44100;

const size_t kChunkSamples = 2048;  // one 4096-byte chunk

// Playback writes whole chunks and fills a moment without sound with a silent one: the sound is what
// remains without them.
std::vector<int16_t> Sound(const std::vector<int16_t>& played) {
    std::vector<int16_t> sound;
    for (size_t at = 0; at + kChunkSamples <= played.size(); at += kChunkSamples) {
        const auto begin = played.begin() + long(at), end = begin + long(kChunkSamples);
        if (std::any_of(begin, end, [](int16_t s) { return s != 0; })) sound.insert(sound.end(), begin, end);
    }
    return sound;
}
}  // namespace

class TestAudioEngineAlsa : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    std::unique_ptr<AlsaTestConfig> m_alsa;

    // What was played since the speaker opened, once it holds at least `samples`, or its sound alone does
    // when `soundOnly`: playback plays a silent chunk whenever its queue is empty, which a busy machine makes
    // more often. Nothing when they never came.
    std::vector<int16_t> waitPlayed(size_t samples, bool soundOnly = false) {
        std::vector<int16_t> played;
        const bool came = QTest::qWaitFor([&] {
            played = soundOnly ? Sound(m_alsa->played()) : m_alsa->played();
            return played.size() >= samples;
        }, 20000);
        if (!came) return {};
        return played;
    }

    // Starts a test and waits until the engine's device thread says it runs: what the device wrote before
    // is gone then.
    bool started(bool speaker) {
        AudioFunction* engine = AudioFunction::instance();
        QueuedSpy states(engine,
                         speaker ? &AudioFunction::signal_SpeakerState : &AudioFunction::signal_CaptureState);
        if (!(speaker ? engine->startSpeakerTest(0) : engine->startMicTest(0))) return false;
        return QTest::qWaitFor([&] { return !states.isEmpty(); }, 20000) && states.last().at(0).toUInt() == 0;
    }

private slots:
    void initTestCase() {
        m_alsa = std::make_unique<AlsaTestConfig>(m_work.path(), 1000, 30);
        QVERIFY(m_alsa->ok());
        m_alsa->applyToProcess();
        QString error;
        QVERIFY2(WriteTestSound(m_work.file("test.mp3"), 3, 440, &error), qPrintable(error));
        QVERIFY(!MediaDevice::instance()->micNameList().isEmpty());
        QVERIFY(!MediaDevice::instance()->speakerNameList().isEmpty());
    }

    // This device has no volume of its own: it counts as full, the slider succeeds without changing
    // anything, and the meter shows the tone.
    void microphoneWithoutVolumeCountsAsFull() {
        AudioFunction* engine = AudioFunction::instance();
        QVERIFY(!engine->openCaptureEndpointVolume("default", -1));
        QCOMPARE(engine->getMicVolume(), 100);
        QVERIFY(engine->setMicVolume(50));
        QCOMPARE(engine->getMicVolume(), 100);
        QueuedSpy levels(engine, &AudioFunction::signal_volumeLevel);
        QVERIFY(started(false));
        QTRY_VERIFY(levels.size() >= 10);
        engine->stopMicTest();
        // A half-scale tone: about 50 for every block.
        for (const QList<QVariant>& level : levels) {
            QCOMPARE(level.at(0).toInt(), 3);
            QVERIFY2(level.at(1).toInt() > 30, qPrintable(level.at(1).toString()));
        }
    }

    void monitorPlaysTheCapturedBlocksInOrder() {
        AudioFunction* engine = AudioFunction::instance();
        QVERIFY(AudioOutput::instance()->setVolume(100));
        // The speaker opens with the test, which starts the played file anew.
        QVERIFY(started(false));
        const std::vector<int16_t> sound = waitPlayed(30000, true);
        engine->stopMicTest();
        QVERIFY(!sound.empty());
        // The capture starts at the beginning of the tone file, and the blocks it reads before the speaker is
        // ready are not monitored: the sound starts at a whole block of the tone. From there on the same
        // samples, none lost or moved.
        QFile file(m_alsa->toneFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto* tone = reinterpret_cast<const int16_t*>(bytes.constData());
        const size_t toneSamples = size_t(bytes.size()) / 2;
        size_t start = 0;
        while (start + sound.size() <= toneSamples &&
               !std::equal(sound.begin(), sound.begin() + long(kChunkSamples), tone + start))
            start += kChunkSamples;
        QVERIFY2(start + sound.size() <= toneSamples, "the first block played is no block of the tone");
        QVERIFY(std::equal(sound.begin(), sound.end(), tone + start));
    }

    void micMutePlaysSilence() {
        AudioFunction* engine = AudioFunction::instance();
        engine->setMicMute(true);
        QueuedSpy levels(engine, &AudioFunction::signal_volumeLevel);
        QVERIFY(started(false));
        const std::vector<int16_t> played = waitPlayed(22050 * 2);
        engine->stopMicTest();
        engine->setMicMute(false);
        QVERIFY(!played.empty());
        QCOMPARE(goertzel::Energy(played, 2, 0), 0.0);
        QTRY_VERIFY(!levels.isEmpty());
        for (const QList<QVariant>& level : levels) QCOMPARE(level.at(1).toInt(), 0);
    }

    // The speaker test reopens the speaker, which starts the played file anew.
    void speakerTestPlaysTheFile() {
        AudioFunction* engine = AudioFunction::instance();
        QueuedSpy levels(engine, &AudioFunction::signal_volumeLevel);
        QVERIFY(started(true));
        const std::vector<int16_t> sound = waitPlayed(22050 * 2, true);
        engine->stopSpeakerTest();
        QVERIFY(!sound.empty());
        QVERIFY(goertzel::HasTone(sound, 2, 0, kRate, 440, 4096, 16384));
        QTRY_VERIFY(!levels.isEmpty());
        QCOMPARE(levels.first().at(0).toInt(), 4);
    }

    // A second test, while the first still plays, starts the file again from its beginning.
    void secondSpeakerTestRestartsTheFile() {
        AudioFunction* engine = AudioFunction::instance();
        const size_t compare = 8192 * 2;
        QVERIFY(started(true));
        const std::vector<int16_t> firstRun = waitPlayed(compare, true);
        QVERIFY(started(true));
        const std::vector<int16_t> secondRun = waitPlayed(compare, true);
        engine->stopSpeakerTest();
        QVERIFY(!firstRun.empty() && !secondRun.empty());
        QVERIFY(std::equal(firstRun.begin(), firstRun.begin() + long(compare), secondRun.begin()));
    }

    void missingOrCorruptFilePlaysSilence_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("corrupt") << QByteArray(20000, 'x');
    }
    void missingOrCorruptFilePlaysSilence() {
        QFETCH(QByteArray, content);
        QFile::rename(m_work.file("test.mp3"), m_work.file("good.mp3"));
        if (!content.isEmpty()) m_work.write("test.mp3", content);
        AudioFunction* engine = AudioFunction::instance();
        QVERIFY(started(true));
        const std::vector<int16_t> played = waitPlayed(11025 * 2);
        engine->stopSpeakerTest();
        QFile::remove(m_work.file("test.mp3"));
        QFile::rename(m_work.file("good.mp3"), m_work.file("test.mp3"));
        QVERIFY(played.size() >= 11025 * 2);
        QCOMPARE(goertzel::Energy(played, 2, 0), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestAudioEngineAlsa)
#include "test_audioengine_alsa.moc"
