// The audio/video section of the settings dialog: device lists and their hand-over to the live SDK, the
// volume sliders, the three device tests and the level display.
#include <QButtonGroup>
#include <QTimer>

#include "audiofunction.h"
#include "audiooutput.h"
#include "czegosdkinterface.h"
#include "leveldisplay.h"
#include "mediadevice.h"
#include "nofocusdelegate.h"
#include "systeminformation.h"
#include "systemsetting.h"
#include "ui_systemsetting.h"
#include "videofunction.h"

namespace {
const QString kNoMic = QStringLiteral("当前没有麦克风设备");
const QString kNoSpeaker = QStringLiteral("当前没有扬声器设备");
const QString kNoCamera = QStringLiteral("当前没有摄像头设备");
// The speaker's failure page otherwise asks for an answer the user could not give.
const QString kSpeakerDeviceFailed = QStringLiteral("扬声器无法打开,请选择新设备重新检测!");
// Milliseconds, so a device test gets 10 seconds unless a button or a failure ends it sooner.
const int kTestMs = 10000;

// The device's position in the list, -1 when there is no default or it is not listed.
int DefaultIndex(const QStringList& names, bool (MediaDevice::*query)(QString&) const) {
    // The member pointer lets one helper serve both the microphone and the speaker query.
    QString name;
    if (!(MediaDevice::instance()->*query)(name)) return -1;
    return names.indexOf(name);
}
}  // namespace

// Checks against all three placeholders, so callers need not say which list the text came from.
bool SystemSetting::isNoDeviceEntry(const QString& text) {
    return text == kNoMic || text == kNoSpeaker || text == kNoCamera;
}

QString SystemSetting::chosenName(const QComboBox* box) {
    // A list with nothing selected has an empty text, which passes through as no name.
    const QString text = box->currentText();
    return isNoDeviceEntry(text) ? QString() : text;
}

void SystemSetting::handToSdk(int sdkType, const QString& name) {
    QString id;
    CZegoSDKInterface::Instance()->DeviceIdByName(sdkType, name, &id);
    // Kept in a named local because the pointer passed below points into it and must stay valid
    // during the call.
    const QByteArray utf8 = id.toUtf8();
    CZegoSDKInterface::Instance()->SetAudioDevice(sdkType, id.isEmpty() ? nullptr : utf8.constData());
}

// Selects the stored device if it is still listed, otherwise the default. With names A and B, a
// stored "B" selects index 1, while a stored "C" that is no longer there selects defaultIndex; -1
// then leaves the list without a selection.
void SystemSetting::fillSoundList(QComboBox* box, const QStringList& names, const QString& stored,
                                  int defaultIndex, int sdkType) {
    box->addItems(names);
    const int storedIndex = stored.isEmpty() ? -1 : names.indexOf(stored);
    if (storedIndex >= 0) {
        box->setCurrentIndex(storedIndex);
        // The list's change signal is not connected yet, so selecting an entry does not reach the
        // SDK by itself.
        handToSdk(sdkType, names.at(storedIndex));
    } else {
        box->setCurrentIndex(defaultIndex);
        // The SDK then takes its own default device.
        CZegoSDKInterface::Instance()->SetAudioDevice(sdkType, nullptr);
    }
}

