// Draws the main window's images into the Resources folders: the tray's online and offline icons, the
// group arrow, the tab and bar glyphs, the live badge, the default class cover and the collection stars.
// The files are committed; run this again only to change them:
//   cmake --build <build> --target kv_drawmainformimages && <build>/Resources/kv_drawmainformimages
//   <source>/Resources
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "drawkit.h"
#include "imagesaver.h"

using namespace drawkit;

namespace {

// Used for the online tray icon's play mark and the checked tabs.
const QColor kBlue(0x1a, 0x6f, 0xe3);
// The resting colour of tabs and bar glyphs, the offline tray icon's play mark, and the base of
// the hollow star's outline, so a change here alters all of these.
const QColor kGrey(0x8a, 0x94, 0xa0);
const QColor kRed(0xe8, 0x3b, 0x3b);

// This window's glyphs fill 70% of the image's shorter side.
QImage icon(int w, int h, const Glyph& glyph, const QColor& color) {
    // The shorter side decides, so a wide image keeps a square glyph: 96 x 32 gives a span of
    // 22.4, centred from x 36.8 to 59.2.
    return glyphImage(w, h, qMin(w, h) * 0.7, color, glyph);
}

// A screen with a play mark: the program's emblem.
void emblem(QPainter& p, const QRectF& r, const QColor& screenColor, const QColor& markColor) {
    // The screen takes 62% of the height, starting 10% down, which leaves room for the stand
    // below. With the tray's 20-pixel square at (6, 6) it runs from y 8 to 20.4, and the stand
    // starts at 22.4.
    const QRectF screen(r.left(), r.top() + r.height() * 0.1, r.width(), r.height() * 0.62);
    fillRoundedRect(p, screen, r.width() * 0.1, screenColor);
    // The stand has no colour of its own: it relies on the brush and the missing outline that
    // fillRoundedRect has just left on the painter.
    p.drawRoundedRect(QRectF(r.center().x() - r.width() * 0.22, screen.bottom() + r.height() * 0.1,
                             r.width() * 0.44, r.height() * 0.09),
                      2, 2);
    const QPointF m = screen.center();
    // Half the mark's height. The point lies s right of the centre but the flat side only 0.7 s
    // left of it, since a triangle's weight sits near its flat side.
    const qreal s = screen.height() * 0.28;
    p.setBrush(markColor);
    p.drawPath(triangle(QPointF(m.x() - s * 0.7, m.y() - s), QPointF(m.x() + s, m.y()),
                        QPointF(m.x() - s * 0.7, m.y() + s)));
}

// An open book drawn as one stroke: from the top of the spine round the left page to the spine's
// foot, round the right page back to the top, then down the spine. Each segment starts where the
// last one ended, so their order matters.
void bookGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.09));
    // drawPath also fills with the current brush, and classCover calls this with its background
    // gradient still set; without this line the pages would be filled.
    p.setBrush(Qt::NoBrush);
    QPainterPath book;
    const QPointF top(r.center().x(), r.top() + r.height() * 0.18);
    const QPointF bottom(r.center().x(), r.bottom() - r.height() * 0.05);
    book.moveTo(top);
    book.quadTo(r.left() + r.width() * 0.25, r.top(), r.left(), r.top() + r.height() * 0.12);
    book.lineTo(r.left(), r.bottom() - r.height() * 0.15);
    book.quadTo(r.left() + r.width() * 0.25, r.bottom() - r.height() * 0.25, bottom.x(), bottom.y());
    book.quadTo(r.right() - r.width() * 0.25, r.bottom() - r.height() * 0.25, r.right(),
                r.bottom() - r.height() * 0.15);
    book.lineTo(r.right(), r.top() + r.height() * 0.12);
    book.quadTo(r.right() - r.width() * 0.25, r.top(), top.x(), top.y());
    book.lineTo(bottom);
    p.drawPath(book);
}

