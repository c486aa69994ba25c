#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "frameringbuffer.h"

class QHBoxLayout;

// A local camera picture: keeps up to 200 frames (24-bit R,G,B, rows bottom-up) handed over from the
// capture thread and paints them in arrival order, at most one per 28 ms tick, upright, aspect kept and
// centred on black. The scaled picture is kept, so an unchanged frame is not flipped and scaled again.
class CameraView : public QWidget {
    Q_OBJECT
public:
    static const int kRepaintMs = 28;

    // The view fills `parent`.
    explicit CameraView(QWidget* parent);
    ~CameraView() override;

    // Any thread: copies the frame into the ring.
    void addFrame(VideoFrameData* frame);
    // The ring itself, for a producer that may outlive the view (the camera feeds it from its thread while
    // the window that holds the view can close at any time).
    std::shared_ptr<FrameRingBuffer> frameRing() const { return m_ring; }

public slots:
    void updateView();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Takes the frame as the last one: an upright copy of it.
    void takeFrame(const VideoFrameData& frame);

    QImage m_lastImage;
    std::shared_ptr<FrameRingBuffer> m_ring = std::make_shared<FrameRingBuffer>();
    int m_lastLength = 0;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
    QPointer<QHBoxLayout> m_layout;
    QTimer m_timer;
    // The last image as painted, the view size it was scaled for, and whether a newer frame came since.
    QImage m_scaled;
    QSize m_scaledFor;
    bool m_scaledStale = false;
};