// Prepares the device pages, volumes and lists while no slot is connected. Selections and slider
// values set here therefore cause no calls of their own, and whatever a device must learn is
// passed on explicitly.
void SystemSetting::initDeviceSection() {
    ui->stackedWidget_Mic->setCurrentIndex(0);
    ui->stackedWidget_speaker->setCurrentIndex(0);
    ui->stackedWidget_video->setCurrentIndex(0);
    ui->horizontalSlider_speaker->setEnabled(true);
    // Must be read before a failed speaker test replaces the label's text; slot_SpeakerOperate
    // puts it back.
    m_speakerNoAnswerText = ui->toolButton_8->text();
    for (QComboBox* box : {ui->comboBox_mic, ui->comboBox_speaker, ui->comboBox_video})
        box->setItemDelegate(new NoFocusDelegate(box, false, false));
    for (QSlider* slider : {ui->horizontalSlider_mic, ui->horizontalSlider_speaker})
        slider->setStyleSheet(LevelDisplay::restingStyle());

    AudioFunction* audio = AudioFunction::instance();
    // Both references are read before the stored volumes are applied below, so the meters are
    // scaled by the volumes found on opening rather than by the restored ones.
    m_micReference = audio->getMicVolume();
    m_speakerReference = audio->getSpeakerVolume();

    SystemInformation* settings = SystemInformation::Instance();
    // A stored 0 is ambiguous. With the mute flag it is a real volume and is applied; without it
    // the value counts as not set, and the slider shows the device's current volume.
    if (settings->MicMute || settings->MicVolume != 0) {
        audio->setMicVolume(settings->MicVolume);
        ui->horizontalSlider_mic->setValue(settings->MicVolume);
    } else {
        ui->horizontalSlider_mic->setValue(m_micReference);
    }
    if (settings->SpeackMute || settings->SpeakerVolume != 0) {
        // Restoring goes through AudioOutput, while later slider moves go through AudioFunction.
        AudioOutput::instance()->setVolume(settings->SpeakerVolume);
        ui->horizontalSlider_speaker->setValue(settings->SpeakerVolume);
    } else {
        ui->horizontalSlider_speaker->setValue(m_speakerReference);
    }

    MediaDevice* devices = MediaDevice::instance();
    const QStringList mics = devices->micNameList();
    const QStringList speakers = devices->speakerNameList();
    const QStringList cameras = devices->cameraNameList();
    if (mics.isEmpty()) {
        ui->horizontalSlider_mic->setEnabled(false);
        // The first item added to an empty list becomes current, so the placeholder is what
        // currentText returns. slot_MicOperate and chosenName rely on that to recognise a missing
        // device.
        ui->comboBox_mic->addItem(kNoMic);
        ui->comboBox_mic->setEnabled(false);
        ui->pushButton_MicTest->setEnabled(false);
    } else {
        fillSoundList(ui->comboBox_mic, mics, settings->MicDevice,
                      DefaultIndex(mics, &MediaDevice::defaultMicName), 0);
    }
    if (speakers.isEmpty()) {
        ui->horizontalSlider_speaker->setEnabled(false);
        ui->comboBox_speaker->addItem(kNoSpeaker);
        ui->comboBox_speaker->setEnabled(false);
        ui->pushButton_SpeakTest->setEnabled(false);
    } else {
        fillSoundList(ui->comboBox_speaker, speakers, settings->SpeakerDevice,
                      DefaultIndex(speakers, &MediaDevice::defaultSpeakerName), 1);
    }
    if (cameras.isEmpty()) {
        ui->comboBox_video->addItem(kNoCamera);
        ui->comboBox_video->setEnabled(false);
        ui->pushButton_videoTest2->setEnabled(false);
    } else {
        ui->comboBox_video->addItems(cameras);
        // A stored camera that is not listed gives -1, which qMax turns into the first entry. The
        // index is not sent anywhere yet; slot_VideoOperate passes it when a preview starts.
        ui->comboBox_video->setCurrentIndex(qMax(cameras.indexOf(settings->CameraDevice), 0));
    }

    // The ids are the case numbers in slot_MicOperate and slot_SpeakerOperate: 0 to 2 start a
    // test, 3 answers that sound was heard, 4 that it was not.
    m_micButtons->addButton(ui->pushButton_MicTest, 0);
    m_micButtons->addButton(ui->pushButton_MicReTest, 1);
    m_micButtons->addButton(ui->pushButton_MicReTest1, 2);
    m_micButtons->addButton(ui->pushButton_haveSounds, 3);
    m_micButtons->addButton(ui->pushButton_NoSounds, 4);
    m_speakerButtons->addButton(ui->pushButton_SpeakTest, 0);
    m_speakerButtons->addButton(ui->pushButton_SpeakerReTest, 1);
    m_speakerButtons->addButton(ui->pushButton_SpeakerTest1, 2);
    m_speakerButtons->addButton(ui->pushButton_HaveSpeakerSounds, 3);
    m_speakerButtons->addButton(ui->pushButton_NoSpeakerSounds, 4);
    // The camera's ids mean something else: 0 and 2 start the preview, 1 and 3 end it.
    m_videoButtons->addButton(ui->pushButton_videoTest, 0);
    m_videoButtons->addButton(ui->pushButton_videoTest1, 1);
    m_videoButtons->addButton(ui->pushButton_videoTest2, 2);
    m_videoButtons->addButton(ui->pushButton_closeVideoTest, 3);
}

