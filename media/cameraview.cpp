#include "cameraview.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

#include "datasynchronization.h"

CameraView::CameraView(QWidget* parent) : QWidget(parent) {
    if (parent) {
        if (QLayout* existing = parent->layout()) {
            existing->addWidget(this);
        } else {
            m_layout = new QHBoxLayout(parent);
            m_layout->setContentsMargins(0, 0, 0, 0);
            m_layout->addWidget(this);
        }
    }
    connect(&m_timer, &QTimer::timeout, this, &CameraView::updateView);
    m_timer.start(kRepaintMs);
}

CameraView::~CameraView() {
    m_timer.stop();
    m_ring->clear();
    delete m_layout.data();
}

void CameraView::addFrame(VideoFrameData* frame) {
    if (frame) m_ring->push(*frame);
}

void CameraView::updateView() {
    const QWidget* top = window();
    if (top->isMinimized() || !top->isVisible()) {
        // Nobody sees it: drop one frame per tick so the ring does not fill up.
        m_ring->releaseOldest();
        return;
    }
    update();
}

void CameraView::takeFrame(const VideoFrameData& frame) {
    const qint64 needed = qint64(frame.width) * frame.height * 3;
    if (!frame.data || frame.width <= 0 || frame.height <= 0 || frame.length < needed) return;
    // The capture delivers bottom-up rows; the copy made by the flip is the last image.
    m_lastImage = QImage(frame.data, frame.width, frame.height, frame.width * 3, QImage::Format_RGB888)
                      .mirrored(false, true);
    m_lastLength = frame.length;
    m_lastWidth = frame.width;
    m_lastHeight = frame.height;
    m_scaled = QImage();
}

void CameraView::paintEvent(QPaintEvent*) {
    if (VideoFrameData* frame = m_ring->takeOldest()) {
        // A frame ahead of local playback waits (taken) until playback has caught up with it.
        if (frame->stamp <= DataSynchronization::instance()->get()) {
            takeFrame(*frame);
            m_ring->releaseOldest();
        }
    }
    if (m_lastLength == 0 || m_lastImage.isNull()) return;

    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const double scale = std::min(double(width()) / m_lastWidth, double(height()) / m_lastHeight);
    const double scaledWidth = m_lastWidth * scale;
    const double scaledHeight = m_lastHeight * scale;
    if (m_scaled.isNull() || m_scaledFor != size()) {
        m_scaled = m_lastImage.scaled(int(scaledWidth) + 1, int(scaledHeight) + 1, Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
        m_scaledFor = size();
    }
    painter.drawImage(QPoint(int((width() - scaledWidth) / 2), int((height() - scaledHeight) / 2)), m_scaled);
}
