// Draws the client's own simple images (shadow, icons, button faces) into the Resources folders.
// The PNGs are committed; run this again only to change them:
//   cmake --build <build> --target kv_drawimages && <build>/Resources/kv_drawimages <source>/Resources
#include <QColor>
#include <QDir>
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>

namespace {

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool save(const QImage& image, const QString& root, const QString& name) {
    const QString path = root + "/" + name;
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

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

QImage cross(int size, double span, double width, QColor colour, QColor disc) {
    QImage image = blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double c = size / 2.0;
    if (disc.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QPointF(c, c), c - 0.5, c - 0.5);
    }
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    const double h = span / 2.0;
    p.drawLine(QPointF(c - h, c - h), QPointF(c + h, c + h));
    p.drawLine(QPointF(c - h, c + h), QPointF(c + h, c - h));
    return image;
}

// A filled disc with a mark: "i" (dot above a bar) or "!" (bar above a dot).
QImage badge(int size, QColor colour, bool info) {
    QImage image = blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double c = size / 2.0;
    const double r = c - 1.0;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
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
    return image;
}

QImage button(int w, int h, QColor top, QColor bottom, QColor border) {
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setBrush(fill);
    p.setPen(QPen(border, 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    return image;
}

// Speech-bubble frame for the error hint: a 30-pixel body with a tail in the bottom 10 pixels.
QImage hintFrame() {
    const int w = 205, h = 40, body = 30;
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, w - 1, body - 1), 3, 3);
    QPainterPath tail;
    tail.moveTo(14, body - 1.5);
    tail.lineTo(20, h - 1.5);
    tail.lineTo(28, body - 1.5);
    tail.closeSubpath();
    path = path.united(tail);
    p.setBrush(QColor(0xff, 0xf4, 0xee));
    p.setPen(QPen(QColor(0xff, 0xb0, 0x8a), 1));
    p.drawPath(path);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Resources folder>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QColor darkGrey(0x55, 0x55, 0x55);
    bool ok = true;
    ok &= save(shadow(), root, "OverallControl/shadow1.png");
    ok &= save(cross(20, 8, 1.6, darkGrey, Qt::transparent), root, "ChatRommN/closed.png");
    ok &= save(cross(24, 9, 1.8, darkGrey, QColor(255, 255, 255, 230)), root, "ClassRoom/closed_default.png");
    ok &= save(cross(24, 9, 1.8, QColor(0x22, 0x22, 0x22), QColor(0xc8, 0xc8, 0xc8, 240)), root,
               "ClassRoom/closed_pressed.png");
    ok &= save(badge(34, QColor(0x1a, 0x6f, 0xe3), true), root, "FindForm/tips.png");
    ok &= save(badge(23, QColor(0xff, 0x53, 0x00), false), root, "LoginForm/error.png");
    ok &= save(button(82, 26, QColor(0x4c, 0xc4, 0x6a), QColor(0x2f, 0xa8, 0x4f), QColor(0x29, 0x96, 0x46)),
               root, "FindForm/agree_default.png");
    ok &= save(button(82, 26, QColor(0x62, 0xd4, 0x7e), QColor(0x41, 0xba, 0x61), QColor(0x35, 0xa5, 0x53)),
               root, "FindForm/agree_hover.png");
    ok &= save(button(82, 26, QColor(0x2a, 0x9a, 0x47), QColor(0x22, 0x86, 0x3c), QColor(0x1d, 0x77, 0x35)),
               root, "FindForm/agree_pressed.png");
    ok &= save(button(82, 26, QColor(0xff, 0xff, 0xff), QColor(0xf2, 0xf2, 0xf2), QColor(0xc8, 0xc8, 0xc8)),
               root, "FindForm/cancel_default.png");
    ok &= save(button(82, 26, QColor(0xf7, 0xf7, 0xf7), QColor(0xe6, 0xe6, 0xe6), QColor(0xb4, 0xb4, 0xb4)),
               root, "FindForm/cancel_hover.png");
    ok &= save(button(82, 26, QColor(0xe0, 0xe0, 0xe0), QColor(0xd2, 0xd2, 0xd2), QColor(0xa0, 0xa0, 0xa0)),
               root, "FindForm/cancel_pressed.png");
    ok &= save(hintFrame(), root, "PersonForm/tips1.png");
    return ok ? 0 : 1;
}
