// The volume-control layer: percent scaling, ALSA's controls of devices without a card (a private
// PulseAudio), and the fake's watch.
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "fakemixer.h"
#include "log.h"
#include "pulsetestserver.h"

using kvos::Mixer;

class TestMixer : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<PulseTestServer> m_pulse;
    QString m_unload;  // a module a test loaded into the server

private slots:
    void initTestCase() {
        m_pulse = std::make_unique<PulseTestServer>(m_dir.path());
        m_pulse->applyToProcess();
        LogInit(LOG_DEBUG, 0, qPrintable(m_dir.path() + "/log"), "mixer");
    }
    QString logText() {
        LogFlush();
        QString text;
        for (const QFileInfo& file : QDir(m_dir.path() + "/log").entryInfoList(QDir::Files)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll());
        }
        return text;
    }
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

    // Devices without a card, as a desktop with a sound server offers them, against a private PulseAudio:
    // the server's plugin has a control of the device's name ("Master" and "Capture" of its default sink
    // and source); a plugin of one's own has none; a hw device uses its card's, which is absent here.
    void cardlessDevices_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("hasVolume");
        QTest::newRow("default capture") << "default" << -1 << int(Mixer::Capture) << true;
        QTest::newRow("default playback") << "default" << -1 << int(Mixer::Playback) << true;
        QTest::newRow("empty name is default") << "" << -1 << int(Mixer::Capture) << true;
        QTest::newRow("pulse capture") << "pulse" << -1 << int(Mixer::Capture) << true;
        QTest::newRow("pulse playback") << "pulse" << -1 << int(Mixer::Playback) << true;
        QTest::newRow("named plugin") << "kvnamed" << -1 << int(Mixer::Capture) << false;
        QTest::newRow("hw device, its card") << "hw:7,0" << 7 << int(Mixer::Capture) << false;
        QTest::newRow("hw device by card name")
            << "plughw:CARD=Nope,DEV=0" << -1 << int(Mixer::Playback) << false;
    }
    void cardlessDevices() {
        QFETCH(QString, device);
        QFETCH(int, card);
        QFETCH(int, direction);
        QFETCH(bool, hasVolume);
        QVERIFY2(m_pulse->ok(), qPrintable(m_pulse->error()));
        const auto dir = Mixer::Direction(direction);
        auto readBack = [&] {
            return dir == Mixer::Capture ? m_pulse->sourceVolume() : m_pulse->sinkVolume();
        };
        // Each row starts from the same volume, not the last row's.
        const QString target = dir == Mixer::Capture ? m_pulse->micSource() : "kvnull";
        const QString setCommand = dir == Mixer::Capture ? "set-source-volume" : "set-sink-volume";
        QVERIFY(!m_pulse->pactl({setCommand, target, "50%"}).isNull());
        auto mixer = kvos::MixerFactory::instance()->createMixer();
        std::atomic<int> heard{-1};
        mixer->setChangeHandler([&](int percent, bool) { heard = percent; });
        QCOMPARE(mixer->open(device.toStdString(), card, dir), hasVolume);
        QCOMPARE(mixer->isOpen(), hasVolume);
        if (!hasVolume) {
            const QString name = device.isEmpty() ? "default" : device;
            QVERIFY2(QString::fromStdString(mixer->lastError()).contains("\"" + name + "\" has no volume"),
                     mixer->lastError().c_str());
            QVERIFY(!mixer->setVolume(50));
            return;
        }
        // Set here, read back from the server; set at the server, heard here.
        QVERIFY(mixer->setVolume(37));
        QTRY_COMPARE(readBack(), 37);
        QCOMPARE(mixer->volume(), 37);
        QVERIFY(!m_pulse->pactl({setCommand, target, "64%"}).isNull());
        QTRY_COMPARE(heard.load(), 64);
        QCOMPARE(mixer->volume(), 64);
    }

    // The sound server restarts: the control is attached again by itself, sets the fresh server to the
    // volume it was given (a refused setting is not one), and follows and sets it as before.
    void controlComesBackAfterTheServerRestarts() {
        QVERIFY2(m_pulse->ok(), qPrintable(m_pulse->error()));
        auto mixer = kvos::MixerFactory::instance()->createMixer();
        std::atomic<int> heard{-1};
        mixer->setChangeHandler([&](int percent, bool) { heard = percent; });
        QVERIFY(mixer->open("default", -1, Mixer::Capture));
        QVERIFY(mixer->setVolume(30));
        QTRY_COMPARE(m_pulse->sourceVolume(), 30);

        m_pulse->kill();
        QTRY_VERIFY(!mixer->isOpen());
        QVERIFY(!mixer->setVolume(40));
        heard = -1;
        QVERIFY2(m_pulse->restart(), qPrintable(m_pulse->error()));
        QTRY_COMPARE_WITH_TIMEOUT(m_pulse->sourceVolume(), 30, 15000);
        QTRY_COMPARE(heard.load(), 30);
        QCOMPARE(mixer->volume(), 30);
        QVERIFY(mixer->setVolume(45));
        QTRY_COMPARE(m_pulse->sourceVolume(), 45);
        QVERIFY(!m_pulse->pactl({"set-source-volume", m_pulse->micSource(), "58%"}).isNull());
        QTRY_COMPARE(heard.load(), 58);
    }

    // The server's microphone changes under an open control: a restarted server answers before it has
    // made its devices (PipeWire's offers a stand-in until its session manager has made them), or the
    // desktop picks another microphone. The control follows the new one, both ways.
    void controlFollowsTheServersMicrophone_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("made after the restarted server answers") << true;
        QTest::newRow("another one picked") << false;
    }
    void controlFollowsTheServersMicrophone() {
        QFETCH(bool, restart);
        QVERIFY2(m_pulse->ok(), qPrintable(m_pulse->error()));
        auto mixer = kvos::MixerFactory::instance()->createMixer();
        std::atomic<int> heard{-1};
        mixer->setChangeHandler([&](int percent, bool) { heard = percent; });
        QVERIFY(mixer->open("default", -1, Mixer::Capture));
        QString source = m_pulse->micSource();
        if (restart) {
            const QString back = "capture volume of \"default\" is back";
            const int backBefore = logText().count(back);
            m_pulse->kill();
            // Nothing set here: the volume is the server's.
            QTRY_VERIFY(!mixer->isOpen());
            QVERIFY(!mixer->setVolume(40));
            QVERIFY2(m_pulse->restartWithoutDevices(), qPrintable(m_pulse->error()));
            // PulseAudio has no source to come back to until the devices are made.
            if (m_pulse->pipewire()) QTRY_VERIFY_WITH_TIMEOUT(logText().count(back) > backBefore, 10000);
            QVERIFY2(m_pulse->addDevices(), qPrintable(m_pulse->error()));
        } else {
            source = "kvother";
            const QString module =
                m_pulse->pactl({"load-module", "module-remap-source", "master=kvnull.monitor",
                                "source_name=" + source, "rate=44100", "channels=2"});
            QVERIFY(!module.isEmpty());
            m_unload = module.trimmed();
            QTRY_VERIFY(!m_pulse->pactl({"set-default-source", source}).isNull());
        }
        QVERIFY(!m_pulse->pactl({"set-source-volume", source, "61%"}).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(heard.load(), 61, 10000);
        QVERIFY(mixer->setVolume(47));
        QTRY_COMPARE(m_pulse->sourceVolume(source), 47);
    }
    // Whatever a test loaded into the server goes, and the default microphone is the usual one again.
    void cleanup() {
        if (m_unload.isEmpty()) return;
        m_pulse->pactl({"set-default-source", m_pulse->micSource()});
        m_pulse->pactl({"unload-module", m_unload});
        m_unload.clear();
    }

    // A sound server that hangs without going away leaves a plugin call waiting for its answer: the caller's
    // thread never waits on it. A setting is taken and read back at once, and a mixer stuck in the library
    // is still destroyed; once the server goes on, the setting reaches it and changes are heard again.
    void hungServerNeverHoldsTheCaller() {
        QVERIFY2(m_pulse->ok(), qPrintable(m_pulse->error()));
        QVERIFY(!m_pulse->pactl({"set-source-volume", m_pulse->micSource(), "50%"}).isNull());
        QVERIFY(!m_pulse->pactl({"set-sink-volume", "kvnull", "50%"}).isNull());
        auto mic = kvos::MixerFactory::instance()->createMixer();
        auto speaker = kvos::MixerFactory::instance()->createMixer();
        std::atomic<int> heard{-1};
        mic->setChangeHandler([&](int percent, bool) { heard = percent; });
        QVERIFY(mic->open("default", -1, Mixer::Capture));
        QVERIFY(speaker->open("default", -1, Mixer::Playback));

        m_pulse->freeze(true);
        auto calls = std::async(std::launch::async, [&] {
            QStringList wrong;
            if (!mic->setVolume(20)) wrong << "first setting refused";
            if (!mic->setVolume(30)) wrong << "second setting refused";
            if (mic->volume() != 30) wrong << QString("volume read back %1").arg(mic->volume());
            if (mic->muted()) wrong << "muted";
            if (!mic->isOpen()) wrong << "not open";
            // Its watch sits in the plugin's call for this setting while it is destroyed.
            speaker->setVolume(25);
            speaker.reset();
            return wrong.join(", ");
        });
        const bool returned = calls.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        m_pulse->freeze(false);
        QVERIFY2(returned, "a call waited on the hung server");
        const QString wrong = calls.get();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // The pulse plugin waits for the server's answer, so the speaker's watch did sit in it; PipeWire's
        // own plugin sends a setting without waiting.
        if (!m_pulse->pipewireAlsa())
            QVERIFY(logText().contains("playback volume \"default\" did not close in time, left behind"));

        QTRY_COMPARE_WITH_TIMEOUT(m_pulse->sourceVolume(), 30, 15000);
        QVERIFY(!m_pulse->pactl({"set-source-volume", m_pulse->micSource(), "58%"}).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(heard.load(), 58, 15000);
        QCOMPARE(mic->volume(), 58);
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
