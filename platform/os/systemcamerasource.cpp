/*
 * Finds the cameras of this machine and opens one of them. cameras() reads /dev and hands the
 * entry names to listCameras(), which asks a probe about the video nodes and keeps those that can
 * stream video; open() then takes one of the resulting entries. A process-wide switch or an
 * environment variable adds the synthetic pattern camera, which open() recognises by its device
 * string alone.
 */
#include "systemcamerasource.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "syntheticcamera.h"
#include "v4l2cameracapture.h"

namespace kvos {

const char SystemCameraSource::kPatternName[] = "Kelvora Pattern Camera";
const char SystemCameraSource::kPatternDevice[] = "pattern:";

namespace {
std::atomic<bool> g_pattern{false};

// The name ends at the first zero byte, or fills the whole field when there is none; a blank name
// gives the fallback, such as "video0".
QString CardName(const QByteArray& card, const QString& fallback) {
    const int end = card.indexOf('\0');
    const QString name = QString::fromUtf8(end < 0 ? card : card.left(end)).trimmed();
    return name.isEmpty() ? fallback : name;
}
}  // namespace

void SystemCameraSource::setPatternCamera(bool selected) { g_pattern.store(selected); }

// Either source is enough: setPatternCamera(false) does not turn off a camera that
// KV_PATTERN_CAMERA asks for. Unset, empty and "0" mean no, other values mean yes.
bool SystemCameraSource::patternCameraSelected() {
    if (g_pattern.load()) return true;
    const char* env = getenv("KV_PATTERN_CAMERA");
    return env && *env && strcmp(env, "0") != 0;
}

bool SystemCameraSource::probeNode(const QString& path, NodeCapabilities* caps) {
    // Non-blocking: a node busy in another program must not hang the enumeration.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability cap;
    memset(&cap, 0, sizeof cap);
    int rc;
    do rc = ioctl(fd, VIDIOC_QUERYCAP, &cap);
    while (rc < 0 && errno == EINTR);
    ::close(fd);
    if (rc < 0) return false;
    // Copied with its full length, since the field need not end in a zero byte.
    caps->card = QByteArray(reinterpret_cast<const char*>(cap.card), sizeof cap.card);
    caps->capabilities = cap.capabilities;
    caps->deviceCaps = cap.device_caps;
    return true;
}

QList<CameraInfo> SystemCameraSource::listCameras(const QStringList& entries, const QString& deviceDir,
                                                  const Probe& probe, bool withPattern) {
    QList<CameraInfo> list;
    if (withPattern) list.append({QString::fromUtf8(kPatternName), QString::fromLatin1(kPatternDevice)});

    // At most six digits, so toInt() cannot overflow.
    static const QRegularExpression node("^video(\\d{1,6})$");
    QList<QPair<int, QString>> nodes;
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = node.match(entry);
        if (match.hasMatch()) nodes.append({match.captured(1).toInt(), entry});
    }
    // By number, then by name: video2 comes before video10, which a plain text sort would reverse.
    std::sort(nodes.begin(), nodes.end());
    for (const auto& n : nodes) {
        // The pattern camera counts towards the limit too.
        if (list.size() >= kMaxCameras) break;
        const QString path = deviceDir + "/" + n.second;
        NodeCapabilities caps;
        if (!probe || !probe(path, &caps)) continue;
        // A UVC camera also has a metadata node: its own capabilities (device caps) say it captures no video.
        const uint32_t own = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.deviceCaps : caps.capabilities;
        if (!(own & V4L2_CAP_VIDEO_CAPTURE) || !(own & V4L2_CAP_STREAMING)) continue;
        list.append({CardName(caps.card, n.second), path});
    }
    return list;
}

QList<CameraInfo> SystemCameraSource::cameras() {
    const QString dir = QStringLiteral("/dev");
    // Device nodes are not regular files: without QDir::System they would be left out.
    const QStringList entries = QDir(dir).entryList(QStringList() << "video*", QDir::System | QDir::Files);
    const QList<CameraInfo> list =
        listCameras(entries, dir, &SystemCameraSource::probeNode, patternCameraSelected());
    LogWrite(LOG_DEBUG, "camera enumeration: %d camera(s)", list.size());
    return list;
}

std::unique_ptr<CameraCapture> SystemCameraSource::open(const CameraInfo& camera) {
    if (camera.device == QLatin1String(kPatternDevice)) {
        // KV_PATTERN_CAMERA=stamp: the pattern carries its capture time, for measuring latency.
        const char* env = getenv("KV_PATTERN_CAMERA");
        const bool stamped = env && strcmp(env, "stamp") == 0;
        return std::make_unique<SyntheticCamera>(SyntheticCamera::kPreferredWidth,
                                                 SyntheticCamera::kPreferredHeight, stamped);
    }
    auto capture = std::make_unique<V4l2CameraCapture>(camera.device);
    // The caller gets null for a camera that cannot be set up.
    if (!capture->open()) return nullptr;
    return capture;
}

}  // namespace kvos
