#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

// The share frame's arithmetic, kept free of widgets. Rectangles are in screen coordinates; an "area" is
// the frame's bordered region (the captured picture lies 5 px inside it).
class ShareFrameGeometry {
public:
    enum Edge {
        EdgeAny = 0x1,
        EdgeLeft = 0x2,
        EdgeRight = 0x4,
        EdgeTop = 0x8,
        EdgeBottom = 0x10,
        EdgeTopLeft = 0x20,
        EdgeBottomLeft = 0x40,
        EdgeTopRight = 0x80,
        EdgeBottomRight = 0x100,
    };
    // Dragging the left or top edge stops at this width or height.
    static constexpr int kMinDragWidth = 320;
    static constexpr int kMinDragHeight = 220;

    // The frame around `area`: the move strip above it, the tool bar below it. A negative left or top is
    // taken as 0.
    static QRect frameAround(const QRect& area, int moveHeight, int barHeight);
    // The picture to capture for an area: 5 px inside on every side.
    static QRect captureRect(const QRect& area);
    // The watermark's top-left corner for an area.
    static QPoint watermarkPos(const QPoint& areaTopLeft, int areaWidth, int areaHeight, int watermarkWidth);
    // A dragged frame's top-left corner kept on the screen.
    static QPoint keepOnScreen(const QPoint& topLeft, const QSize& frame, int areaHeight,
                               const QSize& screen);
    // Which edges and corners of the area lie under the point.
    static int edgeFlags(const QRect& area, const QPoint& point);
    // The cursor for edge flags; Qt::ArrowCursor with *none set when no edge is under the point.
    static Qt::CursorShape edgeCursor(int flags, bool* none);
    // The area after dragging the edges given by the press's flags to the point.
    static QRect resizeArea(int flags, const QPoint& point, const QRect& area);
};
