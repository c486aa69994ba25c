#include "cameraview.h"

#include <QHBoxLayout>
#include <QPainter>

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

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
    // The capture delivers bottom-up R,G,B rows; one pass makes the upright 32-bit copy that scaling reads
    // as it is, into the same image while the size holds (a fresh image a frame is a fresh allocation).
    if (m_lastImage.width() != frame.width || m_lastImage.height() != frame.height)
        m_lastImage = QImage(frame.width, frame.height, QImage::Format_RGB32);
    libyuv::RAWToARGB(frame.data, frame.width * 3, m_lastImage.bits(), int(m_lastImage.bytesPerLine()),
                      frame.width, -frame.height);
    m_lastLength = frame.length;
    m_lastWidth = frame.width;
    m_lastHeight = frame.height;
    m_scaledStale = true;
    // From now on every pixel is painted (black bars and the picture), so nothing under the view is.
    setAttribute(Qt::WA_OpaquePaintEvent);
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
    if (m_scaledStale || m_scaledFor != size()) {
        const QSize target(int(scaledWidth) + 1, int(scaledHeight) + 1);
        if (m_scaled.size() != target) m_scaled = QImage(target, QImage::Format_RGB32);
        // Box filtering averages every source pixel a target pixel covers: a smooth picture downwards.
        libyuv::ARGBScale(m_lastImage.constBits(), int(m_lastImage.bytesPerLine()), m_lastWidth, m_lastHeight,
                          m_scaled.bits(), int(m_scaled.bytesPerLine()), target.width(), target.height(),
                          libyuv::kFilterBox);
        m_scaledFor = size();
        m_scaledStale = false;
    }
    painter.drawImage(QPoint(int((width() - scaledWidth) / 2), int((height() - scaledHeight) / 2)), m_scaled);
}
