// Draws the menu's, the about box's, the personal-data window's and the avatar editor's images into the
// Resources folders: the menu panel and its icons, the about picture and close button, the editor's
// background and placeholder, and the default avatar. The files are committed; run this again only to
// change them:
//   cmake --build <build> --target kv_drawprofileimages && <build>/Resources/kv_drawprofileimages
//   <source>/Resources
#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "drawkit.h"
#include "imagesaver.h"

using namespace drawkit;

namespace {

const QColor kBlue(0x1a, 0x6f, 0xe3);
const QColor kLightBlue(0x3d, 0x9a, 0xf5);
const QColor kGrey(0x60, 0x6a, 0x75);
const QColor kWhite(Qt::white);

// Eight spokes 45 degrees apart make the teeth, running from 0.3 to 0.46 of the width out from the
// centre; the ring at 0.3 joins their inner ends. In a rectangle 13 wide that is 3.9 to 5.98.
void gearGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.12));
    p.setBrush(Qt::NoBrush);
    const QPointF m = r.center();
    const double outer = r.width() * 0.46, inner = r.width() * 0.3;
    for (int i = 0; i < 8; ++i) {
        // Translate and rotate add to what is already set, so each tooth starts from the saved
        // state. Without the restore the second tooth would be shifted twice, and the circles
        // below, placed at m in the caller's coordinates, would land elsewhere.
        p.save();
        p.translate(m);
        p.rotate(i * 45);
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        p.restore();
    }
    p.drawEllipse(m, inner, inner);
    p.drawEllipse(m, r.width() * 0.1, r.width() * 0.1);
}

// Two opposed arrows, each with half a head: the upper points right, the lower left. Heights are
// fractions of the width too, so r should be square, as for the other glyphs here.
void switchGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.1));
    p.setBrush(Qt::NoBrush);
    const double w = r.width();
    p.drawLine(QPointF(r.left() + w * 0.1, r.top() + w * 0.32),
               QPointF(r.right() - w * 0.1, r.top() + w * 0.32));
    p.drawLine(QPointF(r.right() - w * 0.3, r.top() + w * 0.12),
               QPointF(r.right() - w * 0.1, r.top() + w * 0.32));
    p.drawLine(QPointF(r.left() + w * 0.1, r.top() + w * 0.68),
               QPointF(r.right() - w * 0.1, r.top() + w * 0.68));
    p.drawLine(QPointF(r.left() + w * 0.3, r.top() + w * 0.88),
               QPointF(r.left() + w * 0.1, r.top() + w * 0.68));
}

void lockGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(pen(c, w * 0.1));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so 0 to
    // 180 * 16 is the upper half. It ends at half the box's height, 0.05 + 0.3 = 0.35, which is
    // where the two legs below begin; they reach the body's top at 0.45.
    p.drawArc(QRectF(r.left() + w * 0.25, r.top() + w * 0.05, w * 0.5, w * 0.6), 0, 180 * 16);
    p.drawLine(QPointF(r.left() + w * 0.25, r.top() + w * 0.35),
               QPointF(r.left() + w * 0.25, r.top() + w * 0.45));
    p.drawLine(QPointF(r.right() - w * 0.25, r.top() + w * 0.35),
               QPointF(r.right() - w * 0.25, r.top() + w * 0.45));
    fillRoundedRect(p, QRectF(r.left() + w * 0.12, r.top() + w * 0.45, w * 0.76, w * 0.5), w * 0.08, c);
}

void exitGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const double w = r.width();
    p.setPen(pen(c, w * 0.11));
    p.setBrush(Qt::NoBrush);
    // Starting at 60 degrees, the negative span runs 300 degrees clockwise and stops at 120. That
    // leaves a 60-degree gap centred on the top, through which the upright stroke passes down to
    // the centre.
    p.drawArc(QRectF(r.left() + w * 0.1, r.top() + w * 0.12, w * 0.8, w * 0.8), 60 * 16, -300 * 16);
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.center().y()));
}

void crossGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.12));
    // Both strokes stop 0.2 of the width short of the corners, 3.2 in a rectangle 16 wide.
    p.drawLine(r.topLeft() + QPointF(r.width() * 0.2, r.width() * 0.2),
               r.bottomRight() - QPointF(r.width() * 0.2, r.width() * 0.2));
    p.drawLine(QPointF(r.right() - r.width() * 0.2, r.top() + r.width() * 0.2),
               QPointF(r.left() + r.width() * 0.2, r.bottom() - r.width() * 0.2));
}

