#pragma once

#include <QObject>

#include <atomic>

// Listens to the operating-system volume of one device (3 microphone, 4 speaker). OnNotify runs on the
// mixer's watch thread; only the microphone's changes are passed on (its slider follows them): the
// speaker's system volume is not the tests' playback volume, and is only stored.
class SystemVolumeNotification : public QObject {
    Q_OBJECT
public:
    SystemVolumeNotification(int deviceType, QObject* parent = nullptr);

    void OnNotify(float level, bool muted);
    // Sets the state without telling anyone (a freshly opened control).
    void reset(float level, bool muted);
    float level() const { return m_level; }
    bool isMuted() const { return m_muted; }

signals:
    void signal_volumeChanged(int deviceType, int volume, bool mute);

private:
    std::atomic<float> m_level{0};
    std::atomic<bool> m_muted{false};
    int m_deviceType;
};
