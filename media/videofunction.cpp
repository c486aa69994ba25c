/*
 * Opens one camera at a time and streams it for the class picture or the settings preview. Opening
 * and streaming are separate steps: openCamera fills m_capture, and runGraph then starts it with a
 * lambda that passes each frame to the grabber callback. Class camera and preview share m_capture,
 * so opening for one releases what the other had open. Views belong to the GUI thread; the capture
 * thread touches only their rings, under m_viewLock.
 */
#include "videofunction.h"

#include <QWidget>

#include <chrono>

#include "cameraview.h"
#include "codeframe.h"
#include "csamplegrabbercb.h"
#include "czegosdkinterface.h"
#include "frameringbuffer.h"
#include "livepicturestages.h"
#include "log.h"
#include "mediadevice.h"
#include "systeminformation.h"
#include "videoframedata.h"

namespace {
const int kCameraFrames = 2;  // converter mode of camera frames
}

VideoFunction* VideoFunction::instance() {
    // Never deleted: the camera may run until the process ends.
    static VideoFunction* function = new VideoFunction;
    return function;
}

VideoFunction::VideoFunction()
    : QObject(nullptr),
      m_grabberCB(std::make_unique<CSampleGrabberCB>(this)),
      m_converter(std::make_unique<codeFrame>(kCameraFrames)) {
    // The result is ignored: without a camera the object still works, since each later start opens
    // one again.
    openCamera(0);
}

VideoFunction::~VideoFunction() {
    // The capture stops before the converter is released and the views are deleted, because its
    // frames feed both.
    stopGraph();
    m_converter->release();
    setView(&m_classView, &m_classRing, nullptr);
    setView(&m_previewView, &m_previewRing, nullptr);
    releaseGraph();
}

// ---- the camera ---------------------------------------------------------------------------------------

bool VideoFunction::buildGraph() {
    // Nothing to assemble here: the platform layer opens and converts the camera; the grabber callback is
    // made once with the object.
    return m_grabberCB != nullptr;
}

void VideoFunction::stopCapture() {
    // Woken first, otherwise stop() could have to wait for a callback that is resting. m_capture
    // is not checked here; every caller does that.
    m_grabberCB->wake();
    m_capture->stop();
}

void VideoFunction::releaseGraph() {
    if (!m_capture) return;
    stopCapture();
    m_capture.reset();
    m_camera = kvos::CameraInfo();
}

void VideoFunction::stopGraph() {
    if (m_capture) stopCapture();
}

bool VideoFunction::openCamera(int index) {
    // The old camera is closed before the new one is looked up, so a failure further down leaves
    // none open.
    releaseGraph();
    if (!buildGraph()) return false;
    // A negative index counts as 0.
    const MediaDeviceInfo info = MediaDevice::instance()->cameraAt(uint(index < 0 ? 0 : index));
    if (info.index < 0 || info.camera.device.isEmpty()) {
        LogWrite(LOG_DEBUG, "camera: no camera to open");
        return false;
    }
    // Kept before the open is tried, so the index stays selected even if the camera cannot be
    // opened.
    m_cameraIndex = info.index;
    kvos::CameraSource* source = kvos::CameraSource::instance();
    std::unique_ptr<kvos::CameraCapture> capture = source ? source->open(info.camera) : nullptr;
    if (!capture) {
        LogWrite(LOG_ERROR, "camera: cannot open camera %d (%s)", info.index,
                 qUtf8Printable(info.camera.name));
        return false;
    }
    m_capture = std::move(capture);
    m_camera = info.camera;
    m_width = m_capture->width();
    m_height = m_capture->height();
    // The published size is the camera's, whatever was asked for before it opened.
    CZegoSDKInterface::Instance()->SetEncodeResolution(m_width, m_height);
    LogWrite(LOG_DEBUG, "camera: opened camera %d (%s) at %dx%d", info.index,
             qUtf8Printable(info.camera.name), m_width.load(), m_height.load());
    return true;
}

bool VideoFunction::runGraph() {
    if (!m_capture) return false;
    if (m_capture->isRunning()) return true;
    // Has to precede start(), since frames may reach the callback as soon as the capture runs.
    m_grabberCB->rearm();
    // Runs on the capture thread and uses this object, so the capture must be stopped before the
    // object goes away.
    return m_capture->start([this](kvos::CameraFrame& frame) {
        // A camera may deliver another size than it agreed on; the frame's own size counts.
        if (frame.width != m_width || frame.height != m_height) {
            LogWrite(LOG_NOTE, "camera: frames now %dx%d", frame.width, frame.height);
            m_width = frame.width;
            m_height = frame.height;
        }
        // Only frames with a time stamp count, and only for the class camera, so a preview alone
        // adds nothing. Microseconds become milliseconds: taken at 5000000 and now 5012500 gives
        // 12.5.
        if (frame.takenUs > 0 && m_classRunning) {
            const long long now = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count();
            LivePictureStages::Add(LivePictureStages::kCapture, (now - frame.takenUs) / 1000.0);
        }
        m_grabberCB->BufferCB(0.0, frame.data, frame.size);
    });
}

