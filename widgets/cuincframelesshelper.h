#pragma once

#include <QHash>
#include <QObject>

class QWidget;
class CUINcWidgetData;

// State shared by the widgets of one helper; each CUINcWidgetData reads the switches from it.
struct CUINcFramelessHelperPrivate {
    QHash<QWidget*, CUINcWidgetData*> widgetDataHash;
    bool movable = true;
    bool resizable = true;
};

// Gives frameless windows back moving and resizing: an event filter on each attached top-level widget.
// A left drag near an edge resizes from that edge or corner, a drag elsewhere moves the window, and
// hovering near an edge shows the matching resize cursor.
class CUINcFramelessHelper : public QObject {
public:
    explicit CUINcFramelessHelper(QObject* parent = nullptr);
    // Restores every widget still attached (the filter itself goes with this object).
    ~CUINcFramelessHelper() override;

    void Attach(QWidget* widget);
    void Detach(QWidget* widget);
    void SetMovable(bool movable);
    void SetResizable(bool resizable);

    // Shared by all frameless windows of the process; 0 is ignored.
    static void SetBorderWidth(int width);
    static int BorderWidth();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void Restore(CUINcWidgetData* data);

    CUINcFramelessHelperPrivate* d;
};
