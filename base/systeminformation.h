#pragma once

#include <QObject>
#include <QString>

// The user's settings, mirrored from group "systemSetting" of systemSetting.ini in the working directory.
// Fields are read and changed in place on the GUI thread; Save writes them back.
class SystemInformation : public QObject {
    Q_OBJECT
public:
    static SystemInformation* Instance();

    void Load();
    void Save();

    bool RemerberPassword = false;
    bool SelfStart = false;
    bool SelfLogin = false;
    bool OnPop = false;
    bool Hide = false;
    bool IsExit = false;
    QString MicDevice;
    int MicVolume = 0;
    QString SpeakerDevice;
    int SpeakerVolume = 0;
    QString CameraDevice;
    bool sendMessageShortCut = false;
    QString Addr;
    int Port = 0;
    bool NotifySwitch = false;
    bool SpeackMute = false;
    bool MicMute = false;
    bool WaterMarkSwitch = false;

private:
    explicit SystemInformation(QObject* parent = nullptr);
};
