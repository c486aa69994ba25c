// The settings dialog's sound section on a desktop's sound server: a private PulseAudio behind ALSA's
// "default" (tests/support/pulsetestserver.h), a tone played into its null sink as the microphone, what
// the speaker test plays recorded from the sink's monitor.
#include <QComboBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "audiofunction.h"
#include "mediadevice.h"
#include "pulseclientconfig.h"
#include "pulsetestserver.h"
#include "screenshot.h"
#include "soundstestshow.h"
#include "systeminformation.h"
#include "systemsetting.h"
#include "tempworkdir.h"
#include "testlog.h"
#include "testsound.h"
#include "widgethelpers.h"

class TestSystemSettingPulse : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    std::unique_ptr<PulseTestServer> m_pulse;

private slots:
    void initTestCase() {
        // The audio engine's log, in the working folder, for a failed check to show.
        QVERIFY(LogInit(LOG_DEBUG, 10, nullptr, nullptr));
        qputenv("XDG_CONFIG_HOME", m_work.file("config").toUtf8());
        m_pulse = std::make_unique<PulseTestServer>(m_work.file("pulse"));
        QVERIFY2(m_pulse->ok(), qPrintable(m_pulse->error()));
        m_pulse->applyToProcess();
        kvos::UsePulseWithoutSharedMemory();
        // The dialog starts from the system's volumes, not stored ones.
        SystemInformation::Instance()->MicVolume = 0;
        SystemInformation::Instance()->SpeakerVolume = 0;
        QString error;
        // Longer than the dialog's test, so that a stream PipeWire's session manager links late on a busy
        // machine is still heard.
        QVERIFY2(WriteTestSound(m_work.file("test.mp3"), 30, 440, &error), qPrintable(error));
    }
    void cleanupTestCase() { AudioFunction::shutdown(); }

    void micTestLightsTheMeterFromTheServer() {
        QVERIFY(!m_pulse->pactl({"set-source-volume", m_pulse->micSource(), "80%"}).isNull());
        QVERIFY(m_pulse->playTone(1000, 30));
        SystemSetting dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(Child<QComboBox>(&dialog, "comboBox_mic")->currentText(), m_pulse->description());
        // The engine's first control opens on its device thread: the slider follows it.
        QTRY_COMPARE(Child<QSlider>(&dialog, "horizontalSlider_mic")->value(), 80);
        Child<QPushButton>(&dialog, "pushButton_MicTest")->click();
        SoundsTestShow* meter = Child<SoundsTestShow>(&dialog, "widget_MicVol");
        QTRY_VERIFY_WITH_TIMEOUT(meter->value() >= 10, 10000);
        QScrollBar* scroll = Child<QScrollArea>(&dialog, "scrollArea")->verticalScrollBar();
        scroll->setValue(scroll->maximum() - 60);
        QTest::qWait(200);
        SaveScreenshot(&dialog, "settings_mictest_pulse");
        QVERIFY(QMetaObject::invokeMethod(&dialog, "slot_MicTimerOut"));
        m_pulse->stopTone();
        QTRY_COMPARE(m_pulse->sourceOutputs(), 0);
    }

    // The microphone slider moves the server's source volume and follows changes made at the server.
    void micSliderIsTheServersVolume() {
        SystemSetting dialog;
        dialog.show();
        auto* mic = Child<QSlider>(&dialog, "horizontalSlider_mic");
        mic->setValue(35);
        QTRY_COMPARE(m_pulse->sourceVolume(), 35);
        QVERIFY(!m_pulse->pactl({"set-source-volume", m_pulse->micSource(), "62%"}).isNull());
        QTRY_COMPARE(mic->value(), 62);
        // Following is not setting: the server keeps what it was given.
        QTest::qWait(300);
        QCOMPARE(m_pulse->sourceVolume(), 62);
    }

    // The speaker slider is the test's playback volume, from a stored value on: the test plays at it, and
    // neither it nor its moves touch the desktop's output volume, whose changes it does not follow.
    void speakerSliderIsTheTestVolume() {
        QVERIFY(!m_pulse->pactl({"set-sink-volume", "kvnull", "90%"}).isNull());
        SystemInformation::Instance()->SpeakerVolume = 30;
        const auto restore = qScopeGuard([] { SystemInformation::Instance()->SpeakerVolume = 0; });
        SystemSetting dialog;
        dialog.show();
        auto* speaker = Child<QSlider>(&dialog, "horizontalSlider_speaker");
        QCOMPARE(speaker->value(), 30);
        QCOMPARE(AudioFunction::instance()->getSpeakerVolume(), 30);
        const int quiet = speakerTestPeak(&dialog);
        speaker->setValue(99);
        const int loud = speakerTestPeak(&dialog);
        QCOMPARE(m_pulse->sinkVolume(), 90);
        // 30 against 99: some 0.30 of the level.
        QVERIFY2(loud > 2000 && quiet > 0.2 * loud && quiet < 0.42 * loud,
                 qPrintable(QString("%1 against %2").arg(quiet).arg(loud)));

        QVERIFY(!m_pulse->pactl({"set-sink-volume", "kvnull", "50%"}).isNull());
        QTest::qWait(500);
        QCOMPARE(speaker->value(), 99);
        QScrollBar* scroll = Child<QScrollArea>(&dialog, "scrollArea")->verticalScrollBar();
        scroll->setValue(scroll->maximum() - 220);
        QTest::qWait(200);
        SaveScreenshot(&dialog, "settings_sliders_pulse");
    }

    // With the sound server gone the tests cannot open their devices: each ends on its failure page with
    // an empty meter. The server back, the microphone slider follows it again and a retest plays.
    void serverGoneShowsTheFailurePages() {
        SystemSetting dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        m_pulse->kill();
        Child<QPushButton>(&dialog, "pushButton_MicTest")->click();
        QTRY_COMPARE(Child<QStackedWidget>(&dialog, "stackedWidget_Mic")->currentIndex(), 3);
        QCOMPARE(Child<SoundsTestShow>(&dialog, "widget_MicVol")->value(), 0);
        Child<QPushButton>(&dialog, "pushButton_SpeakTest")->click();
        QTRY_COMPARE(Child<QStackedWidget>(&dialog, "stackedWidget_speaker")->currentIndex(), 3);
        QCOMPARE(Child<QToolButton>(&dialog, "toolButton_8")->text(),
                 QString::fromUtf8("扬声器无法打开,请选择新设备重新检测!"));
        QCOMPARE(Child<SoundsTestShow>(&dialog, "widget_speakerVol")->value(), 0);
        QTest::qWait(300);
        QCOMPARE(Child<SoundsTestShow>(&dialog, "widget_MicVol")->value(), 0);
        QScrollBar* scroll = Child<QScrollArea>(&dialog, "scrollArea")->verticalScrollBar();
        scroll->setValue(scroll->maximum() - 60);
        QTest::qWait(200);
        SaveScreenArea(dialog.geometry().adjusted(-20, -20, 20, 20), "settings_server_gone");
        scroll->setValue(scroll->maximum() - 220);
        QTest::qWait(200);
        SaveScreenArea(dialog.geometry().adjusted(-20, -20, 20, 20), "settings_server_gone_speaker");

        QSlider* mic = Child<QSlider>(&dialog, "horizontalSlider_mic");
        const int wanted = mic->value();
        QVERIFY2(m_pulse->restart(), qPrintable(m_pulse->error()));
        // The fresh server starts at its own volume: the client's is set again.
        if (!QTest::qWaitFor([&] { return m_pulse->sourceVolume() == wanted; }, 15000))
            qWarning().noquote() << LogLinesWith("audio").join('\n') << m_pulse->describe();
        QCOMPARE(m_pulse->sourceVolume(), wanted);
        QCOMPARE(mic->value(), wanted);
        // The volume's watch lost its control with the server and attaches it again. PipeWire's own ALSA
        // plugin tells no change made elsewhere to a control attached while the fresh server set itself up.
        if (!m_pulse->pipewireAlsa()) {
            QVERIFY(!m_pulse->pactl({"set-source-volume", m_pulse->micSource(), "66%"}).isNull());
            if (!QTest::qWaitFor([&] { return mic->value() == 66; }, 10000))
                qWarning().noquote() << LogLinesWith("audio").join('\n') << m_pulse->describe();
            QCOMPARE(mic->value(), 66);
        }
        Child<QPushButton>(&dialog, "pushButton_SpeakerTest1")->click();
        QCOMPARE(Child<QStackedWidget>(&dialog, "stackedWidget_speaker")->currentIndex(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(Child<SoundsTestShow>(&dialog, "widget_speakerVol")->value() > 0, 10000);
        QVERIFY(QMetaObject::invokeMethod(&dialog, "slot_SpeakTimerOut"));
    }

    // A sound server that hangs holds every call into it: the dialog never waits for one. A test started
    // then shows its testing page at once, its open still in the server, and turns to its failure page while
    // that open still waits there. A speaker test that plays when the server hangs turns to its failure page
    // with its meter empty, the device taking nothing.
    void hungServerNeverHoldsTheDialog() {
        SystemSetting dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* micPages = Child<QStackedWidget>(&dialog, "stackedWidget_Mic");
        auto* speakerPages = Child<QStackedWidget>(&dialog, "stackedWidget_speaker");
        auto* speakerMeter = Child<SoundsTestShow>(&dialog, "widget_speakerVol");
        Child<QPushButton>(&dialog, "pushButton_SpeakTest")->click();
        QTRY_VERIFY_WITH_TIMEOUT(speakerMeter->value() > 0, 10000);

        const int unanswered = LogLineCount("stopped answering, its open");
        m_pulse->freeze(true);
        const auto thaw = qScopeGuard([this] { m_pulse->freeze(false); });
        QTRY_COMPARE_WITH_TIMEOUT(speakerPages->currentIndex(), 3, 10000);
        QCOMPARE(speakerMeter->value(), 0);
        Child<QPushButton>(&dialog, "pushButton_MicTest")->click();
        QCOMPARE(micPages->currentIndex(), 1);
        Child<QPushButton>(&dialog, "pushButton_SpeakerTest1")->click();
        QCOMPARE(speakerPages->currentIndex(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(micPages->currentIndex(), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(speakerPages->currentIndex(), 3, 10000);
        QCOMPARE(LogLineCount("stopped answering, its open"), unanswered);
        QCOMPARE(Child<SoundsTestShow>(&dialog, "widget_MicVol")->value(), 0);
        QCOMPARE(speakerMeter->value(), 0);
    }

private:
    // The loudest sample the server's monitor heard in the first second of the speaker test's sound. On a
    // busy machine that sound reaches the sink a while after the test starts: the second is counted in
    // recorded samples from the first one heard, not on the clock from the click.
    int speakerTestPeak(SystemSetting* dialog) {
        const long from = m_pulse->startHearingRecording();
        if (from < 0) return -1;
        QMetaObject::invokeMethod(dialog, "slot_SpeakerOperate", Q_ARG(int, 0));
        const size_t second = 44100 * 2;
        std::vector<int16_t> sound;
        size_t first = 0;
        // Bounded by the test's own length in the dialog.
        const bool heard = QTest::qWaitFor(
            [&] {
                sound = m_pulse->recorded();
                first = size_t(from) * 2;
                while (first < sound.size() && sound[first] == 0) ++first;
                return sound.size() >= first + second;
            },
            10000);
        QMetaObject::invokeMethod(dialog, "slot_SpeakTimerOut");
        m_pulse->stopRecording();
        if (!heard) return 0;
        int peak = 0;
        for (size_t i = first; i < first + second; ++i) peak = std::max(peak, std::abs(int(sound[i])));
        return peak;
    }
};

QTEST_MAIN(TestSystemSettingPulse)
#include "test_systemsetting_pulse.moc"