// Opens nothing; the next startClassCamera uses the index, unless the configured camera name is
// found and replaces it.
void VideoFunction::setCameraIndex(uint index) { m_cameraIndex = int(index); }

// ---- views --------------------------------------------------------------------------------------------

void VideoFunction::setView(QPointer<CameraView>* view, std::shared_ptr<FrameRingBuffer>* ring,
                            CameraView* replacement) {
    {
        // The ring is swapped before the old view is deleted, and the lock is dropped in between,
        // so deleting a widget never holds up the capture thread.
        std::lock_guard<std::mutex> lock(m_viewLock);
        *ring = replacement ? replacement->frameRing() : nullptr;
    }
    // The QPointer is already null if the view went away with its window, which avoids a second
    // delete.
    if (*view && view->data() != replacement) delete view->data();
    *view = replacement;
}

void VideoFunction::addFrameToViews(VideoFrameData* frame) {
    // Held during the pushes, so setView cannot swap a ring in the middle of one.
    std::lock_guard<std::mutex> lock(m_viewLock);
    if (m_previewRing) m_previewRing->push(*frame);
    if (m_classRing) m_classRing->push(*frame);
}

// ---- the teacher's class camera -----------------------------------------------------------------------

bool VideoFunction::startClassCamera(QWidget* view) {
    // A repeated start keeps the first view, ignores the new one and emits no signal.
    if (m_classRunning) return true;

    MediaDevice* devices = MediaDevice::instance();
    // Read afresh, so the position found below fits the current list.
    devices->getMediaDeviceList();
    const QString wanted = SystemInformation::Instance()->CameraDevice;
    if (!wanted.isEmpty()) {
        const int position = devices->cameraNameList().indexOf(wanted);
        // With cameras A and B, a wanted B gives 1; a wanted C is not found and leaves the index
        // as it was.
        if (position >= 0) m_cameraIndex = position;
    }
    if (!openCamera(m_cameraIndex)) {
        LogWrite(LOG_ERROR, "Launch camera load failure message ");
        emit signal_CameraLoadScuess(false);
        return false;
    }
    if (!view) {
        // Nothing to show it in: the camera is not run, and the caller learns so.
        LogWrite(LOG_ERROR, "Launch camera load failure message ");
        releaseGraph();
        emit signal_CameraLoadScuess(false);
        return false;
    }

    // Flag and view are set before the camera runs, so the first frame is already timed and has a
    // ring to go to.
    m_classRunning = true;
    setView(&m_classView, &m_classRing, new CameraView(view));
    if (!runGraph()) {
        // Not running: not marked so either, so the next start tries again.
        LogWrite(LOG_ERROR, "Launch camera load failure message ");
        m_classRunning = false;
        setView(&m_classView, &m_classRing, nullptr);
        releaseGraph();
        emit signal_CameraLoadScuess(false);
        return false;
    }
    LogWrite(LOG_DEBUG, "Launch camera load success message ");
    emit signal_CameraLoadScuess(true);
    return true;
}

void VideoFunction::stopClassCamera() {
    // Without a running class camera the capture is left alone, as a preview may be using it. The
    // camera stays open but stopped; the next start opens it anew.
    if (m_capture && m_classRunning) stopCapture();
    setView(&m_classView, &m_classRing, nullptr);
    m_classRunning = false;
}

// ---- the settings dialog's camera test ----------------------------------------------------------------

void VideoFunction::startPreview(QWidget* view, int cameraIndex) {
    if (!view) return;
    m_previewRunning = true;
    bool running = false;
    if (openCamera(cameraIndex)) {
        setView(&m_previewView, &m_previewRing, new CameraView(view));
        running = runGraph();
    }
    // Reached both when the camera did not open and when it opened but would not run; setView and
    // releaseGraph do nothing harmful if there is nothing to undo.
    if (!running) {
        m_previewRunning = false;
        setView(&m_previewView, &m_previewRing, nullptr);
        releaseGraph();
    }
    // Sent after the clean-up, so a directly connected slot sees the final state.
    emit signal_CameraLoadScuess(running);
}

void VideoFunction::stopPreview() {
    if (m_capture && m_previewRunning) stopCapture();
    setView(&m_previewView, &m_previewRing, nullptr);
    m_previewRunning = false;
}
