/*
 * Turns one widget's mouse events into moves, resizes and cursor changes. A left press fixes the
 * edges and the grab offset, and every move until the release uses them. With no left button down,
 * moves choose the cursor instead. Edges are measured on the visible frame, which is smaller than
 * the window when a mask cuts its margins off.
 */
#include "cuincwidgetdata.h"

#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QWidget>

#include "cuincframelesshelper.h"

CUINcWidgetData::CUINcWidgetData(CUINcFramelessHelperPrivate* ownerData, QWidget* widget)
    : m_ownerData(ownerData), m_widget(widget), m_windowFlags(widget->windowFlags()) {
    // Without tracking, moves arrive only while a button is down and the cursor could not follow
    // the edges.
    m_widget->setMouseTracking(true);
    m_widget->setAttribute(Qt::WA_Hover, true);
}

void CUINcWidgetData::HandleWidgetEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            HandleMousePress(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            HandleMouseRelease(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            HandleMouseMove(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::Leave:
            HandleLeave(event);
            break;
        case QEvent::HoverMove:
            HandleHoverMove(static_cast<QHoverEvent*>(event));
            break;
        default:
            break;
    }
}

void CUINcWidgetData::HandleMousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_leftButtonPressed = true;
    // Edges are decided once per drag: the pointer may leave the zone while resizing without
    // turning the drag into a move.
    m_pressedEdges.Recalculate(event->globalX(), event->globalY(), VisibleFrame(),
                               CUINcFramelessHelper::BorderWidth());
    // Grab offset inside the frame: a press at (250, 140) on a window at (200, 100) stores (50,
    // 40), and a move to (260, 150) then puts the window at (210, 110).
    m_dragPos = event->globalPos() - m_widget->frameGeometry().topLeft();
}

void CUINcWidgetData::HandleMouseRelease(QMouseEvent* event) {
    // Releasing another button does not end a left drag.
    if (event->button() != Qt::LeftButton) return;
    m_leftButtonPressed = false;
    m_pressedEdges.Clear();
}

void CUINcWidgetData::HandleMouseMove(QMouseEvent* event) {
    if (m_leftButtonPressed) {
        // With resizing switched off, a drag that starts on an edge falls through and moves the
        // window.
        if (m_ownerData->resizable && m_pressedEdges.onEdges)
            ResizeWidget(event->globalPos());
        else if (m_ownerData->movable)
            MoveWidget(event->globalPos());
    } else if (m_ownerData->resizable) {
        UpdateCursorShape(event->globalPos());
    }
}

void CUINcWidgetData::HandleLeave(QEvent*) {
    // During a drag the pointer can outrun the window, so the resize cursor stays until the button
    // is up.
    if (!m_leftButtonPressed) m_widget->unsetCursor();
}

void CUINcWidgetData::HandleHoverMove(QHoverEvent* event) {
    if (m_ownerData->resizable) UpdateCursorShape(m_widget->mapToGlobal(event->pos()));
}

void CUINcWidgetData::UpdateCursorShape(const QPoint& globalPos) {
    // A window filling the screen offers no resize cursor, and one left from before is taken back.
    if (m_widget->isFullScreen() || m_widget->isMaximized()) {
        if (m_cursorShapeChanged) m_widget->unsetCursor();
        return;
    }

    // Kept apart from m_pressedEdges, so hovering never changes the edges of a running drag.
    m_hoverEdges.Recalculate(globalPos.x(), globalPos.y(), VisibleFrame(),
                             CUINcFramelessHelper::BorderWidth());

    // Corners come first because a corner point also has both of its side flags set.
    if (m_hoverEdges.onTopLeftEdge || m_hoverEdges.onBottomRightEdge) {
        m_widget->setCursor(Qt::SizeFDiagCursor);
        m_cursorShapeChanged = true;
    } else if (m_hoverEdges.onTopRightEdge || m_hoverEdges.onBottomLeftEdge) {
        m_widget->setCursor(Qt::SizeBDiagCursor);
        m_cursorShapeChanged = true;
    } else if (m_hoverEdges.onLeftEdge || m_hoverEdges.onRightEdge) {
        m_widget->setCursor(Qt::SizeHorCursor);
        m_cursorShapeChanged = true;
    } else if (m_hoverEdges.onTopEdge || m_hoverEdges.onBottomEdge) {
        m_widget->setCursor(Qt::SizeVerCursor);
        // Remembered so that leaving the edge zone unsets only a cursor set here, not on every
        // move inside the window.
        m_cursorShapeChanged = true;
    } else if (m_cursorShapeChanged) {
        m_widget->unsetCursor();
        m_cursorShapeChanged = false;
    }
}

