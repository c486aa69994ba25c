/*
 * Feeds the SDK with externally captured pictures, either from the camera through VideoFunction or
 * from a picked screen source through m_screen. startCamera opens and runs the camera directly,
 * while startShare only opens a picker. Results reach the classroom as signals that the
 * constructor forwards unchanged. Both stops clear the external capture flag, halt their own
 * source, then end publishing and leave the channel.
 */
#include "teachermedia.h"

#include "czegosdkinterface.h"
#include "getscreendata.h"
#include "log.h"
#include "videofunction.h"

namespace {
const int kCameraWidth = 640;
const int kCameraHeight = 480;
}  // namespace

TeacherMedia* TeacherMedia::instance() {
    static TeacherMedia* teacher = new TeacherMedia;
    return teacher;
}

TeacherMedia::TeacherMedia() : m_screen(std::make_unique<getScreenData>(nullptr)) {
    // The end of a share can come from the controller thread; the signal-to-signal connection is queued
    // then, so the classroom always hears it on the GUI thread.
    connect(m_screen.get(), &getScreenData::signal_shareScreenCancal, this,
            &TeacherMedia::signal_shareScreenCancal);
    connect(m_screen.get(), &getScreenData::signal_shareScreenStart, this,
            &TeacherMedia::signal_shareScreenStart);
    connect(m_screen.get(), &getScreenData::signal_shareScreenEnd, this,
            &TeacherMedia::signal_shareScreenEnd);
    // The first instance() call also makes the camera object, which tries to open camera 0. The
    // settings dialog's preview emits this signal too, so its result is passed on as well.
    connect(VideoFunction::instance(), &VideoFunction::signal_CameraLoadScuess, this,
            &TeacherMedia::signal_CameraLoadScuess);
}

// Defined here because deleting m_screen needs the complete getScreenData, which the header only
// declares.
TeacherMedia::~TeacherMedia() = default;

bool TeacherMedia::startCamera(QWidget* view) {
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    sdk->SetExternalCaptureActive(true);
    sdk->EnableCamera(true);
    // Replaced by the camera's own size once it has opened.
    sdk->SetEncodeResolution(kCameraWidth, kCameraHeight);
    sdk->SetPublishRole(1);
    // Comes after the default size, because a successful open sets the encode size from the
    // camera.
    const bool started = VideoFunction::instance()->startClassCamera(view);
    LogWrite(LOG_DEBUG, "teacher media: camera %s", started ? "started" : "failed");
    return started;
}

bool TeacherMedia::stopCamera() {
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    sdk->SetExternalCaptureActive(false);
    VideoFunction::instance()->stopClassCamera();
    sdk->StopPublish(0);
    sdk->LogoutChannel();
    return true;
}

bool TeacherMedia::startShare(int mode, QWidget* view) {
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    sdk->EnableCamera(true);
    sdk->SetExternalCaptureActive(true);
    switch (mode) {
        case ShareModeArea:
            m_screen->openAreaPicker();
            break;
        case ShareModeWindowContent:
        case ShareModeWindowRegion:
            m_screen->openWindowPicker(mode, nullptr);
            break;
        case ShareModeWindowSized:
            // Only this mode hands the view on; the other window modes pass null.
            m_screen->openWindowPicker(mode, view);
            break;
        default:
            LogWrite(LOG_DEBUG, "teacher media: share mode %d opens nothing", mode);
            break;
    }
    // True does not mean that something is being shared: the pick is still to come, and a mode
    // that opens nothing gives true as well.
    return true;
}

bool TeacherMedia::stopShare() {
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    // Cleared first: the capture workers test this flag at the top of each pass and idle while it
    // is false.
    sdk->SetExternalCaptureActive(false);
    m_screen->closePickers();
    m_screen->stopCapture();
    sdk->StopPublish(0);
    sdk->LogoutChannel();
    return true;
}

bool TeacherMedia::release() {
    // Both stops run whichever source was in use; stopClassCamera leaves the capture alone unless
    // the class camera is running.
    stopShare();
    stopCamera();
    return true;
}

void TeacherMedia::setClassId(int classId) { m_classId = classId; }
