/*
 * Keeps a device's latest system volume and mute, and signals microphone changes as a percentage.
 */
#include "systemvolumenotification.h"

#include <cmath>

#include "mediadeviceinfo.h"

SystemVolumeNotification::SystemVolumeNotification(int deviceType, QObject* parent)
    : QObject(parent), m_deviceType(deviceType) {}

void SystemVolumeNotification::reset(float level, bool muted) {
    m_level = level;
    m_muted = muted;
}

void SystemVolumeNotification::OnNotify(float level, bool muted) {
    // Stored before the signal, so a directly connected slot already reads the new state.
    reset(level, muted);
    if (m_deviceType == MediaDeviceMicrophone)
        emit signal_volumeChanged(m_deviceType, int(std::lround(level * 100)), muted);
}
