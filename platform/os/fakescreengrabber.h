#pragma once

#include <QList>

#include <mutex>
#include <vector>

#include "screengrabber.h"

namespace kvos {

// ScreenGrabber for tests without a display: a screen of one colour per grab (a counter, so successive
// frames differ), clipped and filled like the real one, with every request recorded.
class FakeScreenGrabber : public ScreenGrabber {
public:
    explicit FakeScreenGrabber(const QSize& screen = QSize(1920, 1080));

    void setFailing(bool failing);
    QList<QRect> screenGrabs() const;
    QList<WId> windowGrabs() const;
    QList<QSize> preparedAreas() const;

    bool isOpen() const override { return true; }
    QSize screenSize() override;
    bool grabScreen(const QRect& area, ScreenFrame* frame) override;
    bool grabWindow(WId window, const QSize& size, ScreenFrame* frame) override;
    void prepare(const QSize& area) override;

    // The B,G,R value of on-screen pixels in the n-th grab (counting from 1).
    static uint32_t colourOfGrab(int n);

private:
    bool fill(const QRect& area, ScreenFrame* frame);

    mutable std::mutex m_lock;
    QSize m_screen;
    bool m_failing = false;
    int m_count = 0;
    QList<QRect> m_screenGrabs;
    QList<WId> m_windowGrabs;
    QList<QSize> m_prepared;
    std::vector<uint8_t> m_pixels;
};

}  // namespace kvos
