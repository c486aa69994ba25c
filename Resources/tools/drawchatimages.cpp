// Draws the pictures of the friend and chat windows into the Resources folders: the chat window's title
// and tool buttons, the default avatars, the user search's background, box and buttons, the add-friend
// inputs, the request box's delete icon and the unread dot. The files are committed; run this again only
// to change them:
//   cmake --build <build> --target kv_drawchatimages
//   QT_QPA_PLATFORM=offscreen <build>/Resources/kv_drawchatimages <source>/Resources
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "drawkit.h"
#include "imagesaver.h"

using namespace drawkit;

namespace {

// These constants stand above kStates because objects in one file are initialised in the order
// they are declared, and kStates reads kGrey and kBlue.
const QColor kBlue(0x1a, 0x6f, 0xe3);
const QColor kGrey(0x8a, 0x8f, 0x96);
const QColor kBorder(0xd1, 0xd1, 0xd2);
// darker(130) divides the colour's HSV value by 1.3, so kBlue's 227 becomes about 174. The
// underscore is part of the state names here, so base names used with this list do not end in one.
const std::vector<ImageSaver::State> kStates = {
    {"_default", kGrey}, {"_hover", kBlue}, {"_pressed", kBlue.darker(130)}};

// A round default avatar: a head and shoulders on a pale disc.
QImage avatar(int side) {
    return drawn(side, side, [side](QPainter& p) {
        const double s = side;
        solid(p, QColor(0xdc, 0xe4, 0xee));
        p.drawEllipse(QRectF(0, 0, s, s));
        solid(p, QColor(0x9f, 0xb3, 0xc8));
        // Sizes are fractions of the side, so both avatar sizes look alike. The head ends at 0.52
        // and the shoulders begin at 0.56, which leaves a strip of the disc between them.
        p.drawEllipse(QRectF(s * 0.33, s * 0.18, s * 0.34, s * 0.34));
        QPainterPath body;
        // This oval reaches down to 1.16 of the side, past the picture. Cutting it with the disc
        // keeps the shoulders out of the transparent corners.
        body.addEllipse(QRectF(s * 0.16, s * 0.56, s * 0.68, s * 0.6));
        QPainterPath disc;
        disc.addEllipse(QRectF(0, 0, s, s));
        p.drawPath(body.intersected(disc));
    });
}

// Draws a clock. The inset is a fixed 2 units while the hands scale with r: in a 16 unit square
// the ring has radius 6 and the hands are 4.48 and 3.52 long, so they stay inside it.
void history(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(2, 2, -2, -2));
    const QPointF centre = r.center();
    p.drawLine(centre, centre + QPointF(0, -r.height() * 0.28));
    p.drawLine(centre, centre + QPointF(r.width() * 0.22, 0));
}

void magnifier(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(
        QRectF(r.left() + r.width() * 0.15, r.top() + r.height() * 0.15, r.width() * 0.5, r.height() * 0.5));
    // The lens has its centre at 0.4 and radius 0.25, so its rim crosses the diagonal at 0.4 +
    // 0.25 * 0.7071 = 0.577. The handle starts there, at 0.58, and stays out of the glass.
    p.drawLine(QPointF(r.left() + r.width() * 0.58, r.top() + r.height() * 0.58),
               QPointF(r.right() - r.width() * 0.12, r.bottom() - r.height() * 0.12));
}

QImage inputBox(int w, int h) {
    return drawn(w, h, [w, h](QPainter& p) {
        p.setPen(pen(kBorder, 1));
        p.setBrush(Qt::white);
        // The pen is centred on the outline, so the half unit inset makes a 1 unit border cover
        // the outermost pixels exactly: 0 to 220 for a width of 220.
        p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 5, 5);
    });
}

