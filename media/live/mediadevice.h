#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

#include "camerasource.h"
#include "mediadeviceinfo.h"

// The cameras, microphones and speakers the user can choose, and the system's default microphone and
// speaker. Microphones and speakers are only those the live SDK lists too, in the SDK's order, so every
// listed name turns into an SDK device id. Each kind signals when its enumeration changed. GUI thread only.
class MediaDevice : public QObject {
    Q_OBJECT
public:
    // The system's default endpoint of one direction.
    struct DefaultEndpoint {
        QString id;
        QString friendlyName;
    };

    static MediaDevice* instance();
    // Enumerates everything at once. The process uses instance(); tests make their own.
    MediaDevice();

    QStringList cameraNameList() const { return m_cameraNames; }
    QStringList micNameList() const { return m_micNames; }
    QStringList speakerNameList() const { return m_speakerNames; }

    bool defaultMicName(QString& name) const;
    bool defaultSpeakerName(QString& name) const;

    MediaDeviceInfo micAt(uint position) const;
    MediaDeviceInfo speakerAt(uint position) const;
    MediaDeviceInfo cameraAt(uint position) const;

public slots:
    // Enumerates again: default endpoints, cameras, speakers, microphones.
    void getMediaDeviceList();

signals:
    void signal_mediaDeviceChange(uint deviceType, QStringList deviceList);

private:
    // Keys of the default endpoints and of the last raw enumerations.
    enum { kRender = 0, kCapture = 1 };
    enum { kRawSpeakers = 0, kRawMicrophones = 1, kRawCameras = 2 };

    bool refreshDefaultEndpoints();
    void enumerateCameras();
    void refreshCameras();
    void refreshMicrophones();
    void refreshSpeakers();
    // One kind of sound device; sdkType 0 input, 1 output.
    void refreshSound(int rawKey, int sdkType, uint deviceType, QStringList* names, QStringList* ids);
    void onSoundDevice(const QString& description, const QString& id);
    // False when the raw enumeration of the kind is unchanged; else remembers it.
    bool rawChanged(int rawKey, const QStringList& names);
    MediaDeviceInfo soundAt(uint position, int sdkType, const QStringList& names,
                            const QStringList& ids) const;

    QStringList m_cameraNames;
    QStringList m_speakerNames;
    QStringList m_micNames;
    QStringList m_speakerIds;
    QStringList m_micIds;
    QList<kvos::CameraInfo> m_cameras;
    QMap<int, DefaultEndpoint> m_defaultEndpoints;
    QMap<int, QStringList> m_rawLists;

    // Results of one enumeration.
    QStringList m_scratchNames;
    QStringList m_scratchIds;
    QList<kvos::CameraInfo> m_scratchCameras;
};