// Must run after initDeviceSection, or filling the lists and sliders would already trigger the
// slots below.
void SystemSetting::connectDeviceSection() {
    connect(m_micButtons, &QButtonGroup::idClicked, this, &SystemSetting::slot_MicOperate);
    connect(m_speakerButtons, &QButtonGroup::idClicked, this, &SystemSetting::slot_SpeakerOperate);
    connect(m_videoButtons, &QButtonGroup::idClicked, this, &SystemSetting::slot_VideoOperate);
    connect(ui->horizontalSlider_mic, &QSlider::valueChanged, this, &SystemSetting::slot_micVolumeChanged);
    connect(ui->horizontalSlider_speaker, &QSlider::valueChanged, this,
            &SystemSetting::slot_speakerVolumeChanged);
    // With `this` as receiver, Qt queues the call to the dialog's thread when a signal comes from
    // another one, and drops the connection when the dialog is destroyed.
    connect(AudioFunction::instance(), &AudioFunction::signal_volumeLevel, this,
            &SystemSetting::slot_volumeLevel);
    connect(AudioFunction::instance(), &AudioFunction::signal_volumeChanged, this,
            &SystemSetting::slot_systemVolumeChanged);
    connect(AudioFunction::instance(), &AudioFunction::signal_CaptureState, this,
            &SystemSetting::slot_captureState);
    connect(AudioFunction::instance(), &AudioFunction::signal_SpeakerState, this,
            &SystemSetting::slot_speakerState);
    connect(MediaDevice::instance(), &MediaDevice::signal_mediaDeviceChange, this,
            &SystemSetting::slot_updataAudioDeviceList);
    // QOverload picks the int version, as Qt 5 also has one that takes a string.
    connect(ui->comboBox_mic, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SystemSetting::slot_MicChanged);
    connect(ui->comboBox_speaker, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SystemSetting::slot_SpeakChanged);
    connect(ui->comboBox_video, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SystemSetting::slot_VideoChanged);
    connect(m_micTimer, &QTimer::timeout, this, &SystemSetting::slot_MicTimerOut);
    connect(m_speakerTimer, &QTimer::timeout, this, &SystemSetting::slot_SpeakTimerOut);
    connect(m_videoTimer, &QTimer::timeout, this, &SystemSetting::slot_VideTimerOut);
}

void SystemSetting::slot_MicChanged(int index) {
    const QStringList mics = MediaDevice::instance()->micNameList();
    // The range check is needed because clearing the list reports -1, and the placeholder reports
    // 0 while there may be no device behind it.
    if (index >= 0 && index < mics.size()) handToSdk(0, mics.at(index));
}

void SystemSetting::slot_SpeakChanged(int index) {
    const QStringList speakers = MediaDevice::instance()->speakerNameList();
    if (index >= 0 && index < speakers.size()) handToSdk(1, speakers.at(index));
}

void SystemSetting::slot_VideoChanged(int) {
    // Raised to 0 before the cast, since -1 as an unsigned value would be 4294967295.
    VideoFunction::instance()->setCameraIndex(uint(qMax(ui->comboBox_video->currentIndex(), 0)));
}

// Replaces the content of one device list. The change slots are connected by now: clearing a list
// with a selection reports -1, and the first item added becomes current and reports 0, so
// refilling also hands the first device on.
void SystemSetting::slot_updataAudioDeviceList(uint deviceType, QStringList deviceList) {
    QComboBox* box;
    const QString* none;
    switch (deviceType) {
        case MediaDeviceCamera:
            box = ui->comboBox_video, none = &kNoCamera;
            break;
        case MediaDeviceMicrophone:
            box = ui->comboBox_mic, none = &kNoMic;
            break;
        case MediaDeviceSpeaker:
            box = ui->comboBox_speaker, none = &kNoSpeaker;
            break;
        default:
            // Leaves before `box` and `none` are used, as neither has a value for another type.
            return;
    }
    box->clear();
    if (deviceList.isEmpty()) {
        box->addItem(*none);
        box->setEnabled(false);
    } else {
        box->addItems(deviceList);
        box->setEnabled(true);
    }
}

void SystemSetting::slot_micVolumeChanged(int volume) { AudioFunction::instance()->setMicVolume(volume); }

