/*
 * Tests a point against four strips along the frame, then derives corners as overlaps of two
 * strips.
 */
#include "cuincedgeflags.h"

void CUINcEdgeFlags::Recalculate(int x, int y, const QRect& frame, int borderWidth) {
    const int left = frame.left();
    const int top = frame.top();
    const int right = frame.right();
    const int bottom = frame.bottom();

    // With left 100, right 299 and a border of 5, the left zone is 100 to 105 and the right zone
    // 295 to 300.
    onLeftEdge = x >= left && x <= left + borderWidth;
    onRightEdge = x >= right + 1 - borderWidth && x <= right + 1;
    onTopEdge = y >= top && y <= top + borderWidth;
    onBottomEdge = y >= bottom + 1 - borderWidth && y <= bottom + 1;

    onTopLeftEdge = onTopEdge && onLeftEdge;
    onBottomLeftEdge = onBottomEdge && onLeftEdge;
    onTopRightEdge = onTopEdge && onRightEdge;
    onBottomRightEdge = onBottomEdge && onRightEdge;

    onEdges = onLeftEdge || onRightEdge || onTopEdge || onBottomEdge;
}
