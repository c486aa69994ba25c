// The stream player's sound on a desktop's sound server: a private PulseAudio
// (tests/support/pulsetestserver.h) behind ALSA's "default", killed and started again mid-play; and live
// streams through a media server of the suite's own, their sound stamps jumping or left alone.
#include <QTest>

#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <functional>
#include <thread>

#include "filemediaserver.h"
#include "goertzel.h"
#include "liveplayer.h"
#include "log.h"
#include "pulsetestserver.h"
#include "soundsuite.h"
#include "rtmptestpush.h"
#include "tempworkdir.h"
#include "testflv.h"
#include "testlog.h"
#include "testuser.h"

class TestLivePlayerPulse : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    std::unique_ptr<PulseTestServer> m_pulse;

    // Why the server's monitor does not hear the player's 1 kHz tone in a second's recording, unbroken from
    // where it starts (a device just opened may begin with silence) to the end; empty when it does. A device
    // that runs dry chops it at every frame. A few short breaks are let pass: PipeWire leaves out for a
    // quantum a client whose thread misses its turn on a starved machine, which says nothing of the player.
    QString toneMissing() {
        if (!m_pulse->startRecording()) return "no recording: " + m_pulse->error();
        QTest::qWait(1000);
        const std::vector<int16_t> heard = m_pulse->stopRecording();
        const size_t frames = heard.size() / 2, window = 8192;
        size_t first = 0;
        while (first + window <= frames && !goertzel::HasTone(heard, 2, 0, 44100, 1000, first, window))
            first += window / 4;
        if (first + 2 * window > frames)
            return QString("the tone starts at frame %1 of %2").arg(first).arg(frames);
        // In blocks of 10 ms, ten whole periods, each with the tone but for a few breaks of a quantum or two.
        const size_t block = 441, mostBreaks = 3, breakBlocks = 5;
        while (first + block <= frames && !goertzel::HasTone(heard, 2, 0, 44100, 1000, first, block))
            first += block;
        size_t breaks = 0, without = 0;
        for (size_t at = first; at + block <= frames; at += block) {
            without = goertzel::HasTone(heard, 2, 0, 44100, 1000, at, block) ? 0 : without + 1;
            if (without == 1) ++breaks;
            if (without > breakBlocks)
                return QString("no tone in frames %1 to %2")
                    .arg(at + block - without * block)
                    .arg(at + block);
            if (breaks > mostBreaks) return QString("%1 breaks in the tone by frame %2").arg(breaks).arg(at);
        }
        // Once it sounds, a tone never rests at zero for a millisecond; a device run dry does.
        const size_t gapFrames = 44;
        size_t zeros = 0, gaps = 0;
        for (size_t at = first; at < frames; ++at) {
            zeros = heard[at * 2] == 0 ? zeros + 1 : 0;
            if (zeros == gapFrames) ++gaps;
            if (gaps > mostBreaks) return QString("%1 gaps in the tone by frame %2").arg(gaps).arg(at);
        }
        return QString();
    }

    // The share of a second's recording of the monitor, in blocks of 10 ms, that carries the player's tone.
    double toneShare() {
        if (!m_pulse->startRecording()) return 0;
        QTest::qWait(1000);
        const std::vector<int16_t> heard = m_pulse->stopRecording();
        const size_t block = 441, blocks = heard.size() / 2 / block;
        size_t with = 0;
        for (size_t at = 0; at < blocks; ++at)
            with += goertzel::HasTone(heard, 2, 0, 44100, 1000, at * block, block) ? 1 : 0;
        return blocks ? double(with) / blocks : 0;
    }

    // A sound-only play of a tone file `seconds` long on `speaker`; false when the file cannot be made.
    bool playOptions(double seconds, const std::string& speaker, LivePlayer::Options* options) {
        testflv::Spec spec;
        spec.seconds = seconds;
        const QString flv = m_work.file(QString("tone%1.flv").arg(seconds));
        options->url = flv.toStdString();
        options->speaker = speaker;
        return QFile::exists(flv) || testflv::Write(options->url, spec);
    }

    // The tone file's sound sent live through a media server of its own, stamped `stamp(t)` at `t` ms
    // after its start (RtmpTestPushSound); `options` plays it once it is on its way.
    struct LiveTone {
        FileMediaServer server;
        std::thread publisher;
        std::atomic<long long> sent{-1};
        std::atomic<bool> stop{false};
        std::atomic<int> pushed{1};
        ~LiveTone() {
            stop = true;
            if (publisher.joinable()) publisher.join();
        }
    };
    void sendLiveTone(LiveTone* live, std::function<long long(long long)> stamp,
                      LivePlayer::Options* options) {
        if (live->server.start(m_work.path(), m_work.path()).isEmpty())
            QFAIL(qPrintable(live->server.error()));
        QVERIFY(playOptions(60, "", options));
        const std::string file = options->url;
        options->url = live->server.liveBase().toStdString() + "/tone";
        live->publisher = std::thread([live, file, url = options->url, stamp] {
            live->pushed = RtmpTestPushSound(file, url, stamp, &live->sent, &live->stop);
        });
        QTRY_VERIFY_WITH_TIMEOUT(live->sent >= 0 || live->pushed <= 0, 10000);
        QCOMPARE(live->pushed.load(), 1);
    }

