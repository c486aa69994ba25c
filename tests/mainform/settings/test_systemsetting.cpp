// The settings dialog offscreen, on fake sound devices and mixer, the stand-in live SDK's call record and the
// pattern camera.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

#include "audiofunction.h"
#include "autostart.h"
#include "fakeaudiodeviceenumerator.h"
#include "fakecamerasource.h"
#include "fakemixer.h"
#include "fakepcm.h"
#include "leveldisplay.h"
#include "livecontrol.h"
#include "mediadevice.h"
#include "screenshot.h"
#include "settingsnavigation.h"
#include "soundstestshow.h"
#include "systeminformation.h"
#include "systemsetting.h"
#include "tempworkdir.h"

using kvos::Mixer;

namespace {
// Looks through all descendants for an object with both this name and this type, so a widget of
// another class under the right name counts as missing. qFatal ends the run there, which is why
// callers use the result without a null check.
template <typename T>
T* Find(QWidget* dialog, const char* name) {
    T* child = dialog->findChild<T*>(name);
    if (!child) qFatal("no %s", name);
    return child;
}

// The ids handed to the live SDK for one kind (0 input, 1 output), "(null)" for none.
QStringList HandedIds(int type) {
    QStringList ids;
    // The record keeps arguments as text, hence the comparison with to_string. Ids come out in
    // call order, and because init() empties the record they belong to the running case alone.
    for (const auto& args : LiveControl::CallArgs("SetAudioDevice"))
        if (args.size() == 2 && args[0] == std::to_string(type)) ids << QString::fromStdString(args[1]);
    return ids;
}

int Page(QWidget* dialog, const char* stack) { return Find<QStackedWidget>(dialog, stack)->currentIndex(); }
}  // namespace

// Drives the real dialog through its named child widgets and checks what reaches the settings
// object, the settings file, the mixer and the live SDK's record. Qt Test runs the slots in the
// order they are declared, and they share one settings object and one set of fakes, so a case can
// depend on what an earlier one left: the stored microphone, the volume of 37 or the device list.
// Keep this in mind before moving, removing or running a case alone.
class TestSystemSetting : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    // The three fakes are registered by address as process-wide instances, so they are members and
    // not locals of initTestCase: they must outlive every case that opens a dialog.
    kvos::FakePcmFactory m_pcm;
    kvos::FakeAudioDeviceEnumerator m_devices;
    kvos::FakeMixerFactory m_mixers;
    // Points at the program's single settings object, which this class does not own or delete.
    SystemInformation* m_settings = nullptr;

    QByteArray settingsFile() const { return m_work.read("systemSetting.ini"); }

