#pragma once

#include <QWidget>

class CUINcFramelessHelper;

// Translucent frameless tool window, moved by its body and resized by its edges.
class BaseWidget : public QWidget {
    Q_OBJECT

public:
    explicit BaseWidget(QWidget* parent = nullptr);
    // No detach: the helper, a child of this widget, restores it when the children go.
    ~BaseWidget() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CUINcFramelessHelper* m_framelessHelper;
};
