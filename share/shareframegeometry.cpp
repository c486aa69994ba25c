/*
 * Places the share frame, its capture rectangle and its watermark, and turns a mouse position into
 * an edge resize. The functions hold no state: edgeFlags() classifies a point, and its result
 * feeds edgeCursor() and resizeArea(). QRect's right and bottom are the last pixels inside, one
 * less than left + width and top + height.
 */
#include "shareframegeometry.h"

#include <cstdlib>

QRect ShareFrameGeometry::frameAround(const QRect& area, int moveHeight, int barHeight) {
    // Only the area's corner is clamped, before the strip is added: an area at top 0 with a 30 px
    // strip gives a frame starting at -30.
    const int left = qMax(0, area.left()), top = qMax(0, area.top());
    return QRect(QPoint(left, top - moveHeight), QPoint(area.right(), area.bottom() + barHeight));
}

QRect ShareFrameGeometry::captureRect(const QRect& area) {
    // The absolute value keeps the size from going negative: a width of 8 gives 2.
    return QRect(area.x() + 5, area.y() + 5, std::abs(area.width() - 10), std::abs(area.height() - 10));
}

QPoint ShareFrameGeometry::watermarkPos(const QPoint& areaTopLeft, int areaWidth, int areaHeight,
                                        int watermarkWidth) {
    // Multiplying before dividing keeps the integer precision. For a 600x300 area at (0, 0) and a
    // 100 px watermark: x = 580 - 100 - 5 = 475, y = 10 - 5 = 5.
    return QPoint(areaTopLeft.x() + areaWidth * 29 / 30 - watermarkWidth - 5,
                  areaTopLeft.y() + areaHeight / 30 - 5);
}

QPoint ShareFrameGeometry::keepOnScreen(const QPoint& topLeft, const QSize& frame, int areaHeight,
                                        const QSize& screen) {
    int x = topLeft.x(), y = topLeft.y();
    // The checks against 0 come last, so a frame larger than the screen keeps its top-left corner
    // visible. Vertically only the area's height counts, so what lies below it may pass the
    // screen's bottom.
    if (x + frame.width() > screen.width()) x = screen.width() - frame.width();
    if (y + areaHeight > screen.height()) y = screen.height() - areaHeight;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    return QPoint(x, y);
}

int ShareFrameGeometry::edgeFlags(const QRect& area, const QPoint& point) {
    const int left = area.left(), top = area.top(), right = area.right(), bottom = area.bottom();
    const int x = point.x(), y = point.y();
    int flags = 0;
    // Each band is 9 px wide. With left 100 and right 499 they cover 100 to 108 and 492 to 500.
    if (left <= x && x <= left + 8) flags |= EdgeLeft;
    if (right - 7 <= x && x <= right + 1) flags |= EdgeRight;
    if (top <= y && y <= top + 8) flags |= EdgeTop;
    if (bottom - 7 <= y && y <= bottom + 1) flags |= EdgeBottom;
    if ((flags & EdgeLeft) && (flags & EdgeTop)) flags |= EdgeTopLeft;
    if ((flags & EdgeLeft) && (flags & EdgeBottom)) flags |= EdgeBottomLeft;
    if ((flags & EdgeRight) && (flags & EdgeTop)) flags |= EdgeTopRight;
    if ((flags & EdgeRight) && (flags & EdgeBottom)) flags |= EdgeBottomRight;
    if (flags) flags |= EdgeAny;
    return flags;
}

Qt::CursorShape ShareFrameGeometry::edgeCursor(int flags, bool* none) {
    *none = false;
    // Corners are tested first because a corner's flags also contain both of its sides.
    if (flags & (EdgeTopLeft | EdgeBottomRight)) return Qt::SizeFDiagCursor;
    if (flags & (EdgeBottomLeft | EdgeTopRight)) return Qt::SizeBDiagCursor;
    if (flags & (EdgeLeft | EdgeRight)) return Qt::SizeHorCursor;
    if (flags & (EdgeTop | EdgeBottom)) return Qt::SizeVerCursor;
    *none = true;
    return Qt::ArrowCursor;
}

QRect ShareFrameGeometry::resizeArea(int flags, const QPoint& point, const QRect& area) {
    int left = area.left(), top = area.top(), right = area.right(), bottom = area.bottom();
    const int x = point.x(), y = point.y();
    if (flags & EdgeTopLeft) {
        // A left or top move that would make the area too small is skipped, and the edge stays
        // where it was. With right at 499, x = 179 is taken (320) and x = 180 is not (319).
        if (right - x >= kMinDragWidth) left = x;
        if (bottom - y >= kMinDragHeight) top = y;
    } else if (flags & EdgeBottomLeft) {
        bottom = y;
        if (right - x >= kMinDragWidth) left = x;
    } else if (flags & EdgeTopRight) {
        right = x;
        if (bottom - y >= kMinDragHeight) top = y;
    } else if (flags & EdgeBottomRight) {
        right = x;
        bottom = y;
    } else if (flags & EdgeLeft) {
        if (right - x >= kMinDragWidth) left = x;
    } else if (flags & EdgeRight) {
        right = x;
    } else if (flags & EdgeTop) {
        if (bottom - y >= kMinDragHeight) top = y;
    } else if (flags & EdgeBottom) {
        bottom = y;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
