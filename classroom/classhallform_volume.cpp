// The classroom's volume popups: the microphone's and the speaker's mute switch and volume, kept in the
// settings object (saved with the settings later), applied to the local engine and to the live SDK.
#include "audiofunction.h"
#include "audiooutput.h"
#include "classhallform.h"
#include "czegosdkinterface.h"
#include "mysoundscontrl.h"
#include "systeminformation.h"

namespace {
// Builds one sheet for both switches: unchecked means sound on and shows the glyph's pictures,
// checked means muted and shows the mute picture. With "microphone" and "guanbi" the states load
// microphone_default.png and guanbi_default.png, but hovering over the checked switch loads
// microphone_disable.png, so that file goes with the glyph's name. The three-string arg() fills
// every %1, %2 and %3 in one pass.
QString PopupStyle(const QString& glyph, const QString& mute) {
    const QString dir = ":/ClassRoom/Resources/ClassRoom/";
    return QString("QCheckBox{background:transparent;}"
                   "QCheckBox::indicator{width:50px;height:45px;}"
                   "QCheckBox::indicator:unchecked{image:url(%1%2_default.png);}"
                   "QCheckBox::indicator:unchecked:hover{image:url(%1%2_default_hover.png);background:#8f8f8f;}"
                   "QCheckBox::indicator:unchecked:pressed{image:url(%1%2_pressed.png);}"
                   "QCheckBox::indicator:checked{image:url(%1%3_default.png);}"
                   "QCheckBox::indicator:checked:hover{image:url(%1%2_disable.png);background:#8f8f8f;}")
        .arg(dir, glyph, mute);
}
}  // namespace

// Builds the popups and pushes the stored state outward in one go: popup, local engine and SDK
// start from the same settings. The signals are connected last, so this setup does not come back
// through the slots as if the user had moved something.
void ClassHallForm::createVolumePopups() {
    m_speakerPopup = new mySoundsContrl(1, this);
    m_micPopup = new mySoundsContrl(0, this);
    m_speakerPopup->setFixedHeight(40);
    m_micPopup->setFixedHeight(40);
    anchorVolumePopups();
    m_speakerPopup->show();
    m_micPopup->show();
    m_micPopup->setToolTip(QString::fromUtf8("麦克风音量"));
    m_speakerPopup->setToolTip(QString::fromUtf8("扬声器音量"));

    SystemInformation* settings = SystemInformation::Instance();
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    // The slider gets the stored level even when muted, while the engines get 0. With MicVolume 70
    // and MicMute set, the popup shows 70 on a disabled slider, both engines receive 0 and the
    // SDK's microphone is switched off.
    m_micPopup->setValue(settings->MicVolume);
    const int micVolume = settings->MicMute ? 0 : settings->MicVolume;
    AudioFunction::instance()->setMicVolume(micVolume);
    sdk->SetMicVolume(micVolume);
    sdk->EnableMic(!settings->MicMute);
    m_micPopup->setChecked(settings->MicMute);
    m_micPopup->setSliderEnabled(!settings->MicMute);

    m_speakerPopup->setValue(settings->SpeakerVolume);
    // Muting the speaker is only a volume of 0; there is no on/off call beside it as there is for
    // the microphone.
    const int speakerVolume = settings->SpeackMute ? 0 : settings->SpeakerVolume;
    AudioOutput::instance()->setVolume(speakerVolume);
    sdk->SetPlayVolume(speakerVolume);
    m_speakerPopup->setChecked(settings->SpeackMute);
    m_speakerPopup->setSliderEnabled(!settings->SpeackMute);

    m_micPopup->setStyleSheet(PopupStyle("microphone", "guanbi"));
    m_speakerPopup->setStyleSheet(PopupStyle("speaker", "mute"));

    // After the values above, so they raise no signal.
    connect(m_speakerPopup, &mySoundsContrl::signal_position, this, &ClassHallForm::slot_changePositionSpeaker);
    connect(m_micPopup, &mySoundsContrl::signal_position, this, &ClassHallForm::slot_changePositionMic);
    connect(m_speakerPopup, &mySoundsContrl::signal_checked, this, &ClassHallForm::slot_setSpeakerChecked);
    connect(m_micPopup, &mySoundsContrl::signal_checked, this, &ClassHallForm::slot_setMicChecked);
    connect(m_speakerPopup, &mySoundsContrl::signal_VolValueChanged, this,
            &ClassHallForm::slot_changeSpeakerVolValue);
    connect(m_micPopup, &mySoundsContrl::signal_VolValueChanged, this, &ClassHallForm::slot_changeMicVolValue);
}