// Moves the pressed sides of the frame to the pointer and leaves the others. Returns false, with
// result untouched, when the pointer has crossed the opposite side.
bool CUINcWidgetData::ResizedGeometry(const QRect& frame, const CUINcEdgeFlags& pressed, int x, int y,
                                      const QSize& minimum, QRect* result) {
    int left = frame.left();
    int top = frame.top();
    int right = frame.right();
    int bottom = frame.bottom();
    const QRect original(QPoint(left, top), QPoint(right, bottom));

    // One branch at most applies, corners before sides; testing a side first would let a corner
    // drag change only one direction.
    if (pressed.onTopLeftEdge) {
        left = x;
        top = y;
    } else if (pressed.onBottomLeftEdge) {
        left = x;
        bottom = y;
    } else if (pressed.onTopRightEdge) {
        right = x;
        top = y;
    } else if (pressed.onBottomRightEdge) {
        right = x;
        bottom = y;
    } else if (pressed.onLeftEdge) {
        left = x;
    } else if (pressed.onRightEdge) {
        right = x;
    } else if (pressed.onTopEdge) {
        top = y;
    } else if (pressed.onBottomEdge) {
        bottom = y;
    }

    if (right < left || bottom < top) return false;

    // Too narrow a result puts the moved side back instead of clamping it. With a frame of 100 to
    // 299 and a minimum of 150, dragging the left side to 200 leaves 100 pixels, so left returns
    // to 100; at 150 it is accepted.
    if (right - left + 1 < minimum.width()) {
        if (left != original.left())
            left = original.left();
        else
            right = original.right();
    }
    // Height is checked on its own, so a corner drag can be refused in one direction and still
    // follow in the other.
    if (bottom - top + 1 < minimum.height()) {
        if (top != original.top())
            top = original.top();
        else
            bottom = original.bottom();
    }

    *result = QRect(QPoint(left, top), QPoint(right, bottom));
    return true;
}

QRect CUINcWidgetData::VisibleFrame() const {
    const QRegion mask = m_widget->mask();
    // An empty region means no mask is set, and the whole frame is visible.
    if (mask.isEmpty()) return m_widget->frameGeometry();
    // The mask is in widget coordinates; the shift makes it global, like the pointer positions it
    // is compared with.
    return mask.boundingRect().translated(m_widget->geometry().topLeft());
}

void CUINcWidgetData::ResizeWidget(const QPoint& globalPos) {
    // The visible frame follows the mouse; the cut-off margins keep their width around it.
    const QRect frame = m_widget->frameGeometry();
    const QRect visible = VisibleFrame();
    // Widths of the hidden margins, all 0 without a mask. With 10 on each side, a minimum width of
    // 200 becomes 180 for the visible part, and adding the margins back gives 200 again.
    const QMargins cut(visible.left() - frame.left(), visible.top() - frame.top(),
                       frame.right() - visible.right(), frame.bottom() - visible.bottom());
    QRect geometry;
    if (ResizedGeometry(visible, m_pressedEdges, globalPos.x(), globalPos.y(),
                        m_widget->minimumSize().shrunkBy(cut), &geometry))
        m_widget->setGeometry(geometry.marginsAdded(cut));
}

// Subtracting the grab offset keeps the same point of the window under the pointer.
void CUINcWidgetData::MoveWidget(const QPoint& globalPos) { m_widget->move(globalPos - m_dragPos); }