void SystemSetting::slot_speakerVolumeChanged(int volume) {
    AudioFunction::instance()->setSpeakerVolume(volume);
}

// Only microphone reports count here. While its reference is 0 squares() lights nothing, so the
// reported volume becomes the reference; later reports move the slider but leave that scale alone.
void SystemSetting::slot_systemVolumeChanged(int deviceType, int volume, bool) {
    QSlider* slider = ui->horizontalSlider_mic;
    if (deviceType != MediaDeviceMicrophone) return;
    // A control the engine opened after this window (on its device thread) gives the levels their reference.
    if (m_micReference == 0) m_micReference = volume;
    if (slider->value() == volume) return;
    // Not set back: the device has it already.
    const QSignalBlocker quiet(slider);
    slider->setValue(volume);
}

// Drives the microphone test by button id. Page 1 is the running test, 2 the heard result and 3
// the failure page, which both a "no" answer and a device failure show.
void SystemSetting::slot_MicOperate(int i) {
    if (ui->comboBox_mic->currentText() == kNoMic) return;
    AudioFunction* audio = AudioFunction::instance();
    switch (i) {
        case 0:
        case 1:
        case 2:
            // Starting a timer that is already running gives the repeated test its full time
            // again. Timer and page are set before the device starts because slot_captureState
            // accepts a failure only while both show a running test.
            m_micTimer->start(kTestMs);
            ui->stackedWidget_Mic->setCurrentIndex(1);
            // Cleared before the start, or slot_volumeLevel would drop the new test's levels;
            // micTestFailed sets it again if the start fails.
            m_micFailed = false;
            // The meter shows this test's sound from its first level on, not the last test's.
            ui->widget_MicVol->setValue(0);
            if (!audio->startMicTest(ui->comboBox_mic->currentIndex())) micTestFailed();
            break;
        case 3:
        case 4:
            // The answer decides the page: id 3 shows page 2, id 4 shows page 3.
            ui->stackedWidget_Mic->setCurrentIndex(i == 3 ? 2 : 3);
            m_micTimer->stop();
            audio->stopMicTest();
            break;
        default:
            break;
    }
}

// Follows the same steps as slot_MicOperate, with one more for the failure page's text.
void SystemSetting::slot_SpeakerOperate(int i) {
    if (ui->comboBox_speaker->currentText() == kNoSpeaker) return;
    AudioFunction* audio = AudioFunction::instance();
    switch (i) {
        case 0:
        case 1:
        case 2:
            m_speakerTimer->start(kTestMs);
            ui->stackedWidget_speaker->setCurrentIndex(1);
            m_speakerFailed = false;
            ui->widget_speakerVol->setValue(0);
            if (!audio->startSpeakerTest(ui->comboBox_speaker->currentIndex())) speakerTestFailed();
            break;
        case 3:
        case 4:
            // An earlier device failure may have left its own message on the shared failure page,
            // so the form's text returns before an answer is shown.
            ui->toolButton_8->setText(m_speakerNoAnswerText);
            ui->stackedWidget_speaker->setCurrentIndex(i == 3 ? 2 : 3);
            m_speakerTimer->stop();
            audio->stopSpeakerTest();
            break;
        default:
            break;
    }
}

// Common end of a failed test. The meter only stores its value, so it is repainted to empty it on
// screen, and the resting style removes the gradient of the last level. Stopping the timer also
// marks the test as over for the state slots.
void SystemSetting::showTestFailed(QTimer* timer, SoundsTestShow* meter, QSlider* slider, QStackedWidget* pages) {
    timer->stop();
    meter->setValue(0);
    meter->repaint();
    slider->setStyleSheet(LevelDisplay::restingStyle());
    pages->setCurrentIndex(3);
}

void SystemSetting::micTestFailed() {
    // Set first, so a level delivered from here on is ignored and the emptied meter stays empty.
    m_micFailed = true;
    AudioFunction::instance()->stopMicTest();
    showTestFailed(m_micTimer, ui->widget_MicVol, ui->horizontalSlider_mic, ui->stackedWidget_Mic);
}

void SystemSetting::speakerTestFailed() {
    m_speakerFailed = true;
    AudioFunction::instance()->stopSpeakerTest();
    // Changed before the page is shown, so the page appears with the device message.
    ui->toolButton_8->setText(kSpeakerDeviceFailed);
    showTestFailed(m_speakerTimer, ui->widget_speakerVol, ui->horizontalSlider_speaker, ui->stackedWidget_speaker);
}

