// Draws the client's own simple images (shadow, icons, button faces) into the Resources folders.
// The PNGs are committed; run this again only to change them:
//   cmake --build <build> --target kv_drawimages && <build>/Resources/kv_drawimages <source>/Resources
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "drawkit.h"
#include "imagesaver.h"

using namespace drawkit;

namespace {

// Soft shadow around a card: darkest just inside, fading to nothing at the image border.
QImage shadow() {
    const int size = 57;
    const double inset = 10.0;  // where the card's edge lies
    const double radius = 6.0;
    QImage image = blank(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distance outside a rounded rectangle inset from the border (card shifted 1 px down).
            const double cx = x + 0.5, cy = y + 0.5 - 1.0;
            const double lo = inset + radius, hiX = size - inset - radius, hiY = size - inset - radius;
            const double dx = qMax(qMax(lo - cx, cx - hiX), 0.0);
            const double dy = qMax(qMax(lo - cy, cy - hiY), 0.0);
            const double outside = qSqrt(dx * dx + dy * dy) - radius;
            double alpha;
            if (outside <= 0)
                alpha = 70;
            else
                alpha = 70 * qExp(-(outside * outside) / 18.0);
            if (alpha < 1) alpha = 0;
            image.setPixelColor(x, y, QColor(0, 0, 0, int(alpha)));
        }
    }
    return image;
}

// A filled disc with a mark: "i" (dot above a bar) or "!" (bar above a dot).
QImage badge(int size, QColor colour, bool info) {
    return drawn(size, size, [&](QPainter& p) {
        const double c = size / 2.0;
        const double r = c - 1.0;
        solid(p, colour);
        p.drawEllipse(QPointF(c, c), r, r);
        p.setBrush(Qt::white);
        const double barW = size * 0.13;
        const double dot = barW * 0.62;
        if (info) {
            p.drawEllipse(QPointF(c, c - r * 0.48), dot, dot);
            p.drawRoundedRect(QRectF(c - barW / 2, c - r * 0.22, barW, r * 0.78), barW / 2, barW / 2);
        } else {
            p.drawRoundedRect(QRectF(c - barW / 2, c - r * 0.6, barW, r * 0.78), barW / 2, barW / 2);
            p.drawEllipse(QPointF(c, c + r * 0.48), dot, dot);
        }
    });
}

QImage button(int w, int h, QColor top, QColor bottom, QColor border) {
    return drawn(w, h, [&](QPainter& p) {
        p.setBrush(gradient(QPointF(0, 0), QPointF(0, h), top, bottom));
        p.setPen(QPen(border, 1));
        p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    });
}

// Speech-bubble frame for the error hint: a 30-pixel body with a tail in the bottom 10 pixels.
QImage hintFrame() {
    const int w = 205, h = 40, body = 30;
    return drawn(w, h, [&](QPainter& p) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0.5, 0.5, w - 1, body - 1), 3, 3);
        path = path.united(triangle(QPointF(14, body - 1.5), QPointF(20, h - 1.5), QPointF(28, body - 1.5)));
        p.setBrush(QColor(0xff, 0xf4, 0xee));
        p.setPen(QPen(QColor(0xff, 0xb0, 0x8a), 1));
        p.drawPath(path);
    });
}

void drawAll(ImageSaver& out) {
    const QColor darkGrey(0x55, 0x55, 0x55);
    out.png(shadow(), "OverallControl/shadow1.png");
    out.png(cross(20, 8, 1.6, darkGrey, Qt::transparent), "ChatRommN/closed.png");
    out.png(cross(24, 9, 1.8, darkGrey, QColor(255, 255, 255, 230)), "ClassRoom/closed_default.png");
    out.png(cross(24, 9, 1.8, QColor(0x22, 0x22, 0x22), QColor(0xc8, 0xc8, 0xc8, 240)),
            "ClassRoom/closed_pressed.png");
    out.png(badge(34, QColor(0x1a, 0x6f, 0xe3), true), "FindForm/tips.png");
    out.png(badge(23, QColor(0xff, 0x53, 0x00), false), "LoginForm/error.png");
    // Each look of the two buttons: the gradient's top and bottom and the border.
    const struct {
        const char* name;
        QColor top, bottom, border;
    } buttons[] = {
        {"agree_default", QColor(0x4c, 0xc4, 0x6a), QColor(0x2f, 0xa8, 0x4f), QColor(0x29, 0x96, 0x46)},
        {"agree_hover", QColor(0x62, 0xd4, 0x7e), QColor(0x41, 0xba, 0x61), QColor(0x35, 0xa5, 0x53)},
        {"agree_pressed", QColor(0x2a, 0x9a, 0x47), QColor(0x22, 0x86, 0x3c), QColor(0x1d, 0x77, 0x35)},
        {"cancel_default", QColor(0xff, 0xff, 0xff), QColor(0xf2, 0xf2, 0xf2), QColor(0xc8, 0xc8, 0xc8)},
        {"cancel_hover", QColor(0xf7, 0xf7, 0xf7), QColor(0xe6, 0xe6, 0xe6), QColor(0xb4, 0xb4, 0xb4)},
        {"cancel_pressed", QColor(0xe0, 0xe0, 0xe0), QColor(0xd2, 0xd2, 0xd2), QColor(0xa0, 0xa0, 0xa0)},
    };
    for (const auto& b : buttons)
        out.png(button(82, 26, b.top, b.bottom, b.border), QString("FindForm/%1.png").arg(b.name));
    out.png(hintFrame(), "PersonForm/tips1.png");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return run(argc, argv, "Resources folder", drawAll);
}
