/*
 * Turns mouse steps into a selection rectangle, with no window of its own. press, move and release
 * only change the state and store points; currentRect derives the rectangle from them, through
 * movedRect or resizedRect once a selection is dragged. paintStep copies that result into
 * m_selected and places the handles, which hitHandle, the info box and the tool bar position read,
 * so they match what was last painted. commitReleased must run after paintStep: it turns the
 * painted rectangle of a released drag back into begin and end points and returns to state 2.
 */
#include "screenselection.h"

#include <QFileInfo>

#include <cstdlib>

namespace {

// Storage index of each handle code's square (codes 1 to 8).
constexpr int kHandleIndex[9] = {-1, 0, 4, 1, 7, 3, 5, 2, 6};

Qt::CursorShape HandleCursor(int code) {
    switch (code) {
        case 1:
        case 5:
            return Qt::SizeFDiagCursor;
        case 2:
        case 6:
            return Qt::SizeVerCursor;
        case 3:
        case 7:
            return Qt::SizeBDiagCursor;
        case 4:
        case 8:
            return Qt::SizeHorCursor;
        default:
            return Qt::ArrowCursor;
    }
}

QRect Square(const QPoint& c) { return QRect(QPoint(c.x() - 2, c.y() - 2), QPoint(c.x() + 3, c.y() + 3)); }

}  // namespace

// Points at x 10 and 30 give left 10 and width 20, so right() is 29. Equal points give an empty
// rectangle.
QRect ScreenSelection::rectFrom(const QPoint& a, const QPoint& b) {
    return QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()),
                 std::abs(a.y() - b.y()));
}

void ScreenSelection::setDesktopSize(int width, int height) {
    m_desktopWidth = width;
    m_desktopHeight = height;
}

void ScreenSelection::reset() {
    // Empty squares contain no point. The desktop size stays, as the clamps still need it.
    for (QRect& handle : m_handles) handle = QRect();
    m_state = 0;
    m_handleCode = 0;
    m_begin = m_end = m_moveBegin = m_moveEnd = QPoint(0, 0);
}

void ScreenSelection::press(const QPoint& at) {
    if (m_state == 0) {
        m_state = 1;
        // Until the first move the selection is the point itself, not a span to the origin.
        m_begin = m_end = at;
        return;
    }
    // Handles are tried before the inside because their squares overlap the selection's edge.
    const int code = hitHandle(at);
    if (code == 0 && inside(at)) {
        m_state = 4;
    } else if (code != 0) {
        m_state = 6;
        m_handleCode = code;
    } else {
        // A press elsewhere keeps the selection; a new one can start only after reset().
        return;
    }
    // The drag starts where it was pressed: a paint before the first move shows the selection in place.
    m_moveBegin = m_moveEnd = at;
}

bool ScreenSelection::move(const QPoint& at) {
    if (m_state == 1) {
        m_end = at;
    } else if (m_state == 4 || m_state == 6) {
        m_moveEnd = at;
    } else {
        return false;
    }
    return true;
}

bool ScreenSelection::release(const QPoint& at) {
    if (m_state == 1) {
        m_state = 2;
        m_end = at;
    } else if (m_state == 4 || m_state == 6) {
        // 4 becomes 5 and 6 becomes 7; the drag points stay until commitReleased.
        ++m_state;
        m_moveEnd = at;
    } else {
        return false;
    }
    return true;
}

QRect ScreenSelection::movedRect() const {
    const QRect r = rectFrom(m_begin, m_end);
    const QPoint d = m_moveEnd - m_moveBegin;
    QPoint end = m_moveEnd;
    // Each clamp replaces the pointer position by one that just reaches the border. With left 50,
    // a press at x 60 and the pointer at 5, the shift of -55 would pass 0; end x becomes 60 - 50 =
    // 10, the shift -50 and left 0.
    if (r.left() + d.x() < 0) end.setX(m_moveBegin.x() - r.left());
    if (r.top() + d.y() < 0) end.setY(m_moveBegin.y() - r.top());
    if (r.right() + d.x() > m_desktopWidth) end.setX(m_desktopWidth - r.right() + m_moveBegin.x());
    if (r.bottom() + d.y() > m_desktopHeight) end.setY(m_desktopHeight - r.bottom() + m_moveBegin.y());
    const QPoint clamped = end - m_moveBegin;
    return rectFrom(m_begin + clamped, m_end + clamped);
}