void ClassHallForm::slot_changePositionMic() { anchorVolumePopups(); }

void ClassHallForm::slot_changePositionSpeaker() { anchorVolumePopups(); }

// Remembers the level first, muted or not. A change that arrives while muted goes no further than
// the settings, and slot_setMicChecked(false) applies it later.
void ClassHallForm::slot_changeMicVolValue(int nVolValue) {
    SystemInformation* settings = SystemInformation::Instance();
    settings->MicVolume = nVolValue;
    if (settings->MicMute) return;
    AudioFunction::instance()->setMicVolume(nVolValue);
    CZegoSDKInterface::Instance()->SetMicVolume(nVolValue);
}

void ClassHallForm::slot_changeSpeakerVolValue(int nVolValue) {
    SystemInformation* settings = SystemInformation::Instance();
    settings->SpeakerVolume = nVolValue;
    // Passing the level on here would make a muted speaker audible again; the stored value waits
    // for slot_setSpeakerChecked(false).
    if (settings->SpeackMute) return;
    AudioOutput::instance()->setVolume(nVolValue);
    CZegoSDKInterface::Instance()->SetPlayVolume(nVolValue);
}

// Moves settings, local engine, SDK and popup together between muted and live. The level survives
// the round trip: at 70, muting sends 0 to both engines but keeps 70 in MicVolume, and unmuting
// sends 70 again.
void ClassHallForm::slot_setMicChecked(bool status) {
    SystemInformation* settings = SystemInformation::Instance();
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    if (status) {
        // The level is taken from the popup, not from the engines, so the 0 sent next does not
        // replace the level to return to.
        settings->MicVolume = m_micPopup->value();
        AudioFunction::instance()->setMicVolume(0);
        sdk->SetMicVolume(0);
        sdk->EnableMic(false);
        settings->MicMute = true;
    } else {
        AudioFunction::instance()->setMicVolume(settings->MicVolume);
        // MicMute is still set here, so if setValue() raises a volume signal,
        // slot_changeMicVolValue only stores the same number and returns.
        m_micPopup->setValue(settings->MicVolume);
        sdk->SetMicVolume(settings->MicVolume);
        sdk->EnableMic(true);
        settings->MicMute = false;
    }
    // Sets the switch as well as the slider, so the popup matches the state even if the slot was
    // not called by a click on it.
    m_micPopup->setSliderEnabled(!status);
    m_micPopup->setChecked(status);
}

void ClassHallForm::slot_setSpeakerChecked(bool status) {
    SystemInformation* settings = SystemInformation::Instance();
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    if (status) {
        settings->SpeakerVolume = m_speakerPopup->value();
        AudioOutput::instance()->setVolume(0);
        sdk->SetPlayVolume(0);
        settings->SpeackMute = true;
    } else {
        // The flag is cleared before the level is restored, so a volume signal from setValue()
        // below would pass the mute test and just apply the same level once more.
        settings->SpeackMute = false;
        AudioOutput::instance()->setVolume(settings->SpeakerVolume);
        sdk->SetPlayVolume(settings->SpeakerVolume);
        m_speakerPopup->setValue(settings->SpeakerVolume);
    }
    m_speakerPopup->setSliderEnabled(!status);
    m_speakerPopup->setChecked(status);
}
