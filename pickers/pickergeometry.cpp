/*
 * Stateless geometry for the two pickers: it classifies a press on a selection, computes the
 * dragged, moved or resized rectangle, and places the boxes and bars on the screen. pressMode,
 * selectionCursor and resizeSelection share the same edge bands, from 5 pixels outside to 3
 * inside. Change them together, or the cursor will promise another action than the press starts.
 * Only moveSelection writes back through its arguments.
 */
#include "pickergeometry.h"

#include <algorithm>

namespace {
// QRect::right() is x + width - 1, so these helpers supply the exclusive edges.
int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }
QRect Edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }
// Only all zeros means no selection; a zero-size rectangle at (50, 60) still counts as one.
// selectArea::hasSelection makes the same test.
bool HasSelection(const QRect& r) { return !(r.x() == 0 && r.y() == 0 && Right(r) == 0 && Bottom(r) == 0); }
}  // namespace

QString PickerGeometry::sizeWarning(int width, int height, int maxHeight) {
    // The limits themselves pass: 320x240 gives no warning, 319x240 does. Too small is tested
    // first, so 300x2000 reports the minimum.
    if (width < kMinWidth || height < kMinHeight)
        return QString::fromUtf8("分享区域需大于%1×%2").arg(kMinWidth).arg(kMinHeight);
    if (width > kMaxWidth || height > maxHeight)
        return QString::fromUtf8("分享区域需小于%1×%2").arg(kMaxWidth).arg(maxHeight);
    return QString();
}

bool PickerGeometry::windowAcceptable(int width, int height) {
    // Agrees with an empty sizeWarning for kMaxWindowHeight; keep the two in step.
    return width >= kMinWidth && width <= kMaxWidth && height >= kMinHeight && height <= kMaxWindowHeight;
}

int PickerGeometry::pressMode(const QRect& committed, const QPoint& point) {
    if (!HasSelection(committed)) return 1;
    const int left = committed.x(), top = committed.y(), right = Right(committed), bottom = Bottom(committed);
    const int x = point.x(), y = point.y();
    // For a selection from (100, 100) to (500, 400), a press at x 104 to 496 and y 104 to 396
    // moves it. Around that, out to 95...505 and 95...405, it resizes.
    if (left + 3 < x && x < right - 3 && top + 3 < y && y < bottom - 3) return 2;
    if (left - 5 <= x && x <= right + 5 && top - 5 <= y && y <= bottom + 5) return 3;
    return 0;
}

