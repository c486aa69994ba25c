/*
 * Makes grabs out of memory instead of a display. Both kinds of grab note their request and pass
 * it to fill(), which paints one colour over the part of the area on the screen. One mutex guards
 * the settings, the records and the pixel buffer. That buffer is reused, so a frame's data holds
 * only until the next successful grab.
 */
#include "fakescreengrabber.h"

#include <cstring>

#include "grabclip.h"

namespace kvos {

FakeScreenGrabber::FakeScreenGrabber(const QSize& screen) : m_screen(screen) {}

void FakeScreenGrabber::setFailing(bool failing) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_failing = failing;
}

QList<QRect> FakeScreenGrabber::screenGrabs() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_screenGrabs;
}

QList<WId> FakeScreenGrabber::windowGrabs() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_windowGrabs;
}

QList<QSize> FakeScreenGrabber::preparedAreas() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_prepared;
}

void FakeScreenGrabber::prepare(const QSize& area) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_prepared.append(area);
}

QSize FakeScreenGrabber::screenSize() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_screen;
}

// The factor runs from 1 to 15 and repeats: n = 1 gives 0x00202020, 14 gives 0x00f0f0f0, 15 gives
// 0x00101010.
uint32_t FakeScreenGrabber::colourOfGrab(int n) { return 0x00101010u * uint32_t(n % 15 + 1); }

bool FakeScreenGrabber::grabScreen(const QRect& area, ScreenFrame* frame) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Recorded before fill() can refuse it, so failed grabs are listed too.
    m_screenGrabs.append(area);
    return fill(area, frame);
}

bool FakeScreenGrabber::grabWindow(WId window, const QSize& size, ScreenFrame* frame) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_windowGrabs.append(window);
    return fill(QRect(QPoint(0, 0), size), frame);
}

bool FakeScreenGrabber::fill(const QRect& area, ScreenFrame* frame) {
    if (m_failing || !frame || area.width() <= 0 || area.height() <= 0 || area.width() > kMaxSide ||
        area.height() > kMaxSide)
        return false;
    // Counted past the checks, so a refused grab uses up no colour.
    const uint32_t colour = colourOfGrab(++m_count);
    const size_t stride = size_t(area.width()) * 4;
    m_pixels.assign(stride * size_t(area.height()), 0);
    const GrabClip clip = GrabClip::compute(area, m_screen);
    // For an area off the screen the source is empty: the frame stays zero and the grab still
    // succeeds.
    for (int y = 0; y < clip.source.height(); ++y)
        for (int x = 0; x < clip.source.width(); ++x)
            memcpy(&m_pixels[(size_t(clip.offset.y()) + y) * stride + (size_t(clip.offset.x()) + x) * 4],
                   &colour, 4);
    frame->data = m_pixels.data();
    frame->width = area.width();
    frame->height = area.height();
    frame->stride = int(stride);
    return true;
}

}  // namespace kvos
