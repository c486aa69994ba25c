// The classroom's volume popups as a student against kelvora-services in this process, on a fake mixer and
// fake sound devices: the stored values, mute and slider changes reaching the engine and the live SDK, the
// hover width, and the next classroom starting from the changed values without the settings file changing.
#include <QTest>

#include <QCheckBox>
#include <QSlider>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

#include "audiofunction.h"
#include "audiooutput.h"
#include "basetipwidget.h"
#include "classhallform.h"
#include "classhalllauncher.h"
#include "classroomtestkit.h"
#include "czegosdkinterface.h"
#include "fakeaudiodeviceenumerator.h"
#include "fakemixer.h"
#include "fakepcm.h"
#include "izegolivecallback.h"
#include "livecontrol.h"
#include "mysoundscontrl.h"
#include "screenshot.h"
#include "systeminformation.h"

using namespace ClassroomTestKit;
using kvos::Mixer;

namespace {
// The tests ask for mode 0 as the microphone popup and mode 1 as the speaker popup. The result is
// null when no child of the window has that mode.
mySoundsContrl* Popup(ClassHallForm* window, int mode) {
    for (mySoundsContrl* popup : window->findChildren<mySoundsContrl*>())
        if (popup->mode() == mode) return popup;
    return nullptr;
}

// The last argument of the last call of `function` to the live SDK.
QString LastArg(const std::string& function) {
    // Calls are recorded as text, so callers compare with strings such as "30" or "false". No
    // recorded call and a call without arguments both give an empty string, which fails such a
    // comparison instead of reading past the end.
    const auto calls = LiveControl::CallArgs(function);
    return calls.empty() || calls.back().empty() ? QString() : QString::fromStdString(calls.back().back());
}
}  // namespace

// One signed-in student session and one launcher serve the whole suite, while each test opens its
// own classroom window.
class TestClassroomVolume : public ClassroomSuite {
    Q_OBJECT
    kvos::FakePcmFactory m_pcm;
    // The fakes are installed by address as process-wide instances, so they are members that live
    // as long as the suite, through cleanupTestCase too.
    kvos::FakeAudioDeviceEnumerator m_devices;
    kvos::FakeMixerFactory m_mixers;
    std::unique_ptr<QWidget> m_mainWindow;
    // A QPointer turns null once its window is deleted, so cleanup closes only a window that still
    // exists.
    QPointer<ClassHallForm> m_window;

    // Writes the shared settings object in memory. It has to run before open(), because the popups
    // are checked against these values as soon as the window exists. The values outlast a test, so
    // each test stores its own first.
    void store(int mic, bool micMute, int speaker, bool speakerMute) {
        SystemInformation* s = SystemInformation::Instance();
        s->MicVolume = mic;
        s->MicMute = micMute;
        s->SpeakerVolume = speaker;
        s->SpeackMute = speakerMute;
    }

private slots:
    void initTestCase() {
        m_pcm.setPaced(true);
        // The fakes go in before startSession and the launcher, so whatever those look up already
        // finds the fake devices.
        kvos::PcmFactory::setInstance(&m_pcm);
        // The checks read the live stand-in's call record.
        LiveControl::SetRecording(true);
        kvos::MixerFactory::setInstance(&m_mixers);
        kvos::AudioDeviceEnumerator::setInstance(&m_devices);
        m_devices.setCaptureDevices({{"Mic A", "micA"}});
        m_devices.setPlaybackDevices({{"Speaker", "spk"}});
        // The live SDK's list has the same device names as the enumerator's but its own ids: "Mic
        // A" is "in:a" here and "micA" there. The mixer control uses the enumerator's id.
        LiveControl::SetDevices(LiveDeviceKind::AudioInput, {{"in:a", "Mic A"}});
        LiveControl::SetDevices(LiveDeviceKind::AudioOutput, {{"out:s", "Speaker"}});
        m_mixers.addControl("micA", Mixer::Capture, 80);
        QString error;
        QVERIFY2(startSession(kStudent, "student", QString::fromUtf8("小明"), &error), qPrintable(error));
        m_mainWindow.reset(new QWidget);
        m_launcher.reset(new ClassHallLauncher(m_mainWindow.get()));
    }