Qt::CursorShape PickerGeometry::selectionCursor(const QRect& committed, const QPoint& point) {
    if (!HasSelection(committed)) return Qt::ArrowCursor;
    const int left = committed.x(), top = committed.y(), right = Right(committed), bottom = Bottom(committed);
    const int x = point.x(), y = point.y();
    const bool inLeft = left - 5 <= x && x <= left + 3, inRight = right - 3 <= x && x <= right + 5;
    const bool inTop = top - 5 <= y && y <= top + 3, inBottom = bottom - 3 <= y && y <= bottom + 5;
    const bool spanY = top - 5 <= y && y <= bottom + 5;
    if (left + 3 < x && x < right - 3 && top + 3 < y && y < bottom - 3) return Qt::SizeAllCursor;
    if (inLeft && spanY) {
        // Top is tested before bottom, as in resizeSelection, so where the bands of a tiny
        // selection overlap the cursor still matches the edge that moves.
        if (y <= top + 3) return Qt::SizeFDiagCursor;
        return y < bottom - 3 ? Qt::SizeHorCursor : Qt::SizeBDiagCursor;
    }
    if (inRight && spanY) {
        if (y <= top + 3) return Qt::SizeBDiagCursor;
        return y < bottom - 3 ? Qt::SizeHorCursor : Qt::SizeFDiagCursor;
    }
    if ((inTop || inBottom) && left < x && x < right) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

// On a 1920-wide screen a drag from x 100 to 1919 gives a right edge of 1920 and a width of 1820.
QRect PickerGeometry::dragSelection(const QPoint& press, const QPoint& current, const QSize& screen) {
    const int left = std::min(press.x(), current.x()), top = std::min(press.y(), current.y());
    int right = std::max(press.x(), current.x()), bottom = std::max(press.y(), current.y());
    // The mouse cannot pass the last pixel: reaching it takes the last column or row in.
    if (right == screen.width() - 1) right = screen.width();
    if (bottom == screen.height() - 1) bottom = screen.height();
    return Edges(left, top, right, bottom);
}

QRect PickerGeometry::moveSelection(QRect* committed, QPoint* press, const QPoint& current,
                                    const QSize& screen) {
    const int width = committed->width(), height = committed->height();
    // The offset counts from the press point, not from the previous mouse event, so skipped events
    // do no harm.
    int left = committed->x() + current.x() - press->x();
    int top = committed->y() + current.y() - press->y();
    // Left 100, press 150 and mouse 30 give -20: the result stops at 0 and the press point becomes
    // 30. With the mouse at 40 the selection is then at 10, without first making up the 20 lost
    // pixels.
    if (left < 1) {
        left = 0;
        committed->moveLeft(0);
        press->setX(current.x());
    } else if (left + width >= screen.width()) {
        left = screen.width() - width;
        committed->moveLeft(left);
        press->setX(current.x());
    }
    if (top < 1) {
        top = 0;
        committed->moveTop(0);
        press->setY(current.y());
    } else if (top + height >= screen.height()) {
        top = screen.height() - height;
        committed->moveTop(top);
        press->setY(current.y());
    }
    return QRect(left, top, width, height);
}

QRect PickerGeometry::resizeSelection(const QRect& committed, const QPoint& press, const QPoint& current,
                                      const QSize& screen) {
    int left = committed.x(), top = committed.y(), right = Right(committed), bottom = Bottom(committed);
    const int dx = current.x() - press.x(), dy = current.y() - press.y();
    // The axes are tested separately, so a press in a corner moves two edges and a press on a side
    // moves one.
    if (top - 5 <= press.y() && press.y() <= top + 3)
        top += dy;
    else if (bottom - 3 <= press.y() && press.y() <= bottom + 5)
        bottom += dy;
    if (left - 5 <= press.x() && press.x() <= left + 3)
        left += dx;
    else if (right - 3 <= press.x() && press.x() <= right + 5)
        right += dx;
    // An edge may be dragged across its opposite: a right edge pulled from 500 to 60 with left at
    // 100 gives 60...100, not a negative width.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (left < 1) left = 0;
    if (right >= screen.width()) right = screen.width();
    if (top < 1) top = 0;
    if (bottom >= screen.height()) bottom = screen.height();
    return Edges(left, top, right, bottom);
}

QPoint PickerGeometry::sizeBoxPos(const QRect& selection, const QSize& sizeBox) {
    const int top = selection.y();
    return QPoint(selection.x(), top >= sizeBox.height() ? top - sizeBox.height() : top);
}

QPoint PickerGeometry::barPos(const QRect& selection, const QSize& bar, const QSize& screen) {
    const int top = selection.y(), right = Right(selection), bottom = Bottom(selection);
    int x = right - bar.width() - 1;
    int y;
    // Below the selection if the bar fits there. Otherwise above it when the bar is taller than
    // 5/6 of the selection, else inside: a 40-pixel bar goes above a 30-pixel selection but inside
    // a 300-pixel one.
    if (bottom <= screen.height() - bar.height())
        y = bottom;
    else if (bar.height() > (bottom - top) / 1.2)
        y = top - bar.height();
    else
        y = bottom - bar.height();
    if (right - bar.width() < 0) x = 0;
    return QPoint(x, y);
}

QPoint PickerGeometry::followPos(const QPoint& point, const QSize& box, const QSize& screen) {
    int x = point.x(), y = point.y();
    if (x + box.width() >= screen.width()) x -= box.width();
    if (y + box.height() >= screen.height()) y -= box.height();
    return QPoint(x, y);
}

QRect PickerGeometry::clipWindow(const QRect& window, const QSize& screen) {
    int left = window.x(), top = window.y(), right = Right(window), bottom = Bottom(window);
    if (left <= 0) left = 0;
    if (top <= 0) top = 0;
    if (right >= screen.width()) right = screen.width();
    if (bottom >= screen.height()) bottom = screen.height();
    return Edges(left, top, right, bottom);
}

PickerGeometry::Brackets PickerGeometry::brackets(const QRect& hovered, const QSize& screen) {
    Brackets b;
    // A 5-pixel pen centred on the screen edge would lose half its width, so brackets there sit 3
    // pixels in. A full 1920 width gives x1 = 3, x2 = 1917 and arm ends at 194 and 1725.
    b.x1 = hovered.x() <= 0 ? 3 : hovered.x();
    b.y1 = hovered.y() <= 0 ? 3 : hovered.y();
    b.x2 = Right(hovered) >= screen.width() ? screen.width() - 3 : Right(hovered);
    b.y2 = Bottom(hovered) >= screen.height() ? screen.height() - 3 : Bottom(hovered);
    const double dx = (b.x2 - b.x1) * 0.1, dy = (b.y2 - b.y1) * 0.15;
    b.ax1 = int(b.x1 + dx);
    b.ay1 = int(b.y1 + dy);
    b.ax2 = int(b.x2 - dx);
    b.ay2 = int(b.y2 - dy);
    return b;
}

QPoint PickerGeometry::windowBarPos(const QRect& hovered, const QSize& bar, const QSize& screen) {
    const int x = std::min(std::max(Right(hovered) - bar.width(), 0), screen.width() - bar.width());
    return QPoint(x, Bottom(hovered) - bar.height());
}
