#pragma once

#include "mydialog.h"

// Frameless dialog base of the client's windows: paints its own drop shadow and ignores Escape.
// X11 windows carry no window-class drop shadow, so there is none to remove here.
class BaseDialog : public myDialog {
    Q_OBJECT

public:
    explicit BaseDialog(QWidget* parent = nullptr);
    ~BaseDialog() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