private slots:
    void initTestCase() {
        QString error;
        m_pulse = StartSoundSuite(m_work.file("pulse"), &error);
        QVERIFY2(m_pulse, qPrintable(error));
    }

    // The player says once that the sound is gone, opens the device again by itself, says once that it is
    // back, and the stream is heard again; the play itself never ends for it.
    void soundComesBackAfterTheServerRestarts() {
        LivePlayer::Options options;
        QVERIFY(playOptions(25, "", &options));
        std::atomic<int> ended{0};
        LivePlayer player(options, nullptr, [&](int) { ++ended; });
        player.Start();
        QTRY_COMPARE_WITH_TIMEOUT(m_pulse->sinkInputs(), 1, 10000);
        QString missing = toneMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        m_pulse->kill();
        QTest::qWait(1000);
        QVERIFY2(m_pulse->restart(), qPrintable(m_pulse->error()));
        QTRY_COMPARE_WITH_TIMEOUT(m_pulse->sinkInputs(), 1, 15000);
        missing = toneMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing + "\n" + LogLinesWith("live player").join('\n')));
        QCOMPARE(ended.load(), 0);
        player.Stop();
        QCOMPARE(LogLineCount("live player: sound device lost"), 1);
        QCOMPARE(LogLineCount("live player: the sound device is back"), 1);
    }

    // A live stream whose sound stamps jump or drift (its publisher's microphone opened again mid-stream)
    // is heard again soon after: the player takes the stream's time again. Stamps that run ahead of real
    // time held every frame back at the clock while newer ones pushed it out of the queue: nothing was heard
    // until the stream was opened again, and every frame was counted as left out late.
    void liveSoundPlaysOnWhenItsStampsJump_data() {
        QTest::addColumn<int>("ahead");    // ms the stamps jump by
        QTest::addColumn<double>("rate");  // of the stamps after the jump, against real time
        QTest::newRow("back 6 s") << -6000 << 1.0;
        QTest::newRow("ahead 6 s") << 6000 << 1.0;
        QTest::newRow("running slow") << 0 << 0.5;
        QTest::newRow("running fast") << 0 << 1.5;
    }
    void liveSoundPlaysOnWhenItsStampsJump() {
        QFETCH(int, ahead);
        QFETCH(double, rate);
        const long long jumpAt = 8000;
        LiveTone live;
        LivePlayer::Options options;
        sendLiveTone(
            &live,
            [=](long long t) {
                return t < jumpAt ? 1000 + t : 1000 + jumpAt + ahead + (long long)((t - jumpAt) * rate);
            },
            &options);
        if (QTest::currentTestFailed()) return;
        const int logFrom = LogLinesWith("live player").size();
        std::atomic<int> ended{0};
        LivePlayer player(options, nullptr, [&](int) { ++ended; });
        player.Start();
        QTRY_COMPARE_WITH_TIMEOUT(m_pulse->sinkInputs(), 1, 10000);
        QString missing;
        for (int tries = 0; tries < 3 && !(missing = toneMissing()).isEmpty();) ++tries;
        QVERIFY2(missing.isEmpty(), qPrintable("before the jump: " + missing));
        QVERIFY2(live.sent < jumpAt, "the stream passed its jump before the player was heard");

        // Some seconds past the jump, as the fault built up; heard within 20 s is heard again. Stamps running
        // ahead still leave breaks where the clock waits and takes the stream's time again: what counts is
        // the tone in most of a second, where the fault left a few pieces of it.
        QTRY_VERIFY_WITH_TIMEOUT(live.sent > jumpAt + 4000, 20000);
        double share = 0;
        for (int tries = 0; tries < 20 && (share = toneShare()) < 0.5;) ++tries;
        if (share < 0.5) qWarning("%s", qPrintable(LogLinesWith("live player").mid(logFrom).join('\n')));
        QVERIFY2(share >= 0.5,
                 qPrintable(QString("after the jump the tone is in %1 of a second").arg(share)));
        QCOMPARE(ended.load(), 0);
        player.Stop();
        QCOMPARE(live.pushed.load(), 1);
    }

    // Sound goes to the device two of the periods it granted ahead, within its buffer, and a live play left
    // alone is heard unbroken. What it leaves out late is not counted against it: on a loaded machine the
    // device now and then takes nothing for half a second or more, and the sound queued meanwhile goes.
    // Periods as asked make that lead its floor of 150 ms. Where the server has a device of long periods
    // (PipeWire's own plugin), the lead is two of them; a lead of 150 ms is heard unbroken there too, as
    // the server takes sound in cycles of its own, shorter than the period: what tells is the lead said.
    void leadFollowsTheDevice_data() {
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<int>("leastPeriod");  // frames the device must grant for the row to mean anything
        QTest::newRow("periods as asked") << QString() << 0;
        if (!m_pulse->longPeriodDevice().isEmpty())
            QTest::newRow("long periods") << m_pulse->longPeriodDevice() << 8192;
    }
    void leadFollowsTheDevice() {
        QFETCH(QString, speaker);
        QFETCH(int, leastPeriod);
        LiveTone live;
        LivePlayer::Options options;
        sendLiveTone(
            &live, [](long long t) { return 1000 + t; }, &options);
        if (QTest::currentTestFailed()) return;
        options.speaker = speaker.toStdString();
        const int logFrom = LogLinesWith("live player").size();
        LivePlayer player(options, nullptr, nullptr);
        player.Start();
        QTRY_COMPARE_WITH_TIMEOUT(m_pulse->sinkInputs(), 1, 10000);
        // A second of the tone unbroken, after some twenty of play; a few tries, for a stall's break.
        QTRY_VERIFY_WITH_TIMEOUT(live.sent > 20000, 40000);
        QString missing;
        for (int tries = 0; tries < 5 && !(missing = toneMissing()).isEmpty();) ++tries;
        player.Stop();
        const QStringList log = LogLinesWith("live player").mid(logFrom);
        if (!missing.isEmpty()) qWarning("%s", qPrintable(log.join('\n')));
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const QString said = log.filter("live player: the sound device opened").value(0);
        const QRegularExpressionMatch granted =
            QRegularExpression(
                "\\((\\d+) Hz, periods of (\\d+) frames, a buffer of (\\d+)\\): sound goes to "
                "it (\\d+) ms ahead")
                .match(said);
        QVERIFY2(granted.hasMatch(), qPrintable(log.join('\n')));
        const double rate = granted.captured(1).toDouble(), period = granted.captured(2).toDouble(),
                     buffer = granted.captured(3).toDouble(), leadMs = granted.captured(4).toDouble();
        QVERIFY2(period >= leastPeriod, qPrintable(said));
        // The lead is said in whole milliseconds, cut short.
        QVERIFY2(leadMs + 1 >= std::min(2 * period, buffer) * 1000 / rate, qPrintable(said));
        QVERIFY2(leadMs <= buffer * 1000 / rate, qPrintable(said));
    }

    // A device that never opens is tried again, but said only once.
    void deviceThatNeverOpensIsSaidOnce() {
        LivePlayer::Options options;
        QVERIFY(playOptions(8, "kvnosuchspeaker", &options));
        std::atomic<int> ended{0};
        LivePlayer player(options, nullptr, [&](int) { ++ended; });
        player.Start();
        QTRY_VERIFY_WITH_TIMEOUT(ended.load() > 0, 30000);
        player.Stop();
        QCOMPARE(LogLineCount("live player: no sound: cannot open sound device \"kvnosuchspeaker\""), 1);
    }
};

// Run as root (CI), the suite runs as an unprivileged user, as users do.
KV_SUITE_RUNS_AS_TEST_USER

QTEST_GUILESS_MAIN(TestLivePlayerPulse)
#include "test_liveplayer_pulse.moc"
