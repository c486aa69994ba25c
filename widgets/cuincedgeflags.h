#pragma once

#include <QRect>

// Where a point lies relative to a widget's frame, for the frameless move and resize helper.
class CUINcEdgeFlags {
public:
    // x, y global; frame is the frame geometry (its right and bottom are the outermost pixels).
    // Each edge zone is borderWidth + 1 pixels deep; the right and bottom zones reach one pixel beyond.
    void Recalculate(int x, int y, const QRect& frame, int borderWidth);
    void Clear() { *this = CUINcEdgeFlags(); }

    bool onEdges = false;
    bool onLeftEdge = false;
    bool onRightEdge = false;
    bool onTopEdge = false;
    bool onBottomEdge = false;
    bool onTopLeftEdge = false;
    bool onBottomLeftEdge = false;
    bool onTopRightEdge = false;
    bool onBottomRightEdge = false;
};
