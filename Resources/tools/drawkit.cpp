/*
 * Creates the canvases, pens, fills and basic shapes from which images are drawn, and runs a
 * drawing tool from its command line to its exit code. run hands an ImageSaver to the tool's draw
 * callback; image builders go through drawn, which wraps a painter round a blank canvas and passes
 * it to a paint callback. solid and fillRoundedRect leave their brush and missing outline set on
 * the painter, so later shapes inherit them.
 */
#include "drawkit.h"

#include "imagesaver.h"

#include <QPainter>
#include <cstdio>

namespace drawkit {

QImage blank(int w, int h) {
    // A new QImage has uninitialised pixels, so the fill is what makes it transparent.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage drawn(int w, int h, const std::function<void(QPainter&)>& paint) {
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    // Ends painting while the image is still here, before it is returned.
    p.end();
    return image;
}

QImage glyphImage(int w, int h, double span, const QColor& colour, const Glyph& glyph) {
    return drawn(
        w, h, [&](QPainter& p) { glyph(p, QRectF((w - span) / 2.0, (h - span) / 2.0, span, span), colour); });
}

std::function<QImage(const QColor&)> glyphDrawer(int w, int h, double span, const Glyph& glyph) {
    // Captures by value: the returned function outlives this call, so a reference to glyph or
    // colour settings could dangle.
    return [=](const QColor& colour) { return glyphImage(w, h, span, colour, glyph); };
}

QImage cross(int size, double span, double width, const QColor& colour, const QColor& disc) {
    return drawn(size, size, [&](QPainter& p) {
        const double c = size / 2.0;
        if (disc.alpha() > 0) {
            solid(p, disc);
            p.drawEllipse(QPointF(c, c), c - 0.5, c - 0.5);
        }
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        // span is the side of the square whose diagonals are drawn: size 20 and span 8 give
        // corners at 6 and 14.
        const double half = span / 2.0;
        p.drawLine(QPointF(c - half, c - half), QPointF(c + half, c + half));
        p.drawLine(QPointF(c - half, c + half), QPointF(c + half, c - half));
    });
}

QPen pen(const QColor& colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QLinearGradient gradient(const QPointF& from, const QPointF& to, const QColor& start, const QColor& end) {
    QLinearGradient fill(from, to);
    fill.setColorAt(0, start);
    fill.setColorAt(1, end);
    return fill;
}

void solid(QPainter& p, const QBrush& brush) {
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
}

void fillRoundedRect(QPainter& p, const QRectF& r, double radius, const QBrush& brush) {
    solid(p, brush);
    p.drawRoundedRect(r, radius, radius);
}

QPainterPath triangle(const QPointF& a, const QPointF& b, const QPointF& c) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

int run(int argc, char** argv, const char* folder, const std::function<void(ImageSaver&)>& draw) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <%s>\n", argv[0], folder);
        return 2;
    }
    ImageSaver out(QString::fromLocal8Bit(argv[1]));
    draw(out);
    return out.ok() ? 0 : 1;
}

}  // namespace drawkit
