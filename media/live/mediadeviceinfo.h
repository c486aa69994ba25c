#pragma once

#include <QString>

#include "camerasource.h"

// Kinds of media device, as the settings and the device-change signal name them.
enum MediaDeviceType { MediaDeviceCamera = 2, MediaDeviceMicrophone = 3, MediaDeviceSpeaker = 4 };

// The answer of a lookup by list position in the device catalogue.
struct MediaDeviceInfo {
    int index = -1;           // -1: nothing found
    kvos::CameraInfo camera;  // cameras only; an empty device when there is none
    QString deviceId;         // microphones and speakers: the system's id (ALSA PCM name) that opens it
    QString sdkDeviceId;      // microphones and speakers: the live SDK's id of the device
    QString displayName;      // microphones and speakers
};
