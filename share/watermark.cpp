#include "watermark.h"

#include <QGraphicsOpacityEffect>
#include <QRegion>

#include "desktopcomposition.h"
#include "shareresources.h"
#include "ui_watermark.h"

watermark::watermark(QWidget* parent) : QWidget(parent), ui(new Ui::watermark) {
    ShareResources::init();
    ui->setupUi(this);
    // Transparent for input: clicks on the badge reach the shared window below it.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    if (kvos::DesktopComposition::translucentWindows()) setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    ui->wartmark->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_opacity = new QGraphicsOpacityEffect;
    m_opacity->setOpacity(0.8);
    ui->wartmark->setGraphicsEffect(m_opacity);
}

watermark::~watermark() {
    ui->wartmark->setGraphicsEffect(nullptr);  // deletes the opacity effect
    delete ui;
}

void watermark::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the badge is drawn: without a compositing manager the see-through margin would show black.
    setMask(QRegion(ui->wartmark->geometry()));
}
