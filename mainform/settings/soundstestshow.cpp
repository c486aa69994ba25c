/*
 * Paints the meter as one row, with the unlit squares starting where the lit ones end.
 */
#include "soundstestshow.h"

#include <QPainter>
#include <QPixmap>

SoundsTestShow::SoundsTestShow(QWidget* parent) : QWidget(parent) {}

void SoundsTestShow::paintEvent(QPaintEvent*) {
    static const QPixmap lit(":/OverallControl/volume_square_Y_.png");
    static const QPixmap unlit(":/OverallControl/volume_square_N_.png");
    QPainter painter(this);
    const int step = lit.width() + 1;
    const int count = qMax(m_value, 0);
    for (int i = 0; i < count; ++i) painter.drawPixmap(2 + i * step, 0, lit);
    // With 30 lit squares the limit is -5, so no unlit one is drawn.
    for (int j = 0; j < 25 - count; ++j) painter.drawPixmap(2 + count * step + j * step, 0, unlit);
}