// A head above a shoulder shape. Callers may pass a rectangle that is not square, as
// addPersonGlyph and defaultHead do.
void personGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    solid(p, c);
    // Both sides come from the width, so the head stays round in a tall rectangle. It clears the
    // shoulders, which peak at 48% of the height, only while 0.4 of the width is less than that.
    p.drawEllipse(QRectF(r.center().x() - r.width() * 0.2, r.top(), r.width() * 0.4, r.width() * 0.4));
    QPainterPath body;
    body.moveTo(r.left() + r.width() * 0.08, r.bottom());
    body.quadTo(r.left() + r.width() * 0.1, r.top() + r.height() * 0.48, r.center().x(),
                r.top() + r.height() * 0.48);
    body.quadTo(r.right() - r.width() * 0.1, r.top() + r.height() * 0.48, r.right() - r.width() * 0.08,
                r.bottom());
    body.closeSubpath();
    p.drawPath(body);
}

void bubbleGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    solid(p, c);
    const QRectF bubble(r.left(), r.top() + r.height() * 0.08, r.width(), r.height() * 0.7);
    p.drawRoundedRect(bubble, r.width() * 0.2, r.width() * 0.2);
    QPainterPath tail;
    // The tail starts one pixel inside the bubble, so the two antialiased shapes overlap and no
    // faint seam shows between them. The path is left open because filling closes it.
    tail.moveTo(r.left() + r.width() * 0.25, bubble.bottom() - 1);
    tail.lineTo(r.left() + r.width() * 0.2, r.bottom());
    tail.lineTo(r.left() + r.width() * 0.5, bubble.bottom() - 1);
    p.drawPath(tail);
    // The three dots are painted white, not cut out, so they show only when c is another colour.
    p.setBrush(Qt::white);
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(QPointF(bubble.center().x() + i * r.width() * 0.24, bubble.center().y()),
                      r.width() * 0.07, r.width() * 0.07);
}

void magnifierGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.11));
    p.setBrush(Qt::NoBrush);
    const qreal d = r.width() * 0.62;
    p.drawEllipse(QRectF(r.left(), r.top(), d, d));
    // The handle starts at 0.88 d on both axes, about 0.54 d from the lens's centre and so just
    // beyond its radius of 0.5 d. The thick pen and its round cap close that gap.
    p.drawLine(QPointF(r.left() + d * 0.88, r.top() + d * 0.88), QPointF(r.right(), r.bottom()));
}

void crossGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // Takes 20% off each side, so the cross spans 60% of the square and looks no heavier than its
    // neighbours.
    const QRectF in = r.adjusted(r.width() * 0.2, r.height() * 0.2, -r.width() * 0.2, -r.height() * 0.2);
    p.setPen(pen(c, r.width() * 0.1));
    p.drawLine(in.topLeft(), in.bottomRight());
    p.drawLine(in.topRight(), in.bottomLeft());
}

void menuGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.11));
    for (int i = 0; i < 3; ++i) {
        // Puts the bars at 20%, 50% and 80% of the height, evenly about the middle.
        const qreal y = r.top() + r.height() * (0.2 + 0.3 * i);
        p.drawLine(QPointF(r.left() + r.width() * 0.1, y), QPointF(r.right() - r.width() * 0.1, y));
    }
}

void addPersonGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // The person keeps to the left 72% and the lower 90% of the square, which frees the upper
    // right corner for the plus sign.
    personGlyph(p, QRectF(r.left(), r.top() + r.height() * 0.1, r.width() * 0.72, r.height() * 0.9), c);
    // Must follow personGlyph, which leaves the painter without a pen; the lines below would not
    // show otherwise.
    p.setPen(pen(c, r.width() * 0.1));
    // With arms of 14% of the width, a centre at 86% makes the plus reach from 72%, where the
    // person's rectangle ends, to the right edge.
    const QPointF m(r.right() - r.width() * 0.14, r.top() + r.height() * 0.28);
    p.drawLine(QPointF(m.x() - r.width() * 0.14, m.y()), QPointF(m.x() + r.width() * 0.14, m.y()));
    p.drawLine(QPointF(m.x(), m.y() - r.width() * 0.14), QPointF(m.x(), m.y() + r.width() * 0.14));
}

void envelopeGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.09));
    p.setBrush(Qt::NoBrush);
    const QRectF box(r.left(), r.top() + r.height() * 0.15, r.width(), r.height() * 0.7);
    p.drawRoundedRect(box, 2, 2);
    // Both flap lines meet at the centre of the box, forming the V of a closed envelope.
    p.drawLine(box.topLeft(), QPointF(box.center().x(), box.center().y()));
    p.drawLine(box.topRight(), QPointF(box.center().x(), box.center().y()));
}

void plusBookGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.1));
    p.setBrush(Qt::NoBrush);
    // The 5% inset is half of the pen's 10% width, so the outline's outer edge just touches the
    // square.
    p.drawRoundedRect(r.adjusted(r.width() * 0.05, r.height() * 0.05, -r.width() * 0.05, -r.height() * 0.05),
                      3, 3);
    p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.28),
               QPointF(r.center().x(), r.bottom() - r.height() * 0.28));
    p.drawLine(QPointF(r.left() + r.width() * 0.28, r.center().y()),
               QPointF(r.right() - r.width() * 0.28, r.center().y()));
}

void broadcastGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    solid(p, c);
    p.drawEllipse(r.center(), r.width() * 0.12, r.width() * 0.12);
    p.setPen(pen(c, r.width() * 0.09));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 2; ++i) {
        // The radii are 0.40 and 0.58 of the width, so the outer arcs pass the square's edge at
        // 0.5 and need the margin that icon leaves. In the 16-pixel image the span is 11.2, and
        // the outer stroke ends about 7 pixels from the centre, inside the image's 8.
        const qreal rad = r.width() * (0.22 + 0.18 * i);
        const QRectF arc(r.center().x() - rad, r.center().y() - rad, 2 * rad, 2 * rad);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: this arc
        // covers -45 to 45 degrees on the right, the next 135 to 225 on the left.
        p.drawArc(arc, -45 * 16, 90 * 16);
        p.drawArc(arc, 135 * 16, 90 * 16);
    }
}

QImage trayIcon(bool online) {
    const int s = 32;
    return drawn(s, s, [&](QPainter& p) {
        fillRoundedRect(p, QRectF(1, 1, s - 2, s - 2), 7,
                        gradient(QPointF(0, 0), QPointF(s, s),
                                 online ? QColor(0x12, 0x5c, 0xcf) : QColor(0x8f, 0x96, 0x9e),
                                 online ? QColor(0x3d, 0x9a, 0xf5) : QColor(0xb5, 0xbb, 0xc2)));
        emblem(p, QRectF(6, 6, 20, 20), Qt::white, online ? kBlue : kGrey);
    });
}

QImage groupArrow() {
    return drawn(12, 12, [](QPainter& p) {
        // fillPath takes its own brush and draws no outline, so the painter's pen and brush need
        // no setting.
        p.fillPath(triangle(QPointF(2, 4), QPointF(10, 4), QPointF(6, 9)), QColor(0x70, 0x78, 0x82));
    });
}

QImage liveBadge() {
    return drawn(36, 16, [](QPainter& p) {
        // A radius of half the 15-pixel height turns the short ends into half circles.
        fillRoundedRect(p, QRectF(0.5, 0.5, 35, 15), 7.5, kRed);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(7.5, 8), 2.5, 2.5);
        QFont font("WenQuanYi Micro Hei");
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        // Text is drawn with the pen, which fillRoundedRect has switched off; without this line
        // the label would be missing.
        p.setPen(Qt::white);
        p.drawText(QRectF(12, 0, 22, 16), Qt::AlignCenter, QString::fromUtf8("直播"));
    });
}

QImage classCover() {
    const int s = 44;
    return drawn(s, s, [&](QPainter& p) {
        fillRoundedRect(
            p, QRectF(0, 0, s, s), 6,
            gradient(QPointF(0, 0), QPointF(s, s), QColor(0x6f, 0xb1, 0xf7), QColor(0x2f, 0x80, 0xe8)));
        bookGlyph(p, QRectF(10, 11, 24, 22), Qt::white);
    });
}

// The user's picture until the own one is loaded.
QImage defaultHead() {
    const int s = 60;
    return drawn(s, s, [&](QPainter& p) {
        fillRoundedRect(p, QRectF(0, 0, s, s), 6, QColor(0xe6, 0xf0, 0xfd));
        p.setClipRect(QRectF(0, 0, s, s));
        // The rectangle ends at y 60, the image's lower border, so the shoulders rise from the
        // edge. The width of 36 gives a head 14.4 pixels across.
        personGlyph(p, QRectF(12, 12, 36, 48), QColor(0x7f, 0xa9, 0xe6));
    });
}

