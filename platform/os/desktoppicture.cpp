/*
 * Copies the screen into an opaque RGB32 image and, on request, writes a darkened copy in the same
 * pass over the pixels. prepareDesktopPicture may run first to allocate and touch the buffers;
 * grabDesktopPicture then finds them at the right size and reuses them. desktopPicture wraps the
 * grab for a single use, with a grabber of its own.
 */
#include "desktoppicture.h"

#include <cstdint>
#include <memory>

#include "log.h"
#include "screengrabber.h"

namespace kvos {

namespace {

// Keeps a buffer that already fits, old pixels included, so callers must overwrite or fill it.
void Prepare(QImage* image, const QSize& size) {
    if (image->size() != size || image->format() != QImage::Format_RGB32)
        *image = QImage(size, QImage::Format_RGB32);
}

// Each channel times keep / 255, rounded; red and blue share one multiply.
inline uint32_t Shade(uint32_t pixel, uint32_t keep) {
    // Red and blue sit 16 bits apart. The largest sum per channel is 255 * 255 + 128 + 254 =
    // 65407, which fits in 16 bits, so blue never carries into red. Adding the high byte back
    // before the last shift turns a division by 256 into one by 255: 200 with keep 128 gives
    // 25728, then 25828, then 100.
    uint32_t rb = (pixel & 0xff00ffu) * keep + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
    uint32_t g = ((pixel >> 8) & 0xffu) * keep + 0x80u;
    g = ((g + (g >> 8)) >> 8) & 0xffu;
    return 0xff000000u | rb | (g << 8);
}

}  // namespace

bool grabDesktopPicture(ScreenGrabber& grabber, const QSize& screen, const char* who, QImage* picture,
                        QImage* shaded, int keep) {
    const QSize size = screen.isEmpty() ? QSize(1, 1) : screen;
    Prepare(picture, size);
    if (shaded != nullptr) Prepare(shaded, size);
    ScreenFrame frame;
    if (screen.isEmpty() || !grabber.grabScreen(QRect(QPoint(0, 0), screen), &frame)) {
        LogWrite(LOG_WARMING, "%s: cannot take the desktop picture", who);
        // A reused buffer still holds the previous picture, which must not pass for a current one.
        picture->fill(Qt::black);
        if (shaded != nullptr) shaded->fill(Qt::black);
        return false;
    }
    // Shade's channels would overflow into each other with a factor above 255.
    const uint32_t factor = uint32_t(qBound(0, keep, 255));
    for (int y = 0; y < frame.height; ++y) {
        // Rows are located by the frame's stride, which may exceed the visible width. The loops
        // follow the frame's own size, so they rely on it being no larger than the requested area.
        const auto* in = reinterpret_cast<const uint32_t*>(frame.data + size_t(y) * size_t(frame.stride));
        auto* out = reinterpret_cast<uint32_t*>(picture->scanLine(y));
        // The grab leaves the fourth byte undefined; RGB32 wants it opaque.
        if (shaded == nullptr) {
            for (int x = 0; x < frame.width; ++x) out[x] = in[x] | 0xff000000u;
        } else {
            auto* dim = reinterpret_cast<uint32_t*>(shaded->scanLine(y));
            for (int x = 0; x < frame.width; ++x) {
                out[x] = in[x] | 0xff000000u;
                dim[x] = Shade(in[x], factor);
            }
        }
    }
    return true;
}

void prepareDesktopPicture(ScreenGrabber& grabber, const QSize& screen, QImage* picture, QImage* shaded) {
    const QSize size = screen.isEmpty() ? QSize(1, 1) : screen;
    // A fresh buffer's pages are only mapped as they are first written: filled here, not in the grab.
    for (QImage* image : {picture, shaded}) {
        if (image == nullptr) continue;
        Prepare(image, size);
        image->fill(Qt::black);
    }
    if (!screen.isEmpty()) grabber.prepare(screen);
}

QImage desktopPicture(const QSize& screen, const char* who) {
    std::unique_ptr<ScreenGrabber> grabber = ScreenGrabber::create();
    QImage picture;
    grabDesktopPicture(*grabber, screen, who, &picture);
    return picture;
}

}  // namespace kvos
