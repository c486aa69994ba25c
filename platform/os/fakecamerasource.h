#pragma once

#include <QStringList>

#include <mutex>

#include "camerasource.h"

namespace kvos {

// CameraSource for tests: the cameras it is given (any number; a real source stops at kMaxCameras, this one
// does not, so a caller's own limit can be tested), each opening as a pattern camera unless marked broken.
class FakeCameraSource : public CameraSource {
public:
    void setCameras(const QList<CameraInfo>& cameras);
    // Devices whose open fails.
    void setBroken(const QStringList& devices);
    QStringList opened() const;

    QList<CameraInfo> cameras() override;
    std::unique_ptr<CameraCapture> open(const CameraInfo& camera) override;

private:
    mutable std::mutex m_lock;
    QList<CameraInfo> m_cameras;
    QStringList m_broken;
    QStringList m_opened;
};

}  // namespace kvos
