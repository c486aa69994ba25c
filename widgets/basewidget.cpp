/*
 * Sets up a translucent frameless window and hands its mouse handling to a helper that filters its
 * events; painting is all the widget does itself.
 */
#include "basewidget.h"

#include <QPainter>
#include <QPixmap>

#include "cuincframelesshelper.h"
#include "ninesliceshadow.h"
#include "windowtranslucency.h"

BaseWidget::BaseWidget(QWidget* parent) : QWidget(parent) {
    // Must precede Attach, which records the flags of that moment as the ones to put back later.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_framelessHelper = new CUINcFramelessHelper(this);
    m_framelessHelper->Attach(this);
    m_framelessHelper->SetMovable(true);
    m_framelessHelper->SetResizable(true);
    // Static, so it also changes the border of windows made earlier; 9 gives edge zones 10 pixels
    // deep.
    CUINcFramelessHelper::SetBorderWidth(9);
    WindowTranslucency::instance();
}

BaseWidget::~BaseWidget() = default;

void BaseWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!WindowTranslucency::shadowed(this)) return;
    // The bundle has no such image: the window shows only its children over a transparent background.
    QPainter painter(this);
    NineSliceShadow::Paint(&painter, size(),
                           QPixmap(":/OverallControl/Resources/OverallControl/background_4.png"));
}
