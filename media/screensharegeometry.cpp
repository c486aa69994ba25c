/*
 * Turns requested areas and window edges into capture rectangles, encode sizes and frame
 * rectangles by plain arithmetic without stored state. Capture widths are rounded down to a
 * multiple of 8 and heights to an even number. The capture functions return false for an area too
 * small to survive that and then leave the output untouched.
 */
#include "screensharegeometry.h"

#include <algorithm>

namespace {
// 1366 becomes 1360; a multiple of 8 stays as it is.
int DownTo8(int value) { return value - value % 8; }
int DownToEven(int value) { return value - value % 2; }
}  // namespace

bool ScreenShareGeometry::areaCapture(uint x, uint y, uint width, uint height, const QSize& screen,
                                      QRect* capture) {
    const uint screenWidth = uint(std::max(screen.width(), 0));
    const uint screenHeight = uint(std::max(screen.height(), 0));
    // Clipped in 64 bits: an area starting beyond the edge keeps nothing instead of wrapping to a huge size.
    if (quint64(x) + width > screenWidth) width = x < screenWidth ? screenWidth - x : 0;
    if (quint64(y) + height > screenHeight) height = y < screenHeight ? screenHeight - y : 0;
    // Tested before rounding: 9 by 3 is the smallest area accepted and becomes 8 by 2. With x 1900
    // and width 100 on a 1920 screen, 20 columns remain and 16 are captured.
    if (width <= 8 || height <= 2) return false;
    *capture = QRect(int(x), int(y), DownTo8(int(width)), DownToEven(int(height)));
    return true;
}

// Takes no screen size, so only the size limits apply and the area may lie partly off screen.
bool ScreenShareGeometry::changedCapture(uint x, uint y, uint width, uint height, QRect* capture) {
    if (width < 9 || width > uint(kMaxWidth) || height < 3 || height > uint(kMaxHeight)) return false;
    // The frame reports a position left of or above the screen as a wrapped unsigned value.
    *capture = QRect(int(x), int(y), DownTo8(int(width)), DownToEven(int(height)));
    return true;
}

// Only mode 3 forces the size into the region limits; other modes keep the window's size, with an
// odd width reduced by one.
QSize ScreenShareGeometry::windowEncodeSize(const QRect& window, int mode) {
    int width = DownToEven(window.width());
    int height = window.height();
    if (mode == 3) {
        width = std::clamp(width, kMinRegionWidth, kMaxWidth);
        height = std::clamp(height, kMinRegionHeight, kMaxHeight);
    }
    return QSize(width, height);
}

// Right and bottom are exclusive, so a right edge equal to the screen width is still inside. Edges
// from -20 to 1940 on a 1920 screen become 0 to 1920.
bool ScreenShareGeometry::regionCapture(const Edges& window, const QSize& screen, QRect* capture) {
    int left = window.left < 1 ? 0 : window.left;
    int top = window.top < 1 ? 0 : window.top;
    int right = window.right >= screen.width() ? screen.width() : window.right;
    int bottom = window.bottom >= screen.height() ? screen.height() : window.bottom;
    // Width corrections hold the left edge and move the right; height corrections hold the bottom
    // and move the top.
    if (right - left < kMinRegionWidth) right = left + kMinRegionWidth;
    if (right - left > kMaxWidth) right = left + kMaxWidth;
    if (bottom - top < kMinRegionHeight) top = bottom - kMinRegionHeight;
    if (bottom - top > kMaxHeight) top = bottom - kMaxHeight;
    const int width = right - left;
    const int height = bottom - top;
    if (width <= 8 || height <= 2) return false;
    *capture = QRect(left, top, DownTo8(width), DownToEven(height));
    return true;
}

// The origin is 0,0 because the result is relative to the content itself; 805 by 601 gives 800 by
// 600.
bool ScreenShareGeometry::contentCapture(const Edges& window, QRect* capture) {
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    if (width < 9 || height < 3) return false;
    *capture = QRect(0, 0, DownTo8(width), DownToEven(height));
    return true;
}

QRect ScreenShareGeometry::pendingRect(int x, int y, int width, int height) {
    if (width % 2) width -= 1;
    return QRect(x, y, width, height);
}

// The margin counts twice in each dimension because the corner has already moved out by one
// margin.
QRect ScreenShareGeometry::frameRect(const QPoint& corner, const QSize& size) {
    return QRect(corner.x() - kFrameMargin, corner.y() - kFrameMargin, size.width() + 2 * kFrameMargin,
                 size.height() + 2 * kFrameMargin);
}
