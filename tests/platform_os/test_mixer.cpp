// The volume-control layer: percent scaling, ALSA's refusal for a device without a card, and the fake's
// watch.
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include "alsapcm.h"
#include "alsatestconfig.h"
#include "fakemixer.h"

using kvos::Mixer;

class TestMixer : public QObject {
    Q_OBJECT

private slots:
    void percentRoundTrips_data() {
        QTest::addColumn<long>("min");
        QTest::addColumn<long>("max");
        QTest::addColumn<bool>("fine");
        QTest::newRow("fine 0..65536") << 0L << 65536L << true;
        QTest::newRow("fine -6400..0") << -6400L << 0L << true;
        QTest::newRow("exactly 100 steps") << 0L << 100L << true;
        QTest::newRow("coarse 0..31") << 0L << 31L << false;
    }
    void percentRoundTrips() {
        QFETCH(long, min);
        QFETCH(long, max);
        QFETCH(bool, fine);
        int mismatches = 0;
        for (int percent = 0; percent <= 100; ++percent) {
            const long raw = Mixer::percentToRaw(percent, min, max);
            QVERIFY(raw >= min && raw <= max);
            const int back = Mixer::rawToPercent(raw, min, max);
            QVERIFY2(std::abs(back - percent) <= (fine ? 0 : 2), qPrintable(QString::number(percent)));
            if (back != percent) ++mismatches;
        }
        QCOMPARE(Mixer::percentToRaw(0, min, max), min);
        QCOMPARE(Mixer::percentToRaw(100, min, max), max);
        QCOMPARE(Mixer::percentToRaw(150, min, max), max);
        QCOMPARE(Mixer::percentToRaw(-5, min, max), min);
        // A coarse control cannot hold every percent; the nearest step is taken.
        if (!fine) QVERIFY(mismatches > 0);
    }

    void degenerateRangeIsSafe() {
        QCOMPARE(Mixer::percentToRaw(50, 7, 7), 7L);
        QCOMPARE(Mixer::rawToPercent(7, 7, 7), 0);
    }

    void deviceWithoutCardHasNoControl() {
        QTemporaryDir dir;
        AlsaTestConfig config(dir.path(), 1000, 2);
        QVERIFY(config.ok());
        config.applyToProcess();
        auto capture = kvos::AlsaPcmFactory().createCapture();
        QVERIFY2(capture->open("", kvos::PcmFormat()), capture->lastError().c_str());
        QCOMPARE(capture->card(), -1);
        auto mixer = kvos::MixerFactory::instance()->createMixer();
        QVERIFY(!mixer->open("default", capture->card(), Mixer::Capture));
        QVERIFY(!mixer->isOpen());
        QVERIFY(QString::fromStdString(mixer->lastError()).contains("\"default\""));
        QVERIFY(!mixer->setVolume(50));
    }

    void fakeReportsChangesOffTheCallersThread() {
        kvos::FakeMixerFactory factory;
        factory.addControl("mic", Mixer::Capture, 40);
        auto mixer = factory.createMixer();
        QVERIFY(!mixer->open("mic", -1, Mixer::Playback));
        QVERIFY(mixer->open("mic", -1, Mixer::Capture));
        QCOMPARE(mixer->volume(), 40);
        std::atomic<int> heard{-1};
        std::atomic<bool> offThread{false};
        const auto caller = std::this_thread::get_id();
        mixer->setChangeHandler([&](int percent, bool muted) {
            heard = muted ? -percent : percent;
            offThread = std::this_thread::get_id() != caller;
        });
        factory.change("mic", Mixer::Capture, 70, true);
        QCOMPARE(heard.load(), -70);
        QVERIFY(offThread.load());
        QVERIFY(mixer->setVolume(150));
        QCOMPARE(factory.volume("mic", Mixer::Capture), 100);
        mixer->close();
        factory.change("mic", Mixer::Capture, 10, false);
        QCOMPARE(heard.load(), -70);
    }
};

QTEST_GUILESS_MAIN(TestMixer)
#include "test_mixer.moc"
