#include "basedialog.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include "ninesliceshadow.h"
#include "windowtranslucency.h"

BaseDialog::BaseDialog(QWidget* parent) : myDialog(parent) {
    // Dialog type dropped on purpose; a derived window sets the flags it needs.
    setWindowFlags(Qt::FramelessWindowHint);
    WindowTranslucency::instance();
}

BaseDialog::~BaseDialog() = default;

void BaseDialog::keyPressEvent(QKeyEvent* event) {
    // Escape would reject the dialog; the windows close only through their own buttons.
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

void BaseDialog::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Drawn opaque, or filling the screen, the window has no margin for a shadow.
    if (!WindowTranslucency::shadowed(this)) return;
    QPainter painter(this);
    NineSliceShadow::Paint(&painter, size(),
                           QPixmap(":/OverallControl/Resources/OverallControl/shadow1.png"));
}