void SystemSetting::slot_captureState(uint state) {
    // State 0 is no failure. An active timer together with page 1 means a test is running, so a
    // report that comes after an answer or a timeout leaves the page alone, and a second report of
    // the same failure does nothing.
    if (state != 0 && m_micTimer->isActive() && ui->stackedWidget_Mic->currentIndex() == 1) micTestFailed();
}

void SystemSetting::slot_speakerState(uint state) {
    if (state != 0 && m_speakerTimer->isActive() && ui->stackedWidget_speaker->currentIndex() == 1)
        speakerTestFailed();
}

// The time limit ends the recording but keeps page 1, so the user can still answer. The timer
// repeats until it is stopped, hence the explicit stop.
void SystemSetting::slot_MicTimerOut() {
    AudioFunction::instance()->stopMicTest();
    m_micTimer->stop();
}

void SystemSetting::slot_SpeakTimerOut() {
    AudioFunction::instance()->stopSpeakerTest();
    m_speakerTimer->stop();
}

// Starts or ends the camera preview. Ids 1 and 3 return to page 0; the others show page 1 until
// the camera reports its result, success leading to page 2 and failure to page 3.
void SystemSetting::slot_VideoOperate(int i) {
    if (ui->comboBox_video->currentText() == kNoCamera || i > 3) return;
    VideoFunction* video = VideoFunction::instance();
    if (i == 1 || i == 3) {
        video->stopPreview();
        ui->stackedWidget_video->setCurrentIndex(0);
        // The camera may still be opening, and its time limit must not run on after the user has
        // ended the test.
        m_videoTimer->stop();
        return;
    }
    m_videoTimer->start(kTestMs);
    ui->stackedWidget_video->setCurrentIndex(1);
    // Connected before the preview starts, so a result emitted during that call is not lost. The
    // unique connection keeps a second start from running the slot twice for one result.
    connect(video, &VideoFunction::signal_CameraLoadScuess, this, &SystemSetting::slot_CameraLoadScuess,
            Qt::UniqueConnection);
    video->startPreview(ui->widget_cameraShow, ui->comboBox_video->currentIndex());
}

void SystemSetting::slot_CameraLoadScuess(bool isScuess) {
    // One result per start: a later signal no longer changes the page, and the next start connects
    // again.
    disconnect(VideoFunction::instance(), &VideoFunction::signal_CameraLoadScuess, this,
               &SystemSetting::slot_CameraLoadScuess);
    ui->stackedWidget_video->setCurrentIndex(isScuess ? 2 : 3);
    // The time limit covers only the opening of the camera; a working preview runs until a button
    // or the dialog's close ends it.
    m_videoTimer->stop();
}

void SystemSetting::slot_VideTimerOut() {
    // A result that arrives after the limit is no longer listened to.
    disconnect(VideoFunction::instance(), &VideoFunction::signal_CameraLoadScuess, this,
               &SystemSetting::slot_CameraLoadScuess);
    m_videoTimer->stop();
}

// Shows one level on the slider and meter of the device it belongs to. Other device types, and a
// device whose last test failed, return before the local pointers are used.
void SystemSetting::slot_volumeLevel(int devieceType, int soundLevel) {
    QSlider* slider;
    SoundsTestShow* meter;
    int reference;
    // Levels still queued when a test failed do not light its meter again.
    if (devieceType == MediaDeviceMicrophone && !m_micFailed) {
        slider = ui->horizontalSlider_mic, meter = ui->widget_MicVol, reference = m_micReference;
    } else if (devieceType == MediaDeviceSpeaker && !m_speakerFailed) {
        slider = ui->horizontalSlider_speaker, meter = ui->widget_speakerVol, reference = m_speakerReference;
    } else {
        return;
    }
    slider->setStyleSheet(
        LevelDisplay::sliderStyle(soundLevel, AudioFunction::instance()->getSpeakerVolume()));
    // Painted at once rather than through a queued update, so each level becomes visible when it
    // arrives.
    slider->repaint();
    // With a reference of 80, a level of 40 lights 12 of the 25 squares.
    meter->setValue(LevelDisplay::squares(soundLevel, reference));
    meter->repaint();
}
