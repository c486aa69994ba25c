#include "desktoppicture.h"

#include <cstdint>
#include <memory>

#include "log.h"
#include "screengrabber.h"

namespace kvos {

QImage desktopPicture(const QSize& screen, const char* who) {
    std::unique_ptr<ScreenGrabber> grabber = ScreenGrabber::create();
    ScreenFrame frame;
    if (screen.isEmpty() || !grabber->grabScreen(QRect(QPoint(0, 0), screen), &frame)) {
        LogWrite(LOG_WARMING, "%s: cannot take the desktop picture", who);
        QImage black(screen.isEmpty() ? QSize(1, 1) : screen, QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    QImage image(frame.width, frame.height, QImage::Format_RGB32);
    for (int y = 0; y < frame.height; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(frame.data + size_t(y) * size_t(frame.stride));
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
        // The grab leaves the fourth byte undefined; RGB32 wants it opaque.
        for (int x = 0; x < frame.width; ++x) out[x] = in[x] | 0xff000000u;
    }
    return image;
}

}  // namespace kvos
