#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>

#include "camerasource.h"

class CameraView;
class CSampleGrabberCB;
class FrameRingBuffer;
class QWidget;
class codeFrame;

// The client's one camera: opened through platform/os, its frames shown in up to two local views (the
// settings dialog's camera test and the teacher's own picture) and, while the teacher's class camera runs,
// converted and published through the live SDK at 15 frames a second.
class VideoFunction : public QObject {
    Q_OBJECT
public:
    static VideoFunction* instance();
    // Opens camera 0. The process uses instance(); tests make their own.
    VideoFunction();
    ~VideoFunction() override;

    // The teacher's class camera inside `view`; true once it runs (or already ran).
    bool startClassCamera(QWidget* view);
    void stopClassCamera();
    // The settings dialog's camera test; the result comes as signal_CameraLoadScuess.
    void startPreview(QWidget* view, int cameraIndex);
    void stopPreview();
    void setCameraIndex(uint index);

    bool openCamera(int index);
    bool buildGraph();
    void releaseGraph();

    int cameraIndex() const { return m_cameraIndex; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isClassCameraRunning() const { return m_classRunning; }
    bool isPreviewRunning() const { return m_previewRunning; }

signals:
    void signal_CameraLoadScuess(bool isScuess);

private:
    friend class CSampleGrabberCB;

    // Starts the opened camera streaming into the grabber callback.
    bool runGraph();
    void stopGraph();
    // Stops the capture without waiting out the grabber's rest.
    void stopCapture();
    // Replaces the class or preview view (null: deletes it).
    void setView(QPointer<CameraView>* view, std::shared_ptr<FrameRingBuffer>* ring, CameraView* replacement);
    // Capture thread: the frame to the views that exist.
    void addFrameToViews(struct VideoFrameData* frame);

    std::unique_ptr<kvos::CameraCapture> m_capture;
    kvos::CameraInfo m_camera;
    std::unique_ptr<CSampleGrabberCB> m_grabberCB;
    // The size frames arrive in (set at open, followed when a frame says otherwise).
    std::atomic<int> m_width{0};
    std::atomic<int> m_height{0};
    int m_framesPerSecond = 15;
    std::unique_ptr<codeFrame> m_converter;

    // The views are made and deleted on the GUI thread and fed on the capture thread.
    QPointer<CameraView> m_classView;
    QPointer<CameraView> m_previewView;
    // What the capture thread feeds: the views' rings, which outlive a view deleted with its window.
    std::mutex m_viewLock;
    std::shared_ptr<FrameRingBuffer> m_classRing;
    std::shared_ptr<FrameRingBuffer> m_previewRing;

    std::atomic<bool> m_previewRunning{false};
    std::atomic<bool> m_classRunning{false};
    int m_cameraIndex = 0;
};
