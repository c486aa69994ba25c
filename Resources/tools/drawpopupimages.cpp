// Draws the pictures of the shared popups into the Resources folders: the emoticon picker's panel and
// button hover, the screenshot tool's button and the outside-click popup's nine-part frame. The files
// are committed; run this again only to change them:
//   cmake --build <build> --target kv_drawpopupimages
//   QT_QPA_PLATFORM=offscreen <build>/Resources/kv_drawpopupimages <source>/Resources
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "drawkit.h"
#include "imagesaver.h"

using namespace drawkit;

namespace {

const QColor kBlue(0x1a, 0x6f, 0xe3);
const QColor kBorder(0xd4, 0xd8, 0xde);

// A soft shadow of `steps` rings around the rounded rectangle r.
void shadow(QPainter& p, const QRectF& r, double radius, int steps) {
    for (int i = steps; i > 0; --i) {
        solid(p, QColor(0, 0, 0, 6 + (steps - i) * 2));
        p.drawRoundedRect(r.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
    }
}

void drawAll(ImageSaver& out) {
    // The picker: a white panel over the grid with a tail pointing down at the emoticon button.
    out.png(drawn(380, 288,
                  [](QPainter& p) {
                      const QRectF panel(3, 3, 374, 262);
                      shadow(p, panel, 6, 3);
                      QPainterPath body;
                      body.addRoundedRect(panel, 6, 6);
                      body.addPath(triangle(QPointF(22, 264), QPointF(38, 280), QPointF(54, 264)));
                      body = body.simplified();
                      p.setPen(pen(kBorder, 1));
                      p.setBrush(Qt::white);
                      p.drawPath(body);
                  }),
            "ClassRoom/expression_background1.png");
    out.png(drawn(34, 34,
                  [](QPainter& p) {
                      p.setPen(pen(QColor(0x9c, 0xc2, 0xf5), 1));
                      p.setBrush(QColor(0xe6, 0xf0, 0xfd));
                      p.drawRoundedRect(QRectF(1.5, 1.5, 31, 31), 3, 3);
                  }),
            "ClassRoom/expression_hover_and_pressed.png");

    // The screenshot tool's buttons, white text on blue.
    out.png(drawn(52, 25, [](QPainter& p) { fillRoundedRect(p, QRectF(0, 0, 52, 25), 3, kBlue); }),
            "PersonForm/button_save_default.png");
    out.png(
        drawn(52, 25, [](QPainter& p) { fillRoundedRect(p, QRectF(0, 0, 52, 25), 3, kBlue.lighter(120)); }),
        "PersonForm/button_save_hover.png");

    // The popup frame, cut into nine with 20-pixel borders: a white card inside a soft shadow.
    out.png(drawn(64, 64,
                  [](QPainter& p) {
                      const QRectF card(10, 8, 44, 46);
                      shadow(p, card, 4, 8);
                      p.setPen(pen(kBorder, 1));
                      p.setBrush(Qt::white);
                      p.drawRoundedRect(card, 4, 4);
                  }),
            "ClassHall/b.png");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    return run(argc, argv, "Resources folder", drawAll);
}
