/*
 * Blends a cursor image into a 32-bit frame, visiting only the pixels where the two overlap.
 */
#include "cursorblender.h"

#include <algorithm>

namespace kvos {

void CursorBlender::draw(uint8_t* frame, int stride, int frameWidth, int frameHeight,
                         const CursorImage& cursor, int left, int top) {
    if (!frame || cursor.width <= 0 || cursor.height <= 0 ||
        cursor.argb.size() < size_t(cursor.width) * size_t(cursor.height))
        return;
    // 64-bit sums cannot overflow near the int limits. With left = -3 and width 10, columns 0 to 6
    // are drawn from image columns 3 to 9; without overlap the loops do not run.
    const int64_t x0 = std::max<int64_t>(0, left), y0 = std::max<int64_t>(0, top);
    const int64_t x1 = std::min<int64_t>(frameWidth, int64_t(left) + cursor.width);
    const int64_t y1 = std::min<int64_t>(frameHeight, int64_t(top) + cursor.height);
    for (int64_t y = y0; y < y1; ++y) {
        const uint32_t* src = &cursor.argb[size_t(y - top) * cursor.width];
        uint8_t* dst = frame + y * stride;
        for (int64_t x = x0; x < x1; ++x) {
            const uint32_t p = src[x - left];
            const uint32_t a = p >> 24;
            // Alpha 0 with a colour is not skipped: premultiplied, it still adds light.
            if (a == 0 && (p & 0xffffff) == 0) continue;
            uint8_t* d = dst + x * 4;
            // Adding 127 rounds to nearest: source 100 at alpha 128 over 200 gives 100 + (200 *
            // 127 + 127) / 255 = 200. The cap catches colours larger than their alpha.
            const uint32_t keep = 255 - a;
            // Premultiplied source: out = src + dst * (1 - alpha).
            d[0] = uint8_t(std::min<uint32_t>(255, (p & 0xff) + (d[0] * keep + 127) / 255));
            d[1] = uint8_t(std::min<uint32_t>(255, ((p >> 8) & 0xff) + (d[1] * keep + 127) / 255));
            d[2] = uint8_t(std::min<uint32_t>(255, ((p >> 16) & 0xff) + (d[2] * keep + 127) / 255));
        }
    }
}

}  // namespace kvos
