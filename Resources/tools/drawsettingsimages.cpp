// Draws the settings dialog's images (test results, level squares) and the classroom's volume popups'
// images into the Resources folders. The files are committed; run this again only to change them:
//   cmake --build <build> --target kv_drawsettingsimages
//   QT_QPA_PLATFORM=offscreen <build>/Resources/kv_drawsettingsimages <source>/Resources
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include "drawkit.h"
#include "imagesaver.h"

using namespace drawkit;

namespace {

const QColor kBlue(0x3d, 0x8b, 0xf3);
const QColor kGreen(0x2e, 0xb8, 0x5c);
const QColor kRed(0xf0, 0x4a, 0x3c);
const QColor kGlyph(0xc8, 0xcc, 0xd2);  // on the classroom's dark left bar
const QColor kWhite(0xff, 0xff, 0xff);
const QColor kGrey(0x8a, 0x8f, 0x96);

// A coloured disc with a white mark: a tick when ok is true, otherwise an exclamation mark.
QImage resultIcon(const QColor& colour, bool ok) {
    return drawn(16, 16, [&](QPainter& p) {
        solid(p, colour);
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        p.setPen(pen(kWhite, 1.8));
        if (ok) {
            QPainterPath tick;
            tick.moveTo(4.2, 8.3);
            tick.lineTo(7, 11);
            tick.lineTo(11.8, 5.2);
            // Painting a path also fills it, treating an open one as closed. With the disc's brush
            // still set, the tick could become a filled triangle.
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.drawLine(QPointF(8, 3.8), QPointF(8, 9));
            // The point takes its size from the 1.8 pen. The stroke above ends at 9, which leaves
            // the gap that makes the two read as one mark.
            p.drawPoint(QPointF(8, 12));
        }
    });
}

QImage square(const QColor& colour) {
    return drawn(5, 13, [&](QPainter& p) { p.fillRect(QRectF(0, 0, 5, 13), colour); });
}

void micGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(pen(c, w * 0.08));
    p.setBrush(Qt::NoBrush);
    // The corner radius is half the capsule's width, 0.16 of 0.32, so both ends are half circles.
    p.drawRoundedRect(QRectF(r.center().x() - w * 0.16, r.top() + w * 0.04, w * 0.32, w * 0.56), w * 0.16,
                      w * 0.16);
    QPainterPath cup;
    cup.moveTo(r.center().x() - w * 0.3, r.top() + w * 0.42);
    // Both control points lie at 0.9 of the width, but the curve itself goes only as low as 0.25 *
    // 0.42 + 0.75 * 0.9 = 0.78. The stem below starts at exactly that height, so changing the
    // curve means moving the stem as well.
    cup.cubicTo(r.center().x() - w * 0.3, r.top() + w * 0.9, r.center().x() + w * 0.3, r.top() + w * 0.9,
                r.center().x() + w * 0.3, r.top() + w * 0.42);
    p.drawPath(cup);
    p.drawLine(QPointF(r.center().x(), r.top() + w * 0.78), QPointF(r.center().x(), r.bottom() - w * 0.04));
}

// The body is a filled outline and the two sound waves are strokes, so pen and brush are set anew
// between them. The lower points are measured up from the bottom, which makes the shape
// symmetrical in a square rectangle.
void speakerGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    solid(p, c);
    QPainterPath body;
    body.moveTo(r.left() + w * 0.08, r.top() + w * 0.36);
    body.lineTo(r.left() + w * 0.28, r.top() + w * 0.36);
    body.lineTo(r.left() + w * 0.52, r.top() + w * 0.12);
    body.lineTo(r.left() + w * 0.52, r.bottom() - w * 0.12);
    body.lineTo(r.left() + w * 0.28, r.bottom() - w * 0.36);
    body.lineTo(r.left() + w * 0.08, r.bottom() - w * 0.36);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(pen(c, w * 0.07));
    p.setBrush(Qt::NoBrush);
    // The arc starts 50 degrees below three o'clock and spans 100, so it opens evenly to the
    // right. The second wave has the same angles in a larger box.
    p.drawArc(QRectF(r.left() + w * 0.4, r.top() + w * 0.3, w * 0.3, w * 0.4), -50 * 16, 100 * 16);
    p.drawArc(QRectF(r.left() + w * 0.36, r.top() + w * 0.16, w * 0.56, w * 0.68), -50 * 16, 100 * 16);
}

