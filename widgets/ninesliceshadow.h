#pragma once

class QPainter;
class QPixmap;
class QSize;

// Paints a frame image over a whole widget: 20-pixel corners as they are, edges stretched along
// their length, the centre stretched both ways.
class NineSliceShadow {
public:
    static constexpr int kCorner = 20;
    static void Paint(QPainter* painter, const QSize& target, const QPixmap& image);
};
