#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>

#include "camerasource.h"

namespace kvos {

// The cameras of this machine: V4L2 capture devices, plus the pattern camera when it is selected (for tests
// and machines without a camera: the environment variable KV_PATTERN_CAMERA=1 or setPatternCamera(true)).
// The pattern camera then comes first, so a client that opens camera 0 uses it.
class SystemCameraSource : public CameraSource {
public:
    static const char kPatternName[];
    static const char kPatternDevice[];

    // What a V4L2 node says of itself (VIDIOC_QUERYCAP).
    struct NodeCapabilities {
        QByteArray card;  // the raw, fixed-size card field (not always terminated)
        uint32_t capabilities = 0;
        uint32_t deviceCaps = 0;
    };
    using Probe = std::function<bool(const QString& path, NodeCapabilities* caps)>;

    static void setPatternCamera(bool selected);
    static bool patternCameraSelected();

    QList<CameraInfo> cameras() override;
    std::unique_ptr<CameraCapture> open(const CameraInfo& camera) override;

    // The camera list from the entries of the device directory: "videoN" nodes in number order that capture
    // video by streaming, named by their card, at most kMaxCameras in all.
    static QList<CameraInfo> listCameras(const QStringList& entries, const QString& deviceDir,
                                         const Probe& probe, bool withPattern);
    static bool probeNode(const QString& path, NodeCapabilities* caps);
};

}  // namespace kvos
