#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "cameracapture.h"

namespace kvos {

// A camera as the catalogue lists it: the name shown to the user and what opens it.
struct CameraInfo {
    QString name;
    QString device;  // a V4L2 node ("/dev/video0") or a built-in source
    bool operator==(const CameraInfo& other) const { return name == other.name && device == other.device; }
};

// Lists the cameras and opens them.
class CameraSource {
public:
    static constexpr int kMaxCameras = 10;

    virtual ~CameraSource() = default;

    // The cameras in a stable order, at most kMaxCameras.
    virtual QList<CameraInfo> cameras() = 0;
    // Opens a camera and agrees on its format; null when it cannot be opened (logged).
    virtual std::unique_ptr<CameraCapture> open(const CameraInfo& camera) = 0;

    // The process-wide source: the system's (V4L2 and the pattern camera) unless a test installed another.
    static CameraSource* instance();
    // Installs a source (not owned; it must outlive its use). Null restores the system's.
    static void setInstance(CameraSource* source);
};

}  // namespace kvos
