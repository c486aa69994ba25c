// The settings dialog's sound section on a desktop's sound server: a private PulseAudio behind ALSA's
// "default" (tests/support/pulsetestserver.h), a tone played into its null sink as the microphone.
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QtTest>

#include "audiofunction.h"
#include "mediadevice.h"
#include "pulsetestserver.h"
#include "screenshot.h"
#include "soundstestshow.h"
#include "systeminformation.h"
#include "systemsetting.h"
#include "tempworkdir.h"
#include "widgethelpers.h"

class TestSystemSettingPulse : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    std::unique_ptr<PulseTestServer> m_pulse;

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", m_work.file("config").toUtf8());
        m_pulse = std::make_unique<PulseTestServer>(m_work.file("pulse"));
        QVERIFY2(m_pulse->ok(), qPrintable(m_pulse->error()));
        m_pulse->applyToProcess();
        // The dialog starts from the system's volumes, not stored ones.
        SystemInformation::Instance()->MicVolume = 0;
        SystemInformation::Instance()->SpeakerVolume = 0;
    }
    void cleanupTestCase() { AudioFunction::shutdown(); }

    void micTestLightsTheMeterFromTheServer() {
        QVERIFY(!m_pulse->pactl({"set-source-volume", "kvnull.monitor", "80%"}).isNull());
        QVERIFY(m_pulse->playTone(1000, 30));
        SystemSetting dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(Child<QComboBox>(&dialog, "comboBox_mic")->currentText(), QString("Kelvora PulseAudio"));
        QCOMPARE(Child<QSlider>(&dialog, "horizontalSlider_mic")->value(), 80);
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

    // Both sliders move the server's own volumes and follow changes made at the server.
    void slidersAreTheServersVolumes() {
        SystemSetting dialog;
        dialog.show();
        auto* mic = Child<QSlider>(&dialog, "horizontalSlider_mic");
        auto* speaker = Child<QSlider>(&dialog, "horizontalSlider_speaker");
        mic->setValue(35);
        QTRY_COMPARE(m_pulse->sourceVolume(), 35);
        speaker->setValue(45);
        QTRY_COMPARE(m_pulse->sinkVolume(), 45);

        QVERIFY(!m_pulse->pactl({"set-source-volume", "kvnull.monitor", "62%"}).isNull());
        QTRY_COMPARE(mic->value(), 62);
        QVERIFY(!m_pulse->pactl({"set-sink-volume", "kvnull", "71%"}).isNull());
        QTRY_COMPARE(speaker->value(), 71);
        // Following is not setting: the server keeps what it was given.
        QTest::qWait(300);
        QCOMPARE(m_pulse->sourceVolume(), 62);
        QCOMPARE(m_pulse->sinkVolume(), 71);
        QScrollBar* scroll = Child<QScrollArea>(&dialog, "scrollArea")->verticalScrollBar();
        scroll->setValue(scroll->maximum() - 220);
        QTest::qWait(200);
        SaveScreenshot(&dialog, "settings_sliders_pulse");
    }
};

QTEST_MAIN(TestSystemSettingPulse)
#include "test_systemsetting_pulse.moc"