// A head and shoulders on a soft disc: the avatar of a user without a picture.
QImage person(int size, const QColor& disc, const QColor& figure) {
    return drawn(size, size, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QRectF(0, 0, size, size));
        p.setBrush(figure);
        // At size 80 the head is centred at (40, 32) with a radius of 13.6, so it ends at 45.6,
        // four pixels above the shoulders' top at 49.6.
        p.drawEllipse(QPointF(size * 0.5, size * 0.4), size * 0.17, size * 0.17);
        QPainterPath body;
        // The shoulders' ellipse reaches 1.12 times the size, below the picture. Intersecting it
        // with the disc's outline trims it to the round edge, so no figure colour spills into the
        // transparent corners.
        body.addEllipse(QRectF(size * 0.2, size * 0.62, size * 0.6, size * 0.5));
        QPainterPath round;
        round.addEllipse(QRectF(0, 0, size, size));
        p.drawPath(body.intersected(round));
    });
}

// The results of the saves are not looked at here: ImageSaver remembers a failure itself, and the
// remaining pictures are still drawn.
void drawAll(ImageSaver& out) {
    // The menu: a white panel with a soft edge, its pointer at the bottom left toward the menu button.
    out.png(drawn(126, 201,
                  [](QPainter& p) {
                      p.setPen(QPen(QColor(0xc9, 0xd3, 0xdd), 1));
                      p.setBrush(kWhite);
                      QPainterPath panel;
                      panel.addRoundedRect(QRectF(0.5, 0.5, 125, 192), 4, 4);
                      // The pointer's base at 192 lies half a unit inside the panel, whose lower
                      // edge is at 192.5. Simplifying merges the overlapping shapes into one
                      // outline, so the border does not run across the pointer's base.
                      panel.addPolygon(QPolygonF({QPointF(14, 192), QPointF(22, 200.5), QPointF(30, 192)}));
                      p.drawPath(panel.simplified());
                  }),
            "PersonForm/more_panel.png");
    // Each icon below is saved once per entry, for example as PersonForm/exit_default.png in grey
    // and PersonForm/exit_hover.png in white.
    const std::vector<ImageSaver::State> states{{"_default", kGrey}, {"_hover", kWhite}};
    out.states("PersonForm/system_settings", glyphDrawer(16, 16, 13, gearGlyph), states);
    out.states("PersonForm/switch", glyphDrawer(16, 16, 13, switchGlyph), states);
    out.states("PersonForm/password", glyphDrawer(16, 16, 13, lockGlyph), states);
    out.states("PersonForm/exit", glyphDrawer(16, 16, 13, exitGlyph), states);

    // The editor: a white card with a blue band at the top, and the placeholder avatar.
    out.png(drawn(220, 195,
                  [](QPainter& p) {
                      fillRoundedRect(p, QRectF(0, 0, 220, 195), 4, kWhite);
                      // The band is drawn 70 high but clipped at 60, so its rounded lower corners
                      // fall away and it ends in a straight edge, while its upper corners still
                      // match the card's.
                      p.setClipRect(QRectF(0, 0, 220, 60));
                      fillRoundedRect(p, QRectF(0, 0, 220, 70), 4,
                                      gradient(QPointF(0, 0), QPointF(220, 60), kBlue, kLightBlue));
                  }),
            "PersonForm/changeportrait_background.png");
    out.png(person(80, QColor(0xe4, 0xea, 0xf1), QColor(0xa9, 0xb6, 0xc4)), "PersonForm/head_portrait.png");
    out.png(person(62, QColor(0xd6, 0xe6, 0xfa), QColor(0x7f, 0xa9, 0xde)), "OverallControl/touxiang.png");

    // The about box: its close button and a banner with the program's name.
    out.png(glyphImage(30, 30, 16, kWhite, crossGlyph), "ChatRommN/cancel_default.png");
    QImage banner = drawn(380, 65, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 380, 65), gradient(QPointF(0, 0), QPointF(380, 65), kBlue, kLightBlue));
        p.setPen(QPen(QColor(255, 255, 255, 60), 2));
        p.setBrush(Qt::NoBrush);
        // The rings grow as they move right and down, from radius 40 at (330, 10) to radius 80 at
        // (360, 30). The image's edge cuts them off, and the pen's alpha of 60 lets the gradient
        // show through.
        for (int i = 0; i < 6; ++i) p.drawEllipse(QPointF(330 + i * 6, 10 + i * 4), 40 + i * 8, 40 + i * 8);
        QFont font;
        // A size in pixels keeps the text in proportion to the 65-pixel banner whatever the
        // screen's resolution.
        font.setPixelSize(26);
        font.setBold(true);
        p.setFont(font);
        p.setPen(kWhite);
        p.drawText(QRectF(24, 0, 300, 65), Qt::AlignVCenter | Qt::AlignLeft, "Kelvora");
    });
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG stores no alpha, so the picture is converted to an opaque format first; the gradient
    // has already covered every pixel. It is encoded into memory because ImageSaver::png writes
    // PNG only, and file() takes finished bytes.
    banner.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", 92);
    out.file(jpeg, "MainFormN/2.jpg");
}

}  // namespace

int main(int argc, char** argv) {
    // The banner draws text, and Qt needs a QGuiApplication for fonts, so it is created before any
    // drawing starts.
    QGuiApplication app(argc, argv);
    return run(argc, argv, "Resources folder", drawAll);
}