    // Also runs before each data row, so LastArg sees no call left from an earlier window.
    void init() { LiveControl::ClearRecords(); }

    void cleanup() {
        if (m_window) QVERIFY(closeWindow(m_window));
    }

    void cleanupTestCase() {
        endSession();
        AudioFunction::shutdown();
    }

    void popupsFromStoredValues_data() {
        QTest::addColumn<bool>("muted");
        QTest::newRow("not muted") << false;
        QTest::newRow("muted") << true;
    }
    void popupsFromStoredValues() {
        QFETCH(bool, muted);
        store(40, muted, 70, muted);
        m_window = open(Class501(0));
        QVERIFY(m_window);
        mySoundsContrl* mic = Popup(m_window, 0);
        mySoundsContrl* speaker = Popup(m_window, 1);
        QVERIFY(mic && speaker);
        // The popups show the stored numbers even when muted; only what is sent out drops to 0. In
        // the muted row the microphone popup still reads 40 while the mixer and the live SDK get
        // 0.
        QCOMPARE(mic->value(), 40);
        QCOMPARE(speaker->value(), 70);
        QCOMPARE(mic->isChecked(), muted);
        QCOMPARE(speaker->isChecked(), muted);
        QCOMPARE(mic->isSliderEnabled(), !muted);
        QCOMPARE(speaker->isSliderEnabled(), !muted);
        QCOMPARE(m_mixers.volume("micA", Mixer::Capture), muted ? 0 : 40);
        QCOMPARE(AudioOutput::instance()->getVolume(), muted ? 0 : 70);
        QCOMPARE(LastArg("SetMicDeviceVolume"), QString::number(muted ? 0 : 40));
        QCOMPARE(LastArg("SetPlayVolume"), QString::number(muted ? 0 : 70));
        // Muting the microphone has two effects on the live SDK: its volume goes to 0 and the
        // microphone is disabled.
        QCOMPARE(LastArg("EnableMic"), QString(muted ? "false" : "true"));
        QCOMPARE(mic->toolTip(), QString::fromUtf8("麦克风音量"));
    }

    void muteAndSliderSequences() {
        store(40, false, 70, false);
        // Taken after store() and before the window opens, so any write to the file while the
        // classroom is open or closing shows up in the later comparison.
        const QByteArray file = m_work->read("systemSetting.ini");
        m_window = open(Class501(0));
        mySoundsContrl* mic = Popup(m_window, 0);
        mySoundsContrl* speaker = Popup(m_window, 1);
        QSlider* micSlider = mic->findChild<QSlider*>("horizontalSlider");
        QCheckBox* micBox = mic->findChild<QCheckBox*>("checkBox");
        QCheckBox* speakerBox = speaker->findChild<QCheckBox*>("checkBox");
        SystemInformation* s = SystemInformation::Instance();

        // The slider's signal is delivered directly, so the stored value, the mixer and the SDK
        // can be checked without waiting.
        micSlider->setValue(30);
        QCOMPARE(s->MicVolume, 30);
        QCOMPARE(m_mixers.volume("micA", Mixer::Capture), 30);
        QCOMPARE(LastArg("SetMicDeviceVolume"), QString("30"));

        micBox->click();
        QVERIFY(s->MicMute);
        QCOMPARE(m_mixers.volume("micA", Mixer::Capture), 0);
        QCOMPARE(LastArg("SetMicDeviceVolume"), QString("0"));
        QCOMPARE(LastArg("EnableMic"), QString("false"));
        QVERIFY(!mic->isSliderEnabled());
        // Muted, the slider changes only the stored value; unmuting applies it.
        micSlider->setValue(60);
        QCOMPARE(s->MicVolume, 60);
        QCOMPARE(m_mixers.volume("micA", Mixer::Capture), 0);
        micBox->click();
        QVERIFY(!s->MicMute);
        QCOMPARE(m_mixers.volume("micA", Mixer::Capture), 60);
        QCOMPARE(LastArg("SetMicDeviceVolume"), QString("60"));
        QCOMPARE(LastArg("EnableMic"), QString("true"));
        QVERIFY(mic->isSliderEnabled());

        speakerBox->click();
        QVERIFY(s->SpeackMute);
        QCOMPARE(AudioOutput::instance()->getVolume(), 0);
        QCOMPARE(LastArg("SetPlayVolume"), QString("0"));
        // The speaker follows the same rule: 25 set while muted leaves the output at 0, and the
        // next click on the box brings it to 25.
        speaker->setValue(25);
        QCOMPARE(AudioOutput::instance()->getVolume(), 0);
        speakerBox->click();
        QCOMPARE(AudioOutput::instance()->getVolume(), 25);
        QCOMPARE(LastArg("SetPlayVolume"), QString("25"));
        QCOMPARE(speaker->value(), 25);

        // Closed before comparing, so that a save made on closing would be caught too.
        QVERIFY(closeWindow(m_window));
        QCOMPARE(m_work->read("systemSetting.ini"), file);
        // The next classroom starts from the changed values.
        m_window = open(Class501(0));
        // No store() comes before this opening: 60 and 25 are the values set while muted, and both
        // boxes were unticked again before the close.
        QCOMPARE(Popup(m_window, 0)->value(), 60);
        QCOMPARE(Popup(m_window, 1)->value(), 25);
        QVERIFY(!Popup(m_window, 0)->isChecked());
    }

