/*
 * Draws an image at any target size without distorting its corners: they are copied one to one,
 * the edges stretch along their length and the middle stretches both ways.
 */
#include "ninesliceshadow.h"

#include <QPainter>
#include <QPixmap>
#include <QRect>

void NineSliceShadow::Paint(QPainter* painter, const QSize& target, const QPixmap& image) {
    if (image.isNull()) return;
    const int c = kCorner;
    const int w = target.width();
    const int h = target.height();
    const int pw = image.width();
    const int ph = image.height();

    // With corners of 10 and a 100 by 60 target, the middle piece is 80 by 40 at (10, 10). Target
    // and image must both exceed two corners in each direction.
    const struct {
        QRect to;
        QRect from;
    } pieces[] = {
        {QRect(0, 0, c, c), QRect(0, 0, c, c)},
        {QRect(0, c, c, h - 2 * c), QRect(0, c, c, ph - 2 * c)},
        {QRect(0, h - c, c, c), QRect(0, ph - c, c, c)},
        {QRect(c, 0, w - 2 * c, c), QRect(c, 0, pw - 2 * c, c)},
        {QRect(c, c, w - 2 * c, h - 2 * c), QRect(c, c, pw - 2 * c, ph - 2 * c)},
        {QRect(c, h - c, w - 2 * c, c), QRect(c, ph - c, pw - 2 * c, c)},
        {QRect(w - c, 0, c, c), QRect(pw - c, 0, c, c)},
        {QRect(w - c, c, c, h - 2 * c), QRect(pw - c, c, c, ph - 2 * c)},
        {QRect(w - c, h - c, c, c), QRect(pw - c, ph - c, c, c)},
    };
    for (const auto& piece : pieces) painter->drawPixmap(piece.to, image, piece.from);
}
