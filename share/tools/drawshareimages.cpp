// Draws the share frame's and the pickers' images into share/images. The PNGs are committed;
// run this again only to change them:
//   cmake --build <build> --target kv_drawshareimages && <build>/share/kv_drawshareimages
//   <source>/share/images
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>

#include "drawkit.h"
#include "imagesaver.h"

using namespace drawkit;

namespace {

// Used for the tools' hover glyphs, the board button's hover face, the move tab and the
// watermark's triangle, so a change here alters all of them at the next run.
const QColor kBlue(0x1a, 0x6f, 0xe3);
const QColor kGrey(0x62, 0x62, 0x62);

// The circle spans 4 to 16 both ways, which leaves a clear margin of 4 pixels in the 20 x 20
// picture.
QImage dot(const QColor& c) {
    return drawn(20, 20, [c](QPainter& p) {
        solid(p, c);
        p.drawEllipse(QPointF(10, 10), 6, 6);
    });
}

// Tool glyphs, 30 x 22, drawn in one colour.
void penGlyph(QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.6));
    QPainterPath path;
    path.moveTo(10, 17);
    path.lineTo(11, 13);
    path.lineTo(19, 5);
    path.lineTo(22, 8);
    path.lineTo(14, 16);
    path.closeSubpath();
    p.drawPath(path);
    // The band runs straight across the shaft: (17, 7) lies on the edge from (11, 13) to (19, 5),
    // and (20, 10) on the one from (22, 8) to (14, 16). Moving the outline means moving these
    // points too.
    p.drawLine(QPointF(17, 7), QPointF(20, 10));
}
void rubberGlyph(QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.6));
    QPainterPath path;
    path.moveTo(9, 13);
    path.lineTo(16, 6);
    path.lineTo(22, 12);
    path.lineTo(17, 17);
    path.lineTo(13, 17);
    path.closeSubpath();
    p.drawPath(path);
    // Both ends sit on the outline's slanted edges, so the line splits the rubber without sticking
    // out of it.
    p.drawLine(QPointF(12, 10), QPointF(18, 16));
    p.drawLine(QPointF(13, 17), QPointF(23, 17));
}
// A letter T built from three strokes instead of text, so its shape does not depend on the fonts
// installed.
void wordsGlyph(QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.8));
    p.drawLine(QPointF(9, 5), QPointF(21, 5));
    p.drawLine(QPointF(15, 5), QPointF(15, 17));
    p.drawLine(QPointF(12, 17), QPointF(18, 17));
}
void deleteGlyph(QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.6));
    p.drawLine(QPointF(9, 6), QPointF(21, 6));
    p.drawLine(QPointF(13, 4), QPointF(17, 4));
    // The top edge falls on the lid's line at y = 6, and the lid overhangs the can by 2 pixels on
    // each side.
    p.drawRect(QRectF(11, 6, 8, 11));
    p.drawLine(QPointF(14, 9), QPointF(14, 14));
    p.drawLine(QPointF(16, 9), QPointF(16, 14));
}
void backGlyph(QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.8));
    QPainterPath path;
    path.moveTo(10, 9);
    path.lineTo(18, 9);
    // The bend reaches x = 21.75 at its middle, not the control points' 23. The path stays open,
    // since closing it would join the tail to the arrow's tip.
    path.cubicTo(23, 9, 23, 17, 18, 17);
    path.lineTo(13, 17);
    p.drawPath(path);
    p.drawLine(QPointF(10, 9), QPointF(13, 6));
    p.drawLine(QPointF(10, 9), QPointF(13, 12));
}

// A tool glyph's picture in the colour it is given.
std::function<QImage(const QColor&)> toolPicture(void (*glyph)(QPainter&, const QColor&)) {
    // The outer lambda copies the glyph pointer because it outlives this call. The inner one holds
    // c by reference, which relies on drawn() running it before it returns.
    return [glyph](const QColor& c) { return drawn(30, 22, [&](QPainter& p) { glyph(p, c); }); };
}

QImage face(int w, int h, const QColor& fill) {
    return drawn(w, h, [=](QPainter& p) { fillRoundedRect(p, QRectF(0, 0, w, h), 4, fill); });
}

// Small icons beside button texts, 14 x 14.
QImage boardIcon(const QColor& c) {
    return drawn(14, 14, [c](QPainter& p) {
        p.setPen(pen(c, 1.3));
        p.setBrush(Qt::NoBrush);
        // The 1.3 wide stroke reaches 0.65 beyond the rectangle, so the outline covers 0.85 to
        // 13.15 across and is not clipped by the 14 pixel picture.
        p.drawRoundedRect(QRectF(1.5, 2.5, 11, 8), 1.5, 1.5);
        p.drawLine(QPointF(5, 10.5), QPointF(3.5, 13));
        p.drawLine(QPointF(9, 10.5), QPointF(10.5, 13));
        p.drawLine(QPointF(4, 8), QPointF(7, 5));
        p.drawLine(QPointF(7, 5), QPointF(10, 7));
    });
}
QImage closedIcon(const QColor& c) {
    return drawn(14, 14, [c](QPainter& p) {
        p.setPen(pen(c, 1.3));
        p.setBrush(Qt::NoBrush);
        // Radius 5.5 plus half the pen's width ends at 0.85 and 13.15, just inside the picture; a
        // larger radius would soon be cut at the edges.
        p.drawEllipse(QPointF(7, 7), 5.5, 5.5);
        p.drawLine(QPointF(5, 5), QPointF(9, 9));
        p.drawLine(QPointF(9, 5), QPointF(5, 9));
    });
}
QImage shareIcon(const QColor& c) {
    return drawn(12, 12, [c](QPainter& p) {
        solid(p, c);
        p.drawPath(triangle(QPointF(3, 1.5), QPointF(10.5, 6), QPointF(3, 10.5)));
    });
}
QImage cancelIcon(const QColor& c) {
    return drawn(12, 12, [c](QPainter& p) {
        p.setPen(pen(c, 1.6));
        p.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
        p.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
    });
}

