/*
 * Copies the user's settings between public fields and an ini file. Instance loads them once
 * before handing out the object; after that, changes live in the fields until Save writes them,
 * and another Load overwrites what was not saved. Load and Save each open their own QSettings, so
 * nothing is held open between calls.
 */
#include "systeminformation.h"

#include <QSettings>

namespace {
const char* const kFile = "systemSetting.ini";
const char* const kGroup = "systemSetting";
}  // namespace

SystemInformation::SystemInformation(QObject* parent) : QObject(parent) {}

SystemInformation* SystemInformation::Instance() {
    // The lambda runs Load before the pointer is stored, so the first caller does not meet the
    // header's initial values.
    static SystemInformation* instance = [] {
        auto* info = new SystemInformation;
        info->Load();
        return info;
    }();
    return instance;
}

void SystemInformation::Load() {
    QSettings ini(kFile, QSettings::IniFormat);
    // The codec has to be set before the first read, or text outside ASCII would be decoded
    // wrongly.
    ini.setIniCodec("UTF-8");
    ini.beginGroup(kGroup);
    RemerberPassword = ini.value("RemerberPassword").toBool();
    SelfStart = ini.value("SelfStart").toBool();
    SelfLogin = ini.value("SelfLogin").toBool();
    OnPop = ini.value("OnPop").toBool();
    Hide = ini.value("Hide").toBool();
    IsExit = ini.value("IsExit").toBool();
    MicDevice = ini.value("MicDevice").toString();
    MicVolume = ini.value("MicVolume").toInt();
    SpeakerDevice = ini.value("SpeakerDevice").toString();
    CameraDevice = ini.value("CameraDevice").toString();
    SpeakerVolume = ini.value("SpeakerVolume").toInt();
    sendMessageShortCut = ini.value("sendMessageShortCut").toBool();
    NotifySwitch = ini.value("NotifySwitch").toBool();
    Port = ini.value("Port").toInt();
    Addr = ini.value("Addr").toString();
    SpeackMute = ini.value("SpeackMute").toBool();
    MicMute = ini.value("MicMute").toBool();
    WaterMarkSwitch = ini.value("WaterMarkSwitch").toBool();

    // Switches that default to on when the key is missing or empty.
    if (ini.value("RemerberPassword").toString().isEmpty()) RemerberPassword = true;
    // The text is tested, not the bool: a stored false is not empty and stays off, while a missing
    // key turns the switch on.
    if (ini.value("SelfStart").toString().isEmpty()) SelfStart = true;
    if (ini.value("WaterMarkSwitch").toString().isEmpty()) WaterMarkSwitch = true;
    // 0 counts as not set, so a missing, non-numeric or zero volume gives 50.
    if (ini.value("SpeakerVolume").toInt() == 0) SpeakerVolume = 50;
    if (ini.value("MicVolume").toInt() == 0) MicVolume = 50;
    ini.endGroup();
}

void SystemInformation::Save() {
    QSettings ini(kFile, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.beginGroup(kGroup);
    // Port and Addr are only ever edited by hand and are left as they stand.
    ini.setValue("RemerberPassword", RemerberPassword);
    // Defaults filled in by Load are written too: a SelfStart that was missing is stored as true
    // from then on.
    ini.setValue("SelfStart", SelfStart);
    ini.setValue("SelfLogin", SelfLogin);
    ini.setValue("OnPop", OnPop);
    ini.setValue("Hide", Hide);
    ini.setValue("IsExit", IsExit);
    ini.setValue("MicDevice", MicDevice);
    ini.setValue("MicVolume", MicVolume);
    ini.setValue("SpeakerDevice", SpeakerDevice);
    ini.setValue("SpeakerVolume", SpeakerVolume);
    ini.setValue("CameraDevice", CameraDevice);
    ini.setValue("sendMessageShortCut", sendMessageShortCut);
    ini.setValue("NotifySwitch", NotifySwitch);
    ini.setValue("SpeackMute", SpeackMute);
    ini.setValue("MicMute", MicMute);
    ini.setValue("WaterMarkSwitch", WaterMarkSwitch);
    ini.endGroup();
    ini.sync();
}