// shade counts from 0, the plain colour, and each step darkens it.
QImage star(bool filled, int shade) {
    return drawn(16, 16, [&](QPainter& p) {
        QPainterPath path;
        for (int i = 0; i < 10; ++i) {
            // Even points are the tips and odd ones the notches between them, 36 degrees apart.
            // Point 0 is at -90 degrees, which is straight up because y grows downwards: (8, 1.2).
            const qreal radius = i % 2 ? 3.2 : 7.2;
            const qreal angle = qDegreesToRadians(-90.0 + 36.0 * i);
            // The centre lies 0.4 below the middle because the two lower tips reach less far down
            // than the top one reaches up: the star runs from y 1.2 to about 14.2.
            const QPointF point(8 + radius * qCos(angle), 8.4 + radius * qSin(angle));
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        path.closeSubpath();
        // darker(100) leaves a colour unchanged, so shade 0 is the base colour; shade 2 gives
        // factors of 124 here and 130 for the outline.
        const QColor gold = QColor(0xf5, 0xb3, 0x1b).darker(100 + 12 * shade);
        const QColor line = kGrey.darker(100 + 15 * shade);
        if (filled) {
            p.fillPath(path, gold);
        } else {
            p.setPen(pen(line, 1.2));
            p.drawPath(path);
        }
    });
}

void drawAll(ImageSaver& out) {
    // The results of the png calls are not looked at here, so a failed picture does not stop the
    // rest; run takes the exit code from out.ok() at the end.
    out.png(trayIcon(true), "LoginForm/online.png");
    out.png(trayIcon(false), "LoginForm/offline.png");
    out.png(groupArrow(), "MainFormN/triangle_pressed.png");
    out.png(liveBadge(), "MainFormN/live.png");
    out.png(icon(16, 16, broadcastGlyph, Qt::white), "MainFormN/live_small.png");
    out.png(icon(24, 24, plusBookGlyph, Qt::white), "MainFormN/apply.png");
    out.png(icon(24, 24, envelopeGlyph, Qt::white), "MainFormN/verify.png");
    out.png(icon(22, 22, magnifierGlyph, Qt::white), "MainFormN/search.png");
    out.png(icon(22, 22, crossGlyph, Qt::white), "MainFormN/clear.png");
    out.png(icon(24, 24, menuGlyph, kGrey), "MainFormN/setting.png");
    out.png(icon(24, 24, addPersonGlyph, kGrey), "MainFormN/find.png");
    const struct {
        const char* name;
        Glyph glyph;
    } tabs[] = {{"tab_class", bookGlyph}, {"tab_friend", personGlyph}, {"tab_history", bubbleGlyph}};
    // The lambda refers to an entry of the local tabs array, so it must not be kept beyond
    // drawAll. Only the colour varies between a tab's pictures.
    for (const auto& tab : tabs)
        out.states(QString("MainFormN/%1").arg(tab.name),
                   [&tab](const QColor& c) { return icon(96, 32, tab.glyph, c); },
                   {{"", kGrey}, {"_checked", kBlue}});
    out.png(classCover(), "BuildGroup/touxiang_small.png");
    out.png(defaultHead(), "MainFormN/head_default.png");
    // These words go into the file names, so changing one changes which files are written. Their
    // position is the shade passed to star, so their order matters too.
    const char* shades[] = {"defalut", "hover", "pressed"};
    for (int i = 0; i < 3; ++i) {
        out.png(star(false, i), QString("ClassHall/Collection_N_%1.png").arg(shades[i]));
        out.png(star(true, i), QString("ClassHall/Collection_Y_%1.png").arg(shades[i]));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // liveBadge draws text, which needs the fonts that QGuiApplication sets up, so
    // QCoreApplication would not do. It also removes Qt's own options, such as -platform, from
    // argc and argv before run checks for exactly one argument.
    QGuiApplication app(argc, argv);
    return run(argc, argv, "Resources folder", drawAll);
}