private slots:
    void initTestCase() {
        // The desktop standard places autostart entries under this folder. Pointing it into the
        // temporary folder keeps the run out of the user's own session.
        qputenv("XDG_CONFIG_HOME", m_work.file("config").toUtf8());
        qputenv("KV_PATTERN_CAMERA", "1");
        // The checks read the live stand-in's call record.
        LiveControl::SetRecording(true);
        m_pcm.setPaced(true);
        // A steady tone gives the microphone test a level above zero to show; with silence the
        // meter check in micAndSpeakerPages would time out.
        m_pcm.setCaptureTone(500, 12000);
        // The fakes go in before the first use of MediaDevice and the first dialog, so that no
        // real sound device is looked up.
        kvos::PcmFactory::setInstance(&m_pcm);
        kvos::MixerFactory::setInstance(&m_mixers);
        kvos::AudioDeviceEnumerator::setInstance(&m_devices);
        m_devices.setCaptureDevices({{"Mic A", "micA"}, {"Mic B", "micB"}});
        m_devices.setPlaybackDevices({{"Speaker", "spk"}});
        // The default is the second microphone on purpose: falling back to the default can then be
        // told from taking the first entry of the list.
        m_devices.setDefaultCapture({"Mic B", "micB"});
        m_devices.setDefaultPlayback({"Speaker", "spk"});
        // The SDK has its own ids for the same devices, and only the names agree. Choosing "Mic A"
        // must therefore hand over "in:a", not "micA".
        LiveControl::SetDevices(LiveDeviceKind::AudioInput, {{"in:a", "Mic A"}, {"in:b", "Mic B"}});
        LiveControl::SetDevices(LiveDeviceKind::AudioOutput, {{"out:s", "Speaker"}});
        m_mixers.addControl("micA", Mixer::Capture, 50);
        m_mixers.addControl("micB", Mixer::Capture, 50);
        m_settings = SystemInformation::Instance();
        QCOMPARE(MediaDevice::instance()->cameraNameList().size(), 1);
    }

    // Qt Test calls this before each case and each table row, so calls recorded in one row are not
    // counted in the next.
    void init() { LiveControl::ClearRecords(); }
    // The fakes go with the test object, before the application's exit routines.
    void cleanupTestCase() { AudioFunction::shutdown(); }

    void construction_data() {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("selfLogin");
        QTest::addColumn<bool>("isExit");
        QTest::addColumn<QString>("storedMic");
        // The box is enabled when the password is remembered or when automatic login is already
        // on; only the row with neither has it disabled.
        QTest::addColumn<bool>("selfLoginEnabled");
        QTest::addColumn<QString>("shownMic");
        QTest::addColumn<QStringList>("handedIn");
        // With no microphone stored the dialog shows the system default but hands the SDK no id.
        QTest::newRow("nothing remembered")
            << false << false << false << "" << false << "Mic B" << QStringList{"(null)"};
        QTest::newRow("password remembered, exit")
            << true << false << true << "Mic A" << true << "Mic A" << QStringList{"in:a"};
        // The stored name equals the default here, yet its id is handed over: what counts is that
        // a choice was stored, not that it differs from the default.
        QTest::newRow("auto login only")
            << false << true << false << "Mic B" << true << "Mic B" << QStringList{"in:b"};
        // A stored name that is no longer in the list is treated like no choice: the default is
        // shown and no id is handed over.
        QTest::newRow("stored microphone gone")
            << true << true << false << "Old Mic" << true << "Mic B" << QStringList{"(null)"};
    }
    void construction() {
        QFETCH(bool, remember);
        QFETCH(bool, selfLogin);
        QFETCH(bool, isExit);
        QFETCH(QString, storedMic);
        // The settings must be in place before the dialog is built, because its constructor reads
        // them.
        m_settings->RemerberPassword = remember;
        m_settings->SelfLogin = selfLogin;
        m_settings->IsExit = isExit;
        m_settings->MicDevice = storedMic;
        SystemSetting dialog;
        QTEST(Find<QCheckBox>(&dialog, "checkBox_selfLogin")->isEnabled(), "selfLoginEnabled");
        QCOMPARE(Find<QCheckBox>(&dialog, "checkBox_selfLogin")->isChecked(), selfLogin);
        QCOMPARE(Find<QRadioButton>(&dialog, "radioButton_exit")->isChecked(), isExit);
        QCOMPARE(Find<QRadioButton>(&dialog, "radioButton_NoExit")->isChecked(), !isExit);
        QTEST(Find<QComboBox>(&dialog, "comboBox_mic")->currentText(), "shownMic");
        QTEST(HandedIds(0), "handedIn");
        // Comparing with a list of one also checks that construction hands over the output device
        // once and not repeatedly.
        QCOMPARE(HandedIds(1), QStringList{"(null)"});
        QVERIFY(Find<QRadioButton>(&dialog, "radioButton_login")->isChecked());
        for (const char* stack : {"stackedWidget_Mic", "stackedWidget_speaker", "stackedWidget_video"})
            QCOMPARE(Page(&dialog, stack), 0);
    }

    // The main-panel section is 330 x 83 and still shows each of its controls whole.
    void mainPanelSection() {
        SystemSetting dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* section = Find<QWidget>(&dialog, "widget_mainFormSetting");
        QCOMPARE(section->minimumSize(), QSize(330, 83));
        QCOMPARE(section->height(), 83);
        for (const char* name :
             {"label_main", "checkBox_pop", "label_3", "radioButton_NoExit", "radioButton_exit"}) {
            auto* control = Find<QWidget>(&dialog, name);
            // A control's geometry is in its parent's coordinates, so this comparison holds only
            // while the controls are direct children of the section.
            QVERIFY2(section->rect().contains(control->geometry()), name);
            QVERIFY2(control->height() >= control->minimumSizeHint().height(), name);
            // The width is held to the full size hint so that the text is not cut off, while the
            // height only has to reach the minimum hint.
            QVERIFY2(control->width() >= control->sizeHint().width(), name);
        }
    }

    void notifySwitchWritesAtOnce() {
        m_settings->NotifySwitch = false;
        // Puts a known false into the file first, so the check for true below can only be met by
        // the click.
        m_settings->Save();
        SystemSetting dialog;
        QCheckBox* notify = Find<QCheckBox>(&dialog, "checkBox_openNotify");
        notify->click();
        QVERIFY(m_settings->NotifySwitch);
        // The file is read while the dialog is still open: this switch saves on each click and
        // does not wait for the close button.
        QVERIFY(settingsFile().contains("NotifySwitch=true"));
        notify->click();
        QVERIFY(!m_settings->NotifySwitch);
        QVERIFY(settingsFile().contains("NotifySwitch=false"));
    }

    void closeWritesSettingsAndAutostart() {
        m_settings->SelfStart = false;
        m_settings->OnPop = false;
        m_settings->MicDevice.clear();
        m_settings->Save();
        // The space in the path makes the check of the autostart entry meaningful, since the Exec
        // line must put such a path in quotes.
        const QString program = m_work.file("with space/Vantrel");
        // The order matters: the first pass creates the autostart entry, and the second must
        // remove that same entry.
        for (bool start : {true, false}) {
            SystemSetting dialog;
            dialog.setProgramPath(program);
            QSignalSpy mainTop(&dialog, &SystemSetting::signal_mainTop);
            dialog.show();
            Find<QCheckBox>(&dialog, "checkBox_selfStart")->setChecked(start);
            Find<QRadioButton>(&dialog, "radioButton_exit")->setChecked(true);
            Find<QComboBox>(&dialog, "comboBox_mic")->setCurrentIndex(0);
            // This relies on IsExit being false at the start. The last construction row leaves it
            // so for the first pass, and the reset at the end of the loop does it for the second.
            QCOMPARE(m_settings->IsExit, false);  // nothing written before the close
            Find<QPushButton>(&dialog, "pushButton_close")->click();
            QVERIFY(!dialog.isVisible());
            QCOMPARE(mainTop.size(), 1);
            QCOMPARE(mainTop.at(0).at(0).toBool(), false);
            QCOMPARE(m_settings->SelfStart, start);
            QCOMPARE(m_settings->IsExit, true);
            QCOMPARE(m_settings->MicDevice, QString("Mic A"));
            QVERIFY(settingsFile().contains(start ? "SelfStart=true" : "SelfStart=false"));
            QCOMPARE(kvos::Autostart::exists(QCoreApplication::applicationName()), start);
            if (start) {
                QFile entry(kvos::Autostart::entryPath(QCoreApplication::applicationName()));
                QVERIFY(entry.open(QIODevice::ReadOnly));
                const QByteArray text = entry.readAll();
                QVERIFY(text.contains("Exec=\"" + program.toUtf8() + "\"\n"));
                // Started where it runs now, beside its service.ini and settings.
                QVERIFY(text.contains("\nPath=" + QDir::currentPath().toUtf8() + "\n"));
            }
            m_settings->IsExit = false;
        }
    }

    void noDeviceEntryStoresNothing() {
        SystemSetting dialog;
        // Emits the change signal directly with an empty list, so the dialog sees the camera
        // vanish although the pattern camera is still there.
        MediaDevice::instance()->signal_mediaDeviceChange(MediaDeviceCamera, {});
        QComboBox* cameras = Find<QComboBox>(&dialog, "comboBox_video");
        QCOMPARE(cameras->currentText(), QString::fromUtf8("当前没有摄像头设备"));
        QVERIFY(!cameras->isEnabled());
        QPushButton* open = Find<QPushButton>(&dialog, "pushButton_videoTest2");
        QVERIFY(open->isEnabled());
        // The button stays enabled without a camera, so the click itself has to be harmless: the
        // page stays at 0.
        open->click();
        QCOMPARE(Page(&dialog, "stackedWidget_video"), 0);
        Find<QPushButton>(&dialog, "pushButton_close")->click();
        // The combo box shows a notice in place of a name, and closing must not store that notice
        // as the camera.
        QCOMPARE(m_settings->CameraDevice, QString());
    }

    void deviceListChangeWhileOpen() {
        SystemSetting dialog;
        m_devices.setCaptureDevices({{"Mic B", "micB"}});
        // Reads the devices again and tells the open dialog before returning, which is why the
        // checks below need no waiting.
        MediaDevice::instance()->getMediaDeviceList();
        QComboBox* mics = Find<QComboBox>(&dialog, "comboBox_mic");
        QCOMPARE(mics->count(), 1);
        QCOMPARE(mics->currentText(), QString("Mic B"));
        // Construction has already handed over an id, so only the latest one tells what the change
        // did.
        QCOMPARE(HandedIds(0).last(), QString("in:b"));
        m_devices.setCaptureDevices({});
        MediaDevice::instance()->getMediaDeviceList();
        QCOMPARE(mics->currentText(), QString::fromUtf8("当前没有麦克风设备"));
        QVERIFY(!mics->isEnabled());
        // Besides checking the recovery this puts both microphones back, which later cases need
        // because the fake is shared.
        m_devices.setCaptureDevices({{"Mic A", "micA"}, {"Mic B", "micB"}});
        MediaDevice::instance()->getMediaDeviceList();
        QVERIFY(mics->isEnabled());
        QCOMPARE(mics->count(), 2);
    }

    void scrollingMovesTheMark() {
        SystemSetting dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        SaveScreenshot(&dialog, "settings_general");
        QScrollBar* visible = Find<QScrollBar>(&dialog, "verticalScrollBar");
        QVERIFY(visible->maximum() > 0);
        visible->setValue(visible->maximum());
        QVERIFY(Find<QRadioButton>(&dialog, "radioButton_sounds")->isChecked());
        // The dialog's own bar and the scroll area's bar are two objects, and moving the first
        // must move the second to the same value.
        QCOMPARE(Find<QScrollArea>(&dialog, "scrollArea")->verticalScrollBar()->value(), visible->maximum());
        visible->setValue(0);
        QVERIFY(Find<QRadioButton>(&dialog, "radioButton_login")->isChecked());
        // The link works both ways: scrolling moves the mark, and clicking a section's button
        // scrolls to it.
        Find<QRadioButton>(&dialog, "radioButton_mainSetting")->click();
        QVERIFY(Find<QRadioButton>(&dialog, "radioButton_mainSetting")->isChecked());
        QVERIFY(visible->value() > 0);
    }

    void navigationRules_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("section");
        // General ends at 84, main panel 85..235, audio/video from 236.
        QTest::newRow("top") << 0 << 0;
        QTest::newRow("inside general") << 30 << 0;
        QTest::newRow("main's lead-in wins over general") << 83 << 1;
        QTest::newRow("general's end, main's lead-in") << 84 << 1;
        // Together with the row for 83 this brackets where the main panel's lead-in begins: after
        // 37 and no later than 83.
        QTest::newRow("before main's lead-in") << 37 << 0;
        QTest::newRow("main panel") << 150 << 1;
        // 236 is the last bound passed in and still belongs to no section, which gives -1;
        // audio/video is reported from 237 on.
        QTest::newRow("gap") << 236 << -1;
        QTest::newRow("audio/video") << 237 << 2;
    }
    void navigationRules() {
        QFETCH(int, value);
        QTEST(SettingsNavigation::sectionAt(value, {84, 85, 235, 236}), "section");
    }

    // The rows fit level * 25 / reference: 10 * 25 / 50 = 5 and 60 * 25 / 50 = 30. A level equal
    // to its reference lights 25 squares, and louder sound goes beyond that. A reference of 0 must
    // give 0 and not divide.
    void squaresAndGradient_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("reference");
        QTest::addColumn<int>("squares");
        QTest::newRow("level 10 of 50") << 10 << 50 << 5;
        QTest::newRow("level 60 of 50") << 60 << 50 << 30;
        QTest::newRow("no reference") << 60 << 0 << 0;
        QTest::newRow("silence") << 0 << 50 << 0;
    }
    void squaresAndGradient() {
        QFETCH(int, level);
        QFETCH(int, reference);
        QTEST(LevelDisplay::squares(level, reference), "squares");
        // Stops never leave 0 ... 1, and a volume of 0 draws no fill.
        QVERIFY(LevelDisplay::sliderStyle(level, reference)
                    .contains(reference ? "stop:1 #3d8bf3" : "sub-page:horizontal{background:transparent;"));
        // 128 / 50 is 2.56, which would be an invalid gradient position. It is held at 1, so both
        // colours end up on the same stop.
        QVERIFY(!LevelDisplay::sliderStyle(128, 50).contains("stop:2.5"));
        QVERIFY(LevelDisplay::sliderStyle(128, 50).contains("stop:1 #00b6f8,stop:1 #3d8bf3"));
    }

    void squaresPaint() {
        SoundsTestShow meter;
        meter.resize(205, 14);
        const QColor lit = QImage(":/OverallControl/volume_square_Y_.png").pixelColor(2, 6);
        const QColor unlit = QImage(":/OverallControl/volume_square_N_.png").pixelColor(2, 6);
        // If the two pictures had the same colour at this point, the checks below would pass
        // whatever the meter painted.
        QVERIFY(lit != unlit);
        // Squares start at x = 2 and repeat every 6 pixels, and the sample is taken 2 pixels into
        // the square, the same offset as in the pictures above. Square 5 is read at 2 + 30 + 2 =
        // 34.
        const auto colourAt = [&](int square) {
            return meter.grab().toImage().pixelColor(2 + square * 6 + 2, 6);
        };
        meter.setValue(5);
        // Squares count from 0, so a value of 5 lights 0 to 4 and square 5 is the first dark one.
        QCOMPARE(colourAt(4), lit);
        QCOMPARE(colourAt(5), unlit);
        QCOMPARE(colourAt(24), unlit);
        meter.setValue(30);
        QCOMPARE(colourAt(24), lit);
        QCOMPARE(colourAt(29), lit);
    }

    // Before any test the part left of the handle is drawn, or a slider at 50 looks like one at 0.
    void slidersShowTheirValueWhenOpened() {
        m_settings->MicVolume = 50;
        m_settings->MicMute = false;
        SystemSetting dialog;
        dialog.show();
        QSlider* slider = Find<QSlider>(&dialog, "horizontalSlider_mic");
        QCOMPARE(slider->value(), 50);
        const QImage shot = slider->grab().toImage();
        // The point lies well left of the handle at 50, so it must have the fill colour before any
        // level has arrived.
        QCOMPARE(shot.pixelColor(20, slider->height() / 2), QColor("#3d8bf3"));
    }

    // Walks through the pages of both tests. Page 0 is the start, 1 the running test, 2 the answer
    // that sound was heard and, for the microphone, 3 the answer that it was not.
    void micAndSpeakerPages() {
        m_settings->MicVolume = 50;
        SystemSetting dialog;
        dialog.show();
        QCOMPARE(AudioFunction::instance()->getMicVolume(), 50);
        auto* micButtons = Find<QPushButton>(&dialog, "pushButton_MicTest");
        micButtons->click();
        QCOMPARE(Page(&dialog, "stackedWidget_Mic"), 1);
        QTRY_VERIFY(AudioFunction::instance()->isRunning());
        // Levels reach the meter queued from the capture thread.
        SoundsTestShow* meter = Find<SoundsTestShow>(&dialog, "widget_MicVol");
        QTRY_VERIFY(meter->value() > 0);
        Find<QRadioButton>(&dialog, "radioButton_sounds")->click();
        SaveScreenshot(&dialog, "settings_mictest");
        // Calls the timer's slot by name, so the case does not wait for the real timeout.
        QVERIFY(QMetaObject::invokeMethod(&dialog, "slot_MicTimerOut"));
        QTRY_VERIFY(!AudioFunction::instance()->isRunning());
        // Running out of time stops the capture but not the question: the page stays until the
        // user answers with one of the two buttons.
        QCOMPARE(Page(&dialog, "stackedWidget_Mic"), 1);
        Find<QPushButton>(&dialog, "pushButton_NoSounds")->click();
        QCOMPARE(Page(&dialog, "stackedWidget_Mic"), 3);
        Find<QPushButton>(&dialog, "pushButton_MicReTest")->click();
        QCOMPARE(Page(&dialog, "stackedWidget_Mic"), 1);
        Find<QPushButton>(&dialog, "pushButton_haveSounds")->click();
        QCOMPARE(Page(&dialog, "stackedWidget_Mic"), 2);

        Find<QPushButton>(&dialog, "pushButton_SpeakTest")->click();
        QCOMPARE(Page(&dialog, "stackedWidget_speaker"), 1);
        QVERIFY(QMetaObject::invokeMethod(&dialog, "slot_SpeakTimerOut"));
        QCOMPARE(Page(&dialog, "stackedWidget_speaker"), 1);
        Find<QPushButton>(&dialog, "pushButton_HaveSpeakerSounds")->click();
        QCOMPARE(Page(&dialog, "stackedWidget_speaker"), 2);

        // The slider sets the system volume and writes no setting.
        Find<QSlider>(&dialog, "horizontalSlider_mic")->setValue(37);
        // The earlier close stored "Mic A", so the slider works on micA. The 37 set here stays in
        // the fake mixer and is the reference of the next case.
        QCOMPARE(m_mixers.volume("micA", Mixer::Capture), 37);
        QCOMPARE(m_settings->MicVolume, 50);
    }

    void levelShownAgainstTheReference() {
        // With a stored volume of 0 the dialog starts from the system's volume and does not set
        // its own.
        m_settings->MicVolume = 0;
        m_settings->MicMute = false;
        SystemSetting dialog;  // reference: the system volume, 37 from the last case
        QVERIFY(QMetaObject::invokeMethod(&dialog, "slot_volumeLevel", Q_ARG(int, 3), Q_ARG(int, 37)));
        // The level equals the reference, 37 * 25 / 37, so exactly 25 squares are lit.
        QCOMPARE(Find<SoundsTestShow>(&dialog, "widget_MicVol")->value(), 25);
        QVERIFY(Find<QSlider>(&dialog, "horizontalSlider_mic")->styleSheet().contains("#00b6f8"));
        QVERIFY(QMetaObject::invokeMethod(&dialog, "slot_volumeLevel", Q_ARG(int, 7), Q_ARG(int, 37)));
        QCOMPARE(Find<SoundsTestShow>(&dialog, "widget_speakerVol")->value(), 0);
    }

    void cameraTest() {
        {
            // The inner block destroys this dialog, and with it its use of the pattern camera,
            // before the camera source is replaced.
            SystemSetting dialog;
            Find<QPushButton>(&dialog, "pushButton_videoTest2")->click();
            QCOMPARE(Page(&dialog, "stackedWidget_video"), 2);
            Find<QPushButton>(&dialog, "pushButton_videoTest1")->click();
            QCOMPARE(Page(&dialog, "stackedWidget_video"), 0);
        }
        // Declared before the second dialog, so it is destroyed after it.
        kvos::FakeCameraSource broken;
        broken.setCameras({{"Broken Cam", "/dev/video9"}});
        broken.setBroken({"/dev/video9"});
        kvos::CameraSource::setInstance(&broken);
        SystemSetting dialog;
        QCOMPARE(Find<QComboBox>(&dialog, "comboBox_video")->currentText(), QString("Broken Cam"));
        Find<QPushButton>(&dialog, "pushButton_videoTest2")->click();
        QCOMPARE(Page(&dialog, "stackedWidget_video"), 3);
        // Trying again with the same broken camera must end on the failure page once more, not on
        // an empty picture.
        Find<QPushButton>(&dialog, "pushButton_videoTest")->click();
        QCOMPARE(Page(&dialog, "stackedWidget_video"), 3);
        // The source is a local object, so its registration is withdrawn before it goes out of
        // scope; the list is then read again so that the broken camera does not stay in it.
        kvos::CameraSource::setInstance(nullptr);
        MediaDevice::instance()->getMediaDeviceList();
    }
};

QTEST_MAIN(TestSystemSetting)
#include "test_systemsetting.moc"
