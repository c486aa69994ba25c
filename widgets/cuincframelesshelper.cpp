/*
 * Keeps one data object per attached widget and routes that widget's mouse, hover and leave events
 * to it. Attach creates the object and installs the filter; Detach and the destructor take it out
 * of the hash, restore the widget and delete it.
 */
#include "cuincframelesshelper.h"

#include <QEvent>
#include <QWidget>

#include "cuincwidgetdata.h"

namespace {
// Process-wide, used until SetBorderWidth is given a nonzero width.
int g_borderWidth = 5;
}

CUINcFramelessHelper::CUINcFramelessHelper(QObject* parent)
    : QObject(parent), d(new CUINcFramelessHelperPrivate) {}

CUINcFramelessHelper::~CUINcFramelessHelper() {
    // A copy of the keys, since take() changes the hash during the loop. The shared struct is
    // deleted last because each data object points to it.
    const QList<QWidget*> keys = d->widgetDataHash.keys();
    for (QWidget* widget : keys) {
        CUINcWidgetData* data = d->widgetDataHash.take(widget);
        Restore(data);
        delete data;
    }
    delete d;
}

void CUINcFramelessHelper::Attach(QWidget* widget) {
    // A second Attach is ignored: it would replace the data object and save flags that may have
    // changed since.
    if (!widget || d->widgetDataHash.contains(widget)) return;
    d->widgetDataHash.insert(widget, new CUINcWidgetData(d, widget));
    widget->installEventFilter(this);
}

void CUINcFramelessHelper::Detach(QWidget* widget) {
    CUINcWidgetData* data = d->widgetDataHash.take(widget);
    if (!data) return;
    widget->removeEventFilter(this);
    Restore(data);
    delete data;
}

void CUINcFramelessHelper::Restore(CUINcWidgetData* data) {
    QWidget* widget = data->Widget();
    // Read before the flags are put back, as that hides the widget and the old state would be
    // lost.
    const bool visible = widget->isVisible();
    widget->setMouseTracking(false);
    // Putting back the window flags hides the widget.
    widget->setWindowFlags(data->SavedWindowFlags());
    widget->setAttribute(Qt::WA_Hover, false);
    widget->setVisible(visible);
}

void CUINcFramelessHelper::SetMovable(bool movable) { d->movable = movable; }

void CUINcFramelessHelper::SetResizable(bool resizable) { d->resizable = resizable; }

void CUINcFramelessHelper::SetBorderWidth(int width) {
    if (width != 0) g_borderWidth = width;
}

int CUINcFramelessHelper::BorderWidth() { return g_borderWidth; }

bool CUINcFramelessHelper::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::HoverMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::Leave: {
            if (!watched->isWidgetType()) break;
            CUINcWidgetData* data = d->widgetDataHash.value(static_cast<QWidget*>(watched));
            if (data) data->HandleWidgetEvent(event);
            break;
        }
        default:
            break;
    }
    // Events are only observed, never consumed, so the widget still gets its own presses and
    // moves.
    return false;
}
