// Draws the login window's own images into the Resources folders: the title strip, the title-bar glyphs,
// the account row's delete button and the animated "logging in" spinner (a GIF, which Qt reads but does
// not write, so this tool encodes it itself). The files are committed; run this again only to change them:
//   cmake --build <build> --target kv_drawloginimages && <build>/Resources/kv_drawloginimages
//   <source>/Resources
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "drawkit.h"
#include "gifwriter.h"
#include "imagesaver.h"

using namespace drawkit;

namespace {

const QColor kBlue(0x1a, 0x6f, 0xe3);

// The top of the login card: a blue band with rounded top corners, soft light circles and an emblem of a
// screen showing a play mark (a live class).
QImage titleStrip() {
    const int w = 294, h = 130;
    return drawn(w, h, [&](QPainter& p) {
        QPainterPath band;
        band.moveTo(0, h);
        band.lineTo(0, 6);
        band.quadTo(0, 0, 6, 0);
        band.lineTo(w - 6, 0);
        band.quadTo(w, 0, w, 6);
        band.lineTo(w, h);
        band.closeSubpath();
        p.fillPath(
            band, gradient(QPointF(0, 0), QPointF(w, h), QColor(0x12, 0x5c, 0xcf), QColor(0x3d, 0x9a, 0xf5)));

        p.setClipPath(band);
        solid(p, QColor(255, 255, 255, 22));
        p.drawEllipse(QPointF(w - 30, 20), 70, 70);
        p.setBrush(QColor(255, 255, 255, 16));
        p.drawEllipse(QPointF(20, h + 10), 80, 80);
        p.setClipping(false);

        // Emblem: a rounded screen with a stand and a play triangle.
        const QPointF c(w / 2.0, 72);
        QRectF screen(c.x() - 30, c.y() - 22, 60, 40);
        p.setBrush(Qt::white);
        p.drawRoundedRect(screen, 6, 6);
        p.drawRoundedRect(QRectF(c.x() - 14, screen.bottom() + 4, 28, 4), 2, 2);
        p.fillPath(triangle(QPointF(c.x() - 7, c.y() - 11), QPointF(c.x() + 11, c.y() - 2),
                            QPointF(c.x() - 7, c.y() + 7)),
                   kBlue);
    });
}

QImage minimiseGlyph() {
    return drawn(12, 12, [](QPainter& p) {
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1.5, 6.5), QPointF(10.5, 6.5));
    });
}

// The account box's drop-down mark.
QImage chevron() {
    return drawn(12, 12, [](QPainter& p) {
        p.setPen(pen(QColor(0x80, 0x80, 0x80), 1.6));
        p.drawPolyline(QPolygonF({QPointF(2, 4.5), QPointF(6, 8.5), QPointF(10, 4.5)}));
    });
}

// One spinner frame on white: twelve dots round a circle, the lead dot darkest, the tail fading.
QImage spinnerFrame(int size, int frame, int frames) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double c = size / 2.0;
    const double ring = size * 0.36;
    const double dot = size * 0.075;
    for (int i = 0; i < frames; ++i) {
        const int age = (frame - i + frames) % frames;
        const double strength = 1.0 - age / double(frames);
        QColor colour = kBlue;
        colour.setAlphaF(0.12 + 0.88 * strength * strength);
        const double angle = 2 * M_PI * i / frames - M_PI / 2;
        p.setBrush(colour);
        p.drawEllipse(QPointF(c + ring * qCos(angle), c + ring * qSin(angle)), dot, dot);
    }
    return image;
}

// The spinner's frames are the one blue blended over white, so its table is a ramp from white to the blue
// and a pixel's entry is how far it is from white towards the blue, read from the red channel (the one
// that moves most).
QByteArray spinner() {
    const int size = 48, frames = 12;
    std::array<QRgb, 256> ramp;
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        ramp[i] = qRgb(qRound(255 + (kBlue.red() - 255) * t), qRound(255 + (kBlue.green() - 255) * t),
                       qRound(255 + (kBlue.blue() - 255) * t));
    }
    const auto index = [](const QColor& c) {
        const double t = (255 - c.red()) / double(255 - kBlue.red());
        return qBound(0, qRound(t * 255), 255);
    };
    GifWriter gif(size, size, ramp);
    for (int f = 0; f < frames; ++f) gif.addFrame(spinnerFrame(size, f, frames), 8, index);
    return gif.data();
}

void drawAll(ImageSaver& out) {
    out.png(titleStrip(), "Login/loginTop.png");
    out.png(minimiseGlyph(), "LoginForm/min.png");
    out.png(cross(12, 8, 1.6, Qt::white, Qt::transparent), "LoginForm/close.png");
    out.png(cross(15, 6, 1.4, Qt::white, QColor(0x9a, 0xa4, 0xb1)), "LoginForm/delete.png");
    out.png(chevron(), "LoginForm/arrow.png");
    out.file(spinner(), "LoginForm/logining.gif");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    return run(argc, argv, "Resources folder", drawAll);
}