// The glyph struck through: muted.
Glyph struck(const Glyph& glyph, const QColor& strike) {
    // The returned function is called after struck has returned, so it holds copies of the glyph
    // and the strike colour instead of references. The strike is drawn last to lie over the glyph,
    // and keeps its own colour whatever colour the glyph is given.
    return [glyph, strike](QPainter& p, const QRectF& r, const QColor& c) {
        glyph(p, r, c);
        p.setPen(pen(strike, r.width() * 0.09));
        p.drawLine(r.topLeft() + QPointF(r.width() * 0.1, r.height() * 0.1),
                   r.bottomRight() - QPointF(r.width() * 0.1, r.height() * 0.1));
    };
}

// A popup's check-box picture: 50 x 45, the glyph centred, on a hover background when given.
QImage popupIcon(const Glyph& glyph, const QColor& colour, const QColor& background = Qt::transparent) {
    return drawn(50, 45, [&](QPainter& p) {
        // A background with alpha 0, such as the default, is skipped and leaves the picture
        // transparent around the glyph.
        if (background.alpha()) p.fillRect(QRectF(0, 0, 50, 45), background);
        // The offsets centre the 22-unit glyph: (50 - 22) / 2 = 14 across and (45 - 22) / 2 = 11.5
        // down.
        glyph(p, QRectF(14, 11.5, 22, 22), colour);
    });
}

// Pictures of one control share a size across their states, so they can replace each other without
// moving anything.
void drawAll(ImageSaver& out) {
    out.png(resultIcon(kGreen, true), "SystemSetting/ok.png");
    out.png(resultIcon(kRed, false), "SystemSetting/test_failed.png");
    out.png(square(kBlue), "OverallControl/volume_square_Y_.png");
    out.png(square(QColor(0xd5, 0xd8, 0xdc)), "OverallControl/volume_square_N_.png");

    const QString room = "ClassRoom/";
    // A radius of 2 on a height of 4 gives the strip fully rounded ends.
    out.png(drawn(140, 4, [](QPainter& p) { fillRoundedRect(p, QRectF(0, 0, 140, 4), 2, QColor(0xe5, 0xe7, 0xe5)); }),
            room + "volume_strip.png");
    out.png(drawn(16, 16,
                  [](QPainter& p) {
                      // The pen is centred on the circle's edge, so a width of 2 reaches from 0.5
                      // to 15.5 and stays inside the 16 pixels. The dot, from 5.5 to 10.5, shares
                      // the centre at 8.
                      p.setPen(pen(kBlue, 2));
                      p.setBrush(kWhite);
                      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
                      solid(p, kBlue);
                      p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
                  }),
            room + "radio_button_Y_default.png");
    out.png(drawn(16, 16,
                  [](QPainter& p) {
                      p.setPen(pen(QColor(0xb4, 0xb8, 0xbe), 2));
                      p.setBrush(QColor(0xf0, 0xf1, 0xf2));
                      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
                  }),
            room + "radio_button_Y_hover.png");
    out.png(drawn(170, 45,
                  [](QPainter& p) {
                      // The alpha of 235 lets a little of what lies behind show through. The panel
                      // leaves two transparent pixels above, below and at the right.
                      fillRoundedRect(p, QRectF(0, 2, 168, 41), 4, QColor(0x2b, 0x2e, 0x33, 235));
                  }),
            room + "basecolor_volume.png");

    // With alpha 0, popupIcon paints no background, so the pictures given this colour stand out by
    // their white glyph alone.
    const QColor hover(0xff, 0xff, 0xff, 0);
    const Glyph mic = micGlyph, speaker = speakerGlyph;
    out.png(popupIcon(mic, kGlyph), room + "microphone_default.png");
    out.png(popupIcon(mic, kWhite, hover), room + "microphone_default_hover.png");
    out.png(popupIcon(mic, kBlue), room + "microphone_pressed.png");
    // In the two muted pictures of each device only the glyph changes, from grey to white; the
    // strike stays red in both.
    out.png(popupIcon(struck(mic, kRed), kGrey), room + "guanbi_default.png");
    out.png(popupIcon(struck(mic, kRed), kWhite, hover), room + "microphone_disable.png");
    out.png(popupIcon(speaker, kGlyph), room + "speaker_default.png");
    out.png(popupIcon(speaker, kWhite, hover), room + "speaker_default_hover.png");
    out.png(popupIcon(speaker, kBlue), room + "speaker_pressed.png");
    out.png(popupIcon(struck(speaker, kRed), kGrey), room + "mute_default.png");
    out.png(popupIcon(struck(speaker, kRed), kWhite, hover), room + "speaker_disable.png");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    return run(argc, argv, "Resources folder", drawAll);
}