    void hoverWidensInPlace() {
        store(40, false, 70, false);
        m_window = open(Class501(0));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        auto* anchor = m_window->findChild<QToolButton*>("toolButton_mic");
        SaveScreenshot(m_window, "popups_narrow");
        for (int mode : {0, 1}) {
            mySoundsContrl* popup = Popup(m_window, mode);
            const QPoint before = popup->pos();
            QCOMPARE(popup->width(), 50);
            QEvent enter(QEvent::Enter);
            // sendEvent delivers at once and does not take ownership, so the event can live on the
            // stack and the width is checked right after, with no real pointer involved.
            QApplication::sendEvent(popup, &enter);
            QCOMPARE(popup->width(), 220);
            SaveScreenshot(m_window, mode == 0 ? "popups_wide_mic" : "popups_wide_speaker");
            // With the position unchanged, the extra 170 pixels all appear on the right.
            QCOMPARE(popup->pos(), before);
            QCOMPARE(popup->x(), anchor->x());
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(popup, &leave);
            QCOMPARE(popup->width(), 50);
        }
        // The popups stack upwards by one button height. With a window 700 high and a button 40
        // high, the speaker popup is at 640 and the microphone popup at 600.
        QCOMPARE(Popup(m_window, 1)->y(), m_window->height() - anchor->height() - 20);
        QCOMPARE(Popup(m_window, 0)->y(), m_window->height() - 2 * anchor->height() - 20);
    }

    // The microphone of the stream sent is gone (silence goes in its place): a box says so while the class
    // goes on, and goes when a microphone records again.
    void microphoneGoneIsSaid() {
        // The client's own callbacks, as the sign-in sets them up.
        QVERIFY(CZegoSDKInterface::Instance()->InitZego());
        store(40, false, 70, false);
        m_window = open(Class501(0));
        // Reports a state for "in:a", the live microphone set in initTestCase: 1 makes the box
        // appear and 0 makes it go. The value is captured by copy, so the callback does not depend
        // on this call's argument.
        auto state = [](int value) {
            LiveControl::Inject(
                [value](ZEGO::AV::IZegoLiveCallback* live) { live->OnDeviceStateChanged("in:a", value); });
        };
        state(1);
        BaseTipWidget* tip = nullptr;
        // The box may come later than the callback, so each retry searches again, and the null
        // check comes before isVisible().
        QTRY_VERIFY((tip = m_window->findChild<BaseTipWidget*>()) && tip->isVisible());
        QVERIFY(!tip->isModal());
        QVERIFY(tip->ui->textEdit_msg->toPlainText().contains(QString::fromUtf8("麦克风已断开")));
        SaveScreenshot(tip, "classroom_microphone_gone");
        state(0);
        QTRY_VERIFY(!tip->isVisible());
        state(1);
        QTRY_VERIFY(tip->isVisible());
        // The second loss shows the same box again: it was hidden, not deleted, and no second one
        // was created.
        QCOMPARE(m_window->findChildren<BaseTipWidget*>().size(), 1);
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TestClassroomVolume)
#include "test_classroom_volume.moc"
