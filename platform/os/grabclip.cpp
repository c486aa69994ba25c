/*
 * Cuts a requested area down to its on-screen part and tells where that part sits in the frame.
 */
#include "grabclip.h"

#include <algorithm>
#include <cstdint>

namespace kvos {

GrabClip GrabClip::compute(const QRect& area, const QSize& screen) {
    GrabClip clip;
    // 64-bit edges: an area far off the screen must not wrap around into it.
    const int64_t left = area.x(), top = area.y();
    const int64_t right = left + std::max(0, area.width()), bottom = top + std::max(0, area.height());
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(right, std::max(0, screen.width()));
    const int64_t y1 = std::min<int64_t>(bottom, std::max(0, screen.height()));
    // Area (-10, 20) of 100x50 on 1920x1080: source (0, 20) of 90x50, offset (10, 0).
    if (x1 > x0 && y1 > y0) {
        clip.source = QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
        clip.offset = QPoint(int(x0 - left), int(y0 - top));
    }
    // An empty area counts as clipped too.
    clip.clipped = clip.source.isEmpty() || clip.source.size() != area.size();
    return clip;
}

}  // namespace kvos