// The move handle: a blue tab with a grip, and the strip's border image behind it.
QImage moveTab() {
    return drawn(152, 8, [](QPainter& p) {
        solid(p, kBlue);
        QPainterPath path;
        // The shape is 12 high in a picture of 8, so its lower rounded corners are cut off: the
        // tab is round at the top and square at the bottom.
        path.addRoundedRect(QRectF(0, 0, 152, 12), 4, 4);
        p.drawPath(path);
    });
}
QImage moveGrip() {
    return drawn(152, 8, [](QPainter& p) {
        solid(p, QColor(255, 255, 255, 220));
        // Centres run from 61 to 91 in steps of 6, so the row's middle is 76, half of the width of
        // 152. Another count or step needs another start.
        for (int i = 0; i < 6; ++i) p.drawEllipse(QPointF(61 + i * 6, 4), 1.3, 1.3);
    });
}

// The watermark: the product name on a dark, half-transparent badge.
QImage watermark() {
    return drawn(150, 60, [](QPainter& p) {
        fillRoundedRect(p, QRectF(0.5, 0.5, 149, 59), 10, QColor(20, 40, 80, 150));
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawEllipse(QPointF(28, 30), 14, 14);
        p.setBrush(kBlue);
        // The corners average to about x = 27.7, close to the disc's centre at 28, so the triangle
        // looks centred although its box is not.
        p.drawPath(triangle(QPointF(23, 22), QPointF(37, 30), QPointF(23, 38)));
        QFont font;
        // A size in pixels keeps the text's height independent of the screen's resolution. No
        // family is set, so the letters come from the default font of the machine that draws them.
        font.setPixelSize(20);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 235));
        // The box has the badge's full height, which centres the text on y = 30, level with the
        // disc.
        p.drawText(QRectF(48, 0, 100, 60), Qt::AlignVCenter | Qt::AlignLeft, "Kelvora");
    });
}

void drawAll(ImageSaver& out) {
    const QString form = "ShareForm/";

    out.png(dot(QColor("#ff0000")), form + "red.png");
    out.png(dot(QColor("#00cbff")), form + "blue.png");
    out.png(dot(QColor("#00ff00")), form + "green.png");
    out.png(dot(QColor("#000000")), form + "black.png");

    // Each state pairs a name with the colour its glyph is drawn in; the five tools share this
    // pair.
    const std::vector<ImageSaver::State> tool = {{"default", kGrey}, {"hover", kBlue}};
    out.states(form + "pen_", toolPicture(penGlyph), tool);
    out.states(form + "rubber_", toolPicture(rubberGlyph), tool);
    out.states(form + "words_", toolPicture(wordsGlyph), tool);
    out.states(form + "delete_", toolPicture(deleteGlyph), tool);
    out.states(form + "back_", toolPicture(backGlyph), tool);
    // Faces of the same 30 x 22 size as the tool glyphs; the pressed tint is the darker of the
    // two.
    out.png(face(30, 22, QColor(0xdc, 0xe9, 0xfb)), form + "pen_pressed.png");
    out.png(face(30, 22, QColor(0xee, 0xf4, 0xfd)), form + "pen_hover_blue.png");

    // Dark on the strip, white on the button's blue face.
    const std::vector<ImageSaver::State> text = {{"default", QColor("#404345")}, {"hover", Qt::white}};
    out.states(form + "drawing_board_", boardIcon, text);
    out.states(form + "closed_", closedIcon, text);
    out.png(face(84, 22, kBlue), form + "drawing_board_hover_blue.png");
    out.png(face(84, 22, QColor(0x12, 0x55, 0xb4)), form + "drawing_board_pressed.png");

    out.states(form + "share_", shareIcon, text);
    out.states(form + "cancel_", cancelIcon, text);

    out.png(moveTab(), form + "move.png");
    out.png(moveGrip(), "Share/Moving_block1.png");
    out.png(watermark(), "ClassRoom/watermark.png");
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before anything is drawn: Qt's fonts, which the watermark's text needs, work only
    // with a QGuiApplication. On a machine without a display, choose Qt's offscreen platform.
    QGuiApplication app(argc, argv);
    return run(argc, argv, "share/images", drawAll);
}