void drawAll(ImageSaver& out) {
    out.png(avatar(40), "FindForm/portrait_big.png");
    out.png(avatar(30), "MsgVerify/touxiang_small.png");

    // The chat window's title buttons, white on its blue bar.
    out.png(glyphImage(20, 20, 10, Qt::white,
                       [](QPainter& p, const QRectF& r, const QColor& c) {
                           p.setPen(pen(c, 1.6));
                           p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
                       }),
            "ChatRommN/minimize.png");
    out.png(glyphImage(20, 20, 10, Qt::white,
                       [](QPainter& p, const QRectF& r, const QColor& c) {
                           p.setPen(pen(c, 1.4));
                           p.setBrush(Qt::NoBrush);
                           p.drawRect(r);
                       }),
            "ChatRommN/maxmize.png");
    out.png(glyphImage(20, 20, 10, Qt::white,
                       [](QPainter& p, const QRectF& r, const QColor& c) {
                           p.setPen(pen(c, 1.3));
                           p.setBrush(Qt::NoBrush);
                           p.drawRect(r.adjusted(0, 3, -3, 0));
                           // The back window is an open line, so its hidden corner is not drawn.
                           // In a 10 unit square the front window spans x 0 to 7 and y 3 to 10;
                           // the line starts on its top edge at (3, 3) and ends on its right edge
                           // at (7, 7).
                           p.drawPolyline(QPolygonF({r.topLeft() + QPointF(3, 3), r.topLeft() + QPointF(3, 0),
                                                     r.topRight(), r.bottomRight() + QPointF(0, -3),
                                                     r.bottomRight() + QPointF(-3, -3)}));
                       }),
            "OverallControl/restore.png");
    out.states("ChatRommN/history", glyphDrawer(20, 20, 16, history), kStates);
    // cross returns a finished image, so a lambda wraps it into the colour-to-image form that
    // states takes.
    out.states(
        "ChatRommN/history_closed", [](const QColor& c) { return cross(20, 8, 1.6, c, Qt::transparent); },
        kStates);
    // The send button is blue at rest, so it needs its own list. lighter(115) would raise the HSV
    // value 227 to 261; Qt caps it at 255 and lowers the saturation instead.
    const std::vector<ImageSaver::State> sendStates = {
        {"_default", kBlue}, {"_hover", kBlue.lighter(115)}, {"_pressed", kBlue.darker(120)}};
    out.states(
        "ChatRommN/send_button",
        [](const QColor& c) {
            // The size appears in the canvas and in the rectangle; change both together.
            return drawn(74, 24, [c](QPainter& p) { fillRoundedRect(p, QRectF(0, 0, 74, 24), 4, c); });
        },
        sendStates);

    // The user search.
    out.png(drawn(552, 421,
                  [](QPainter& p) {
                      fillRoundedRect(p, QRectF(0, 0, 552, 421), 6,
                                      gradient(QPointF(0, 0), QPointF(552, 421), QColor(0x12, 0x5c, 0xcf),
                                               QColor(0x3d, 0x9a, 0xf5)));
                  }),
            "FindForm/background.png");
    out.png(drawn(280, 28, [](QPainter& p) { fillRoundedRect(p, QRectF(0, 0, 280, 28), 4, Qt::white); }),
            "FindForm/search_box_default.png");
    out.states("FindForm/search", glyphDrawer(28, 28, 16, magnifier), kStates);
    out.png(drawn(30, 30,
                  [](QPainter& p) {
                      solid(p, QColor(255, 255, 255, 60));
                      p.drawEllipse(QRectF(1, 1, 28, 28));
                      p.setPen(pen(Qt::white, 2.2));
                      p.drawLine(QPointF(15, 8), QPointF(15, 22));
                      p.drawLine(QPointF(8, 15), QPointF(22, 15));
                  }),
            "FindForm/add_default.png");
    out.png(drawn(50, 50,
                  [](QPainter& p) {
                      solid(p, QColor(0xe0, 0x6a, 0x3b));
                      p.drawEllipse(QRectF(9, 9, 32, 32));
                      solid(p, QColor(0xb8, 0x4a, 0x25));
                      p.drawEllipse(QRectF(16, 15, 7, 6));
                      p.drawEllipse(QRectF(27, 26, 9, 7));
                      p.setPen(pen(QColor(255, 255, 255, 160), 1.6));
                      p.setBrush(Qt::NoBrush);
                      // The ring is drawn last and whole, so it crosses in front of the disc,
                      // which shows through its partly transparent white. It shares the disc's
                      // centre, (25, 25).
                      p.drawEllipse(QRectF(3, 19, 44, 12));
                  }),
            "FindForm/mars.png");
    out.png(inputBox(220, 75), "FindForm/input_box_default.png");
    out.png(inputBox(220, 23), "FindForm/input_box_small_default.png");
    out.png(glyphImage(14, 14, 12, QColor(0x40, 0x43, 0x45),
                       [](QPainter& p, const QRectF& r, const QColor& c) {
                           p.setPen(pen(c, 1.2));
                           p.setBrush(Qt::NoBrush);
                           p.drawLine(QPointF(r.left(), r.top() + 2), QPointF(r.right(), r.top() + 2));
                           p.drawLine(QPointF(r.center().x() - 2, r.top()),
                                      QPointF(r.center().x() + 2, r.top()));
                           // In a 12 unit square the lid lies at y 2 and the can runs from y 4 to
                           // 12, so a gap separates them.
                           p.drawRect(QRectF(r.left() + 1.5, r.top() + 4, r.width() - 3, r.height() - 4));
                       }),
            "FindForm/delete.png");

    // The unread marker of a friend row.
    out.png(drawn(14, 12,
                  [](QPainter& p) {
                      solid(p, QColor(0xf0, 0x3e, 0x3e));
                      p.drawEllipse(QRectF(3, 2, 8, 8));
                  }),
            "BuildGroup/red_dot.png");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    return run(argc, argv, "Resources folder", drawAll);
}
