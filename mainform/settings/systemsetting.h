#pragma once

#include <QString>

#include "basedialog.h"

class QButtonGroup;
class QComboBox;
class QSlider;
class QStackedWidget;
class QTimer;
class SoundsTestShow;

namespace Ui {
class SystemSetting;
}

// The settings dialog: start-up, main-panel and audio/video settings with the device tests. Changes stay
// in the controls until the close button, which writes them (the two notice switches are written at once).
class SystemSetting : public BaseDialog {
    Q_OBJECT
public:
    explicit SystemSetting(QWidget* parent = nullptr);
    ~SystemSetting() override;

    // The program the autostart entry starts; the running executable unless set.
    void setProgramPath(const QString& path) { m_programPath = path; }

signals:
    void signal_mainTop(bool status);

private slots:
    void slot_WidgetLoginShow();
    void slot_WidgetMainShow();
    void slot_widgetSoundShow();
    void slot_setValue(int value);
    void slot_setRang(int min, int max);
    void slot_setVerValue(int value);
    void slot_close();
    void slot_setNotifySwitch();
    void slot_setWaterMarkSwitch();

    // Audio/video section (systemsetting_devices.cpp).
    void slot_volumeLevel(int devieceType, int soundLevel);
    void slot_micVolumeChanged(int volume);
    void slot_speakerVolumeChanged(int volume);
    // The microphone's system volume changed elsewhere (the desktop's mixer): its slider follows.
    void slot_systemVolumeChanged(int deviceType, int volume, bool mute);
    void slot_CameraLoadScuess(bool isScuess);
    void slot_MicChanged(int index);
    void slot_SpeakChanged(int index);
    void slot_VideoChanged(int index);
    void slot_updataAudioDeviceList(uint deviceType, QStringList deviceList);
    void slot_MicOperate(int i);
    void slot_SpeakerOperate(int i);
    void slot_VideoOperate(int i);
    void slot_MicTimerOut();
    void slot_SpeakTimerOut();
    void slot_VideTimerOut();
    // The microphone under test could not start (state 1) or went away (2): the test ends on its failure
    // page. The same for the speaker.
    void slot_captureState(uint state);
    void slot_speakerState(uint state);

private:
    void initDeviceSection();
    void connectDeviceSection();
    // Lists one kind of sound device; `sdkType` 0 input, 1 output.
    void fillSoundList(QComboBox* box, const QStringList& names, const QString& stored, int defaultIndex,
                       int sdkType);
    static void handToSdk(int sdkType, const QString& name);
    // The list's current name, empty for its no-device entry.
    static QString chosenName(const QComboBox* box);
    static bool isNoDeviceEntry(const QString& text);
    // A device under test that cannot open or is lost: the test stops, its meter empties and its failure
    // page says so.
    void micTestFailed();
    void speakerTestFailed();
    void showTestFailed(QTimer* timer, SoundsTestShow* meter, QSlider* slider, QStackedWidget* pages);

    Ui::SystemSetting* ui;
    QButtonGroup* m_micButtons;
    QButtonGroup* m_speakerButtons;
    QButtonGroup* m_videoButtons;
    QTimer* m_micTimer;
    QTimer* m_speakerTimer;
    QTimer* m_videoTimer;
    int m_micReference = 0;
    int m_speakerReference = 0;
    QString m_speakerNoAnswerText;  // the speaker failure page's own text
    bool m_micFailed = false;       // the last microphone test could not run
    bool m_speakerFailed = false;
    QString m_programPath;
};
