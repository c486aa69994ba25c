#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include "cuincedgeflags.h"

class QEvent;
class QMouseEvent;
class QHoverEvent;
class QWidget;
struct CUINcFramelessHelperPrivate;

// Move and resize state of one widget attached to a CUINcFramelessHelper.
class CUINcWidgetData {
public:
    // Saves the widget's window flags and turns on mouse tracking and hover events for it.
    CUINcWidgetData(CUINcFramelessHelperPrivate* ownerData, QWidget* widget);

    QWidget* Widget() const { return m_widget; }
    Qt::WindowFlags SavedWindowFlags() const { return m_windowFlags; }
    void HandleWidgetEvent(QEvent* event);

    // The frame after dragging the pressed edges to the global point (x, y), or false when the
    // widget must stay as it is. A dimension that would fall below the minimum keeps its old edges.
    static bool ResizedGeometry(const QRect& frame, const CUINcEdgeFlags& pressed, int x, int y,
                                const QSize& minimum, QRect* result);

private:
    // The frame the user sees: all of it, or the inside of a mask (a translucent window drawn opaque is
    // cut to its body); its edges are the ones to grab.
    QRect VisibleFrame() const;
    void HandleMousePress(QMouseEvent* event);
    void HandleMouseRelease(QMouseEvent* event);
    void HandleMouseMove(QMouseEvent* event);
    void HandleLeave(QEvent* event);
    void HandleHoverMove(QHoverEvent* event);
    void UpdateCursorShape(const QPoint& globalPos);
    void ResizeWidget(const QPoint& globalPos);
    void MoveWidget(const QPoint& globalPos);

    CUINcFramelessHelperPrivate* m_ownerData;
    QWidget* m_widget;
    QPoint m_dragPos;
    CUINcEdgeFlags m_pressedEdges;
    CUINcEdgeFlags m_hoverEdges;
    bool m_leftButtonPressed = false;
    bool m_cursorShapeChanged = false;
    Qt::WindowFlags m_windowFlags;
};