QRect ScreenSelection::resizedRect() const {
    const QRect r = rectFrom(m_begin, m_end);
    const QPoint mouse = m_moveEnd;
    // The edge or corner opposite the handle is the anchor. min and abs keep the size from going
    // negative when the pointer crosses it: handle 6 with top 100 and the pointer at y 40 gives
    // top 40, height 60.
    switch (m_handleCode) {
        case 1:
            return rectFrom(QPoint(r.right(), r.bottom()), mouse);
        case 3:
            return rectFrom(QPoint(r.left(), r.bottom()), mouse);
        case 5:
            return rectFrom(QPoint(r.left(), r.top()), mouse);
        case 7:
            return rectFrom(QPoint(r.right(), r.top()), mouse);
        case 2:
            return QRect(r.left(), std::min(mouse.y(), r.bottom()), r.width(),
                         std::abs(mouse.y() - r.bottom()));
        case 6:
            return QRect(r.left(), std::min(mouse.y(), r.top()), r.width(), std::abs(mouse.y() - r.top()));
        case 4:
            return QRect(std::min(mouse.x(), r.left()), r.top(), std::abs(mouse.x() - r.left()), r.height());
        case 8:
            return QRect(std::min(mouse.x(), r.right()), r.top(), std::abs(mouse.x() - r.right()),
                         r.height());
        default:
            return r;
    }
}

QRect ScreenSelection::currentRect() const {
    // A released move or resize stays as dragged until the paint commits it.
    if (m_state == 4 || m_state == 5) return movedRect();
    if (m_state == 6 || m_state == 7) return resizedRect();
    return rectFrom(m_begin, m_end);
}

int ScreenSelection::hitHandle(const QPoint& at) const {
    if (m_state == 0 || m_state == 1) return 0;
    // On a small selection the squares overlap and the lowest code wins.
    for (int code = 1; code <= 8; ++code)
        if (m_handles[kHandleIndex[code]].contains(at)) return code;
    return 0;
}

bool ScreenSelection::inside(const QPoint& at) const {
    if (m_state == 0 || m_state == 1) return false;
    return currentRect().contains(at);
}

Qt::CursorShape ScreenSelection::cursorAt(const QPoint& at) const {
    switch (m_state) {
        case 0:
        case 1:
            return Qt::CrossCursor;
        case 2:
        case 5:
        case 7:
            return inside(at) ? Qt::SizeAllCursor : HandleCursor(hitHandle(at));
        case 4:
            return Qt::SizeAllCursor;
        case 6:
            // The handle's cursor stays even when the pointer leaves the square during the drag.
            return HandleCursor(m_handleCode);
        default:
            return Qt::ArrowCursor;
    }
}

void ScreenSelection::computeHandles() {
    const QRect& s = m_selected;
    const int midX = (s.left() + s.right()) / 2;
    const int midY = (s.top() + s.bottom()) / 2;
    // kHandleIndex depends on this order; change both together.
    const QPoint anchors[8] = {{s.left(), s.top()},     {s.right(), s.top()}, {s.left(), s.bottom()},
                               {s.right(), s.bottom()}, {midX, s.top()},      {midX, s.bottom()},
                               {s.left(), midY},        {s.right(), midY}};
    for (int i = 0; i < 8; ++i) m_handles[i] = Square(anchors[i]);
}

bool ScreenSelection::paintStep() {
    if (m_state == 0 || m_state == 3) return false;
    m_selected = currentRect();
    computeHandles();
    return true;
}

void ScreenSelection::commitReleased() {
    if (m_state != 5 && m_state != 7) return;
    m_begin = m_selected.topLeft();
    // rectFrom leaves its far point outside, so one pixel is added back: 10 to 30 is painted as 10
    // to 29, and 29 + 1 restores 30. Without it each commit would shrink the selection.
    m_end = m_selected.bottomRight() + QPoint(1, 1);
    m_moveBegin = m_moveEnd = QPoint(0, 0);
    m_state = 2;
}

QRect ScreenSelection::infoBoxRect() const {
    // A top of 51 puts the box at 1; a top of 50 leaves it level with the selection.
    const int top = m_selected.top() > kInfoHeight ? m_selected.top() - kInfoHeight : m_selected.top();
    return QRect(m_selected.right() + 1, top, kInfoWidth, kInfoHeight);
}

QString ScreenSelection::infoText() const {
    const QRect& s = m_selected;
    return QString(" 坐标信息\n x:%1 y:%2\n w:%3 h:%4")
        .arg(s.left(), 4)
        .arg(s.top(), 4)
        .arg(s.right() - s.left() + 1, 4)
        .arg(s.bottom() - s.top() + 1, 4);
}

QPoint ScreenSelection::toolBarPos(int toolBarWidth) const {
    return QPoint(m_selected.right() + 1 - toolBarWidth, m_selected.bottom() + 1);
}

QString ScreenSelection::confirmPath(const QString& dir, const QDateTime& now) {
    const QString stem = dir + "/ZQimage" + now.toString("yyyyMMddhhmmss");
    QString path = stem + ".png";
    for (int n = 1; QFileInfo::exists(path); ++n) path = QString("%1-%2.png").arg(stem).arg(n);
    return path;
}

QString ScreenSelection::saveAsName(const QString& answer) {
    return answer.contains(".png") ? answer : answer + ".png";
}
