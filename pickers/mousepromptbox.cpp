/*
 * Shows one of the two labels in its form and moves it beside the mouse. With a parent it is a
 * child widget; without one it is a floating window that lets clicks through. The primary screen's
 * size is read once, at construction, and moveFollow flips the box against it.
 */
#include "mousepromptbox.h"

#include <QGuiApplication>
#include <QScreen>

#include "pickergeometry.h"
#include "ui_mousepromptbox.h"

MousePromptBox::MousePromptBox(int mode, QWidget* parent) : QWidget(parent), ui(new Ui::MousePromptBox) {
    ui->setupUi(this);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_screenWidth = screen->geometry().width();
        m_screenHeight = screen->geometry().height();
    }
    if (parent) {
        setWindowFlags(Qt::FramelessWindowHint);
    } else {
        // A window of its own over the picker: never in the way of a click.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    // One label is hidden before adjustSize, so the box shrinks to the other.
    ui->AreaLabel->setVisible(mode == 0);
    ui->WindowLabe->setVisible(mode != 0);
    adjustSize();
}

MousePromptBox::~MousePromptBox() { delete ui; }

QLabel* MousePromptBox::getPromptWidget() const { return ui->AreaLabel; }

void MousePromptBox::moveFollow(uint x, uint y) {
    move(PickerGeometry::followPos(QPoint(int(x), int(y)), size(), QSize(m_screenWidth, m_screenHeight)));
}
