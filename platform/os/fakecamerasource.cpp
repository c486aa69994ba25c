/*
 * Hands out a settable camera list and opens synthetic cameras, under one mutex.
 */
#include "fakecamerasource.h"

#include "syntheticcamera.h"

namespace kvos {

void FakeCameraSource::setCameras(const QList<CameraInfo>& cameras) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_cameras = cameras;
}

void FakeCameraSource::setBroken(const QStringList& devices) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_broken = devices;
}

QStringList FakeCameraSource::opened() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_opened;
}

QList<CameraInfo> FakeCameraSource::cameras() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cameras;
}

std::unique_ptr<CameraCapture> FakeCameraSource::open(const CameraInfo& camera) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Noted before the broken check, so opened() lists failed attempts too, and a device tried
    // twice appears twice. The camera need not be in the list that cameras() returns.
    m_opened.append(camera.device);
    if (m_broken.contains(camera.device)) return nullptr;
    return std::make_unique<SyntheticCamera>();
}

}  // namespace kvos
