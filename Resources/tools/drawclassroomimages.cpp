// Draws the classroom window's images, the live-now cards' pictures and the joining animation (a GIF,
// which Qt reads but does not write) into the Resources folders. The files are committed; run this again
// only to change them:
//   cmake --build <build> --target kv_drawclassroomimages
//   QT_QPA_PLATFORM=offscreen <build>/Resources/kv_drawclassroomimages <source>/Resources
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include "drawkit.h"
#include "gifwriter.h"
#include "imagesaver.h"

using namespace drawkit;

namespace {

const QColor kGlyph(0xc8, 0xcc, 0xd2);  // on the dark left bar
const QColor kGlyphHover(0xff, 0xff, 0xff);
// Blue marks different states in different groups below: pressed on the left bar and the tabs,
// hover on the chat bar, and the resting colour of the hand and the crossed pin.
const QColor kBlue(0x37, 0x87, 0xf0);
const QColor kRed(0xf0, 0x4a, 0x3c);
const QColor kGrey(0x8a, 0x8f, 0x96);  // on the light right column
const QColor kDark(0x40, 0x43, 0x45);
const QColor kDisabled(0xc4, 0xc6, 0xc8);

// ---- glyphs (each fills the square r) ---------------------------------------------------------------------

void liveGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // A screen with a play triangle: begin the lesson.
    p.setPen(pen(c, r.width() * 0.08));
    // A painter keeps its brush from one call to the next, so outline glyphs clear it themselves
    // and do not depend on what was drawn before.
    p.setBrush(Qt::NoBrush);
    // The screen takes 0.14 to 0.76 of the height, which leaves room below for the stand's line at
    // 0.92. The corner radius is a fixed 2.5 units and does not scale with r.
    const QRectF screen(r.left() + r.width() * 0.06, r.top() + r.height() * 0.14, r.width() * 0.88,
                        r.height() * 0.62);
    p.drawRoundedRect(screen, 2.5, 2.5);
    p.drawLine(QPointF(r.center().x() - r.width() * 0.22, r.bottom() - r.height() * 0.08),
               QPointF(r.center().x() + r.width() * 0.22, r.bottom() - r.height() * 0.08));
    const QPointF m = screen.center();
    solid(p, c);
    // The back edge lies 0.1 left of the middle and the tip 0.14 right of it, so the triangle's
    // centroid is within 0.02 of the screen's centre.
    p.drawPath(triangle(QPointF(m.x() - r.width() * 0.1, m.y() - r.height() * 0.14),
                        QPointF(m.x() + r.width() * 0.14, m.y()),
                        QPointF(m.x() - r.width() * 0.1, m.y() + r.height() * 0.14)));
}

// Repeats the screen and stand of liveGlyph with the same fractions, so the picture does not shift
// when one replaces the other on the button; change them in both. The red comes from the caller's
// colour, not from this method.
void liveOnGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // The lesson runs: a red screen with a stop square, to end it.
    p.setPen(pen(c, r.width() * 0.08));
    // The fill is the outline colour at alpha 60 of 255, about a quarter opaque, so the solid
    // square stands out against it. The alpha of c itself is not used.
    p.setBrush(QColor(c.red(), c.green(), c.blue(), 60));
    const QRectF screen(r.left() + r.width() * 0.06, r.top() + r.height() * 0.14, r.width() * 0.88,
                        r.height() * 0.62);
    p.drawRoundedRect(screen, 2.5, 2.5);
    p.drawLine(QPointF(r.center().x() - r.width() * 0.22, r.bottom() - r.height() * 0.08),
               QPointF(r.center().x() + r.width() * 0.22, r.bottom() - r.height() * 0.08));
    solid(p, c);
    const double s = r.width() * 0.22;
    p.drawRoundedRect(QRectF(screen.center().x() - s / 2, screen.center().y() - s / 2, s, s), 1.5, 1.5);
}

// Builds the glyph from a box b inset in r: two strokes run inwards from each corner of b, then a
// thinner dashed rectangle is drawn inside. The strokes are 0.28 of the width across and 0.8 of
// that down, because b is wider than it is high.
void areaGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // Corner marks around a dashed area.
    const double a = r.width() * 0.28;
    p.setPen(pen(c, r.width() * 0.09));
    const QRectF b = r.adjusted(r.width() * 0.08, r.height() * 0.14, -r.width() * 0.08, -r.height() * 0.14);
    p.drawLine(b.topLeft(), b.topLeft() + QPointF(a, 0));
    p.drawLine(b.topLeft(), b.topLeft() + QPointF(0, a * 0.8));
    p.drawLine(b.topRight(), b.topRight() - QPointF(a, 0));
    p.drawLine(b.topRight(), b.topRight() + QPointF(0, a * 0.8));
    p.drawLine(b.bottomLeft(), b.bottomLeft() + QPointF(a, 0));
    p.drawLine(b.bottomLeft(), b.bottomLeft() - QPointF(0, a * 0.8));
    p.drawLine(b.bottomRight(), b.bottomRight() - QPointF(a, 0));
    p.drawLine(b.bottomRight(), b.bottomRight() - QPointF(0, a * 0.8));
    QPen dash = pen(c, r.width() * 0.05);
    // Qt measures dash patterns in pen widths, not in units. At a width of 26 the pen is 1.3 wide,
    // so dashes and gaps are 2.6 long, before the line caps are added.
    dash.setDashPattern({2, 2});
    p.setPen(dash);
    // The inset is 0.168 of the width on the left and right and 0.14 at top and bottom. In a 26
    // unit square the dashed rectangle is about 13.1 by 11.4, inside the corner marks.
    p.drawRect(b.adjusted(a * 0.6, a * 0.5, -a * 0.6, -a * 0.5));
}

// Draws an outlined box, a line at 0.26 of its height and three dots at 0.13, halfway between the
// top edge and that line. The outline comes before solid, since the box must stay unfilled while
// the dots are filled.
void windowGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // A window with its title bar.
    p.setPen(pen(c, r.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF b = r.adjusted(r.width() * 0.06, r.height() * 0.14, -r.width() * 0.06, -r.height() * 0.12);
    p.drawRoundedRect(b, 2, 2);
    p.drawLine(QPointF(b.left(), b.top() + b.height() * 0.26),
               QPointF(b.right(), b.top() + b.height() * 0.26));
    solid(p, c);
    const double d = r.width() * 0.07;
    // The dots are 1.9 diameters apart, so they do not touch: in a 26 unit square each is 1.82
    // wide and the step is 3.46.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(b.left() + b.width() * 0.12 + i * d * 1.9, b.top() + b.height() * 0.13), d / 2,
                      d / 2);
}

// The body ends at 0.68 of the width and the lens triangle starts at 0.70, so a thin gap keeps the
// two parts apart. The triangle widens to the right up to the body's full height.
void cameraGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QRectF body(r.left() + r.width() * 0.04, r.top() + r.height() * 0.26, r.width() * 0.64,
                      r.height() * 0.48);
    fillRoundedRect(p, body, 3, c);
    // No pen or brush is set here: the triangle is painted with what fillRoundedRect leaves on the
    // painter. A change to that helper's painter state would show up in this glyph.
    p.drawPath(triangle(QPointF(body.right() + r.width() * 0.02, body.center().y()),
                        QPointF(r.right() - r.width() * 0.04, body.top()),
                        QPointF(r.right() - r.width() * 0.04, body.bottom())));
}

// Stacks a bar, an upward triangle and a stem. With crossed set, a diagonal stroke goes over them;
// it is kRed whatever c is, so it stays red in all states of the button. drawAll fixes crossed
// through a small lambda, because glyph callbacks take just three arguments.
void pinGlyph(QPainter& p, const QRectF& r, const QColor& c, bool crossed) {
    p.setPen(pen(c, r.width() * 0.1));
    p.drawLine(QPointF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.18),
               QPointF(r.right() - r.width() * 0.2, r.top() + r.height() * 0.18));
    solid(p, c);
    p.drawPath(triangle(QPointF(r.center().x(), r.top() + r.height() * 0.32),
                        QPointF(r.center().x() + r.width() * 0.26, r.top() + r.height() * 0.6),
                        QPointF(r.center().x() - r.width() * 0.26, r.top() + r.height() * 0.6)));
    // The pen is set again because solid, called for the triangle, changes how the painter draws.
    p.setPen(pen(c, r.width() * 0.1));
    p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.6),
               QPointF(r.center().x(), r.bottom() - r.height() * 0.12));
    if (crossed) {
        // The stroke comes last so that it lies over the pin, running from lower left to upper
        // right.
        p.setPen(pen(kRed, r.width() * 0.09));
        p.drawLine(r.topLeft() + QPointF(r.width() * 0.15, r.height() * 0.85),
                   r.topLeft() + QPointF(r.width() * 0.85, r.height() * 0.15));
    }
}

// The line sits at 0.6 of the height, a little below the middle, and covers the middle half of the
// width.
void minimiseGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.1));
    p.drawLine(QPointF(r.left() + r.width() * 0.25, r.center().y() + r.height() * 0.1),
               QPointF(r.right() - r.width() * 0.25, r.center().y() + r.height() * 0.1));
}

// The square spans 0.27 to 0.73 of r. These wide margins are part of the glyph, so in a 16 unit
// square it is about 7.4 units wide.
void maximiseGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.09));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(r.width() * 0.27, r.height() * 0.27, -r.width() * 0.27, -r.height() * 0.27));
}

// Uses two equal squares of 0.42 of r, the back one shifted by 0.14 to the right and upwards. The
// margins mirror each other, so the pair as a whole is centred in r.
void restoreGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF back =
        r.adjusted(r.width() * 0.36, r.height() * 0.22, -r.width() * 0.22, -r.height() * 0.36);
    p.drawPolyline(QPolygonF({back.bottomLeft() + QPointF(0, -back.height() * 0.0), back.topLeft(),
                              back.topRight(), back.bottomRight()}));
    p.drawRect(r.adjusted(r.width() * 0.22, r.height() * 0.36, -r.width() * 0.36, -r.height() * 0.22));
}

// The base is at y0 and the tip at y1; up just swaps their two heights. In a 13 unit square
// starting at 0, the upward triangle has its base at 9.1 and its tip at 3.9, and the downward one
// the reverse.
void triangleGlyph(QPainter& p, const QRectF& r, const QColor& c, bool up) {
    const double y0 = up ? r.bottom() - r.height() * 0.3 : r.top() + r.height() * 0.3;
    const double y1 = up ? r.top() + r.height() * 0.3 : r.bottom() - r.height() * 0.3;
    solid(p, c);
    p.drawPath(triangle(QPointF(r.left() + r.width() * 0.2, y0), QPointF(r.right() - r.width() * 0.2, y0),
                        QPointF(r.center().x(), y1)));
}

// Puts the hand together from overlapping rounded rectangles in one colour, so the joins vanish
// and it reads as one outline. This relies on c being opaque: with a translucent colour the
// overlaps would show.
void handGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    solid(p, c);
    const double fw = r.width() * 0.13;
    const double heights[4] = {0.5, 0.62, 0.58, 0.46};
    for (int i = 0; i < 4; ++i) {
        const double x = r.left() + r.width() * 0.22 + i * fw * 1.15;
        // heights moves the top of a finger; the drawn length is always 0.5 of r. The tops fall at
        // 0.22, 0.10, 0.14 and 0.26, so the fingers end between 0.60 and 0.76, hidden in the palm,
        // which starts at 0.48.
        const double top = r.top() + r.height() * (0.72 - heights[i]);
        p.drawRoundedRect(QRectF(x, top, fw, r.height() * 0.5), fw / 2, fw / 2);
    }
    p.drawRoundedRect(
        QRectF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.48, r.width() * 0.58, r.height() * 0.42),
        r.width() * 0.14, r.width() * 0.14);
    // The thumb is drawn in its own turned coordinates. save and restore keep the shift and
    // rotation from reaching whatever is painted next.
    p.save();
    p.translate(r.left() + r.width() * 0.2, r.top() + r.height() * 0.62);
    // Positive angles turn clockwise on screen in Qt, so -40 tips the thumb to the left. It turns
    // about a point on the palm's left edge, and 0.02 of its length lies below that point to cover
    // the join.
    p.rotate(-40);
    p.drawRoundedRect(QRectF(-fw * 0.5, -r.height() * 0.3, fw, r.height() * 0.32), fw / 2, fw / 2);
    p.restore();
}

// Draws the capsule filled, then switches to a pen for the cup, stand and sound waves. The capsule
// and the cup share the centre line at 0.42 of the width, and the stem hangs from the same x; move
// one and the others must follow.
void onMicGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // A microphone with sound waves: the student on the queue row is heard.
    solid(p, c);
    const double w = r.width();
    const QRectF capsule(r.left() + w * 0.3, r.top() + r.height() * 0.08, w * 0.24, r.height() * 0.5);
    p.drawRoundedRect(capsule, w * 0.12, w * 0.12);
    p.setPen(pen(c, w * 0.07));
    p.setBrush(Qt::NoBrush);
    const QRectF cup(r.left() + w * 0.2, r.top() + r.height() * 0.2, w * 0.44, r.height() * 0.5);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. 200 to 340
    // degrees passes through the bottom, so the arc forms a cup open at the top.
    p.drawArc(cup, 200 * 16, 140 * 16);
    const double x = capsule.center().x();
    p.drawLine(QPointF(x, cup.bottom()), QPointF(x, r.bottom() - r.height() * 0.06));
    p.drawLine(QPointF(x - w * 0.14, r.bottom() - r.height() * 0.06),
               QPointF(x + w * 0.14, r.bottom() - r.height() * 0.06));
    for (int i = 0; i < 2; ++i) {
        // Both waves share one centre, level with the middle of the capsule, and differ in
        // diameter: 0.26 and 0.42 of the width. The span from -45 to 45 degrees leaves just the
        // part that faces right.
        const double s = w * (0.26 + i * 0.16);
        p.drawArc(QRectF(r.left() + w * 0.62 - s / 2, capsule.center().y() - s / 2, s, s), -45 * 16, 90 * 16);
    }
}

void bubbleGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    QPainterPath b;
    const QRectF body = r.adjusted(r.width() * 0.08, r.height() * 0.12, -r.width() * 0.08, -r.height() * 0.3);
    b.addRoundedRect(body, 4, 4);
    // The tail begins 1 unit above the body's lower edge, so the shapes overlap and united merges
    // them into one path. Filled separately, they could show a seam.
    b = b.united(triangle(QPointF(body.left() + body.width() * 0.22, body.bottom() - 1),
                          QPointF(body.left() + body.width() * 0.18, r.bottom() - r.height() * 0.1),
                          QPointF(body.left() + body.width() * 0.48, body.bottom() - 1)));
    solid(p, c);
    p.drawPath(b);
    p.setBrush(Qt::white);
    // The dots lie at 0.28, 0.50 and 0.72 of the body's width, evenly around its middle. They are
    // white whatever c is, so the glyph suits a coloured bubble.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(body.left() + body.width() * (0.28 + i * 0.22), body.center().y()),
                      r.width() * 0.055, r.width() * 0.055);
}

// Draws a filled head over the upper half of an oval for the shoulders. The head ends at 0.50 of
// the height and the shoulders start at 0.56. headPortrait uses this glyph too, so a change here
// also alters that picture.
void personGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    solid(p, c);
    p.drawEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.32), r.width() * 0.18, r.width() * 0.18);
    QPainterPath body;
    const QRectF torso(r.left() + r.width() * 0.18, r.top() + r.height() * 0.56, r.width() * 0.64,
                       r.height() * 0.62);
    body.moveTo(torso.left(), r.bottom() - r.height() * 0.1);
    // arcTo takes whole degrees, unlike drawArc. It starts at the oval's left end and the negative
    // span runs clockwise over the top to the right end. The oval itself reaches below r, but its
    // lower half is never part of the path.
    body.arcTo(torso, 180, -180);
    body.closeSubpath();
    p.drawPath(body);
}

// The face and mouth are drawn with a pen and no brush, and solid is called just before the eyes,
// so the face stays open and the eyes are filled.
void smileGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF face = r.adjusted(r.width() * 0.1, r.height() * 0.1, -r.width() * 0.1, -r.height() * 0.1);
    p.drawEllipse(face);
    // The same angles as the cup in onMicGlyph, 200 to 340 degrees, give the lower part of an oval
    // and so a smile.
    p.drawArc(
        face.adjusted(face.width() * 0.22, face.height() * 0.25, -face.width() * 0.22, -face.height() * 0.22),
        200 * 16, 140 * 16);
    solid(p, c);
    p.drawEllipse(QPointF(face.left() + face.width() * 0.34, face.top() + face.height() * 0.38),
                  r.width() * 0.055, r.width() * 0.055);
    p.drawEllipse(QPointF(face.right() - face.width() * 0.34, face.top() + face.height() * 0.38),
                  r.width() * 0.055, r.width() * 0.055);
}

// The stem is drawn first, so the petals and the white centre cover its upper end.
void flowerGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.07));
    p.drawLine(QPointF(r.center().x(), r.center().y()),
               QPointF(r.center().x(), r.bottom() - r.height() * 0.05));
    solid(p, c);
    const QPointF m(r.center().x(), r.top() + r.height() * 0.38);
    for (int i = 0; i < 5; ++i) {
        // Five petals stand 72 degrees apart. y grows downwards, so the -90 puts the first one at
        // the top.
        const double a = qDegreesToRadians(i * 72.0 - 90);
        // Petal centres lie 0.17 of the width from the middle, which puts neighbours 0.20 apart.
        // With a radius of 0.12 they overlap into a closed ring and leave a hole of radius 0.05.
        p.drawEllipse(m + QPointF(qCos(a), qSin(a)) * r.width() * 0.17, r.width() * 0.12, r.width() * 0.12);
    }
    p.setBrush(Qt::white);
    // A radius of 0.08 is more than the hole's 0.05, so no background shows between the centre and
    // the petals.
    p.drawEllipse(m, r.width() * 0.08, r.width() * 0.08);
}

// Draws two finger rings and two blades that cross. A blade starts on the rim of one ring and ends
// on the opposite side at the top, so the left ring belongs to the right-hand tip.
void scissorsGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(r.left() + r.width() * 0.28, r.bottom() - r.height() * 0.24), r.width() * 0.13,
                  r.width() * 0.13);
    p.drawEllipse(QPointF(r.right() - r.width() * 0.28, r.bottom() - r.height() * 0.24), r.width() * 0.13,
                  r.width() * 0.13);
    p.drawLine(QPointF(r.left() + r.width() * 0.36, r.bottom() - r.height() * 0.34),
               QPointF(r.right() - r.width() * 0.22, r.top() + r.height() * 0.1));
    p.drawLine(QPointF(r.right() - r.width() * 0.36, r.bottom() - r.height() * 0.34),
               QPointF(r.left() + r.width() * 0.22, r.top() + r.height() * 0.1));
}

// The tick is two lines that meet at 0.46 of the bubble's width and 0.72 of its height. That point
// is written out twice, so move both copies together or the tick breaks apart.
void agreeGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // A speech bubble with a tick: let the room speak again.
    p.setPen(pen(c, r.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF bubble(r.left() + r.width() * 0.08, r.top() + r.height() * 0.12, r.width() * 0.84,
                        r.height() * 0.6);
    p.drawRoundedRect(bubble, r.width() * 0.12, r.width() * 0.12);
    p.drawLine(QPointF(bubble.left() + bubble.width() * 0.25, bubble.bottom()),
               QPointF(bubble.left() + bubble.width() * 0.18, r.bottom() - r.height() * 0.06));
    p.drawLine(QPointF(bubble.left() + bubble.width() * 0.28, bubble.center().y()),
               QPointF(bubble.center().x() - bubble.width() * 0.04, bubble.bottom() - bubble.height() * 0.28));
    p.drawLine(QPointF(bubble.center().x() - bubble.width() * 0.04, bubble.bottom() - bubble.height() * 0.28),
               QPointF(bubble.right() - bubble.width() * 0.22, bubble.top() + bubble.height() * 0.3));
}

void shirtGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // The member-type mark on a row's avatar.
    QPainterPath shirt;
    const double w = r.width(), h = r.height();
    // The path goes from the left of the collar down the left side, along the hem and up the right
    // side. The right half uses the left half's fractions measured from r.right(), which keeps the
    // shirt symmetrical.
    shirt.moveTo(r.left() + w * 0.32, r.top() + h * 0.12);
    shirt.lineTo(r.left() + w * 0.05, r.top() + h * 0.3);
    shirt.lineTo(r.left() + w * 0.18, r.top() + h * 0.5);
    shirt.lineTo(r.left() + w * 0.28, r.top() + h * 0.44);
    shirt.lineTo(r.left() + w * 0.28, r.bottom() - h * 0.06);
    shirt.lineTo(r.right() - w * 0.28, r.bottom() - h * 0.06);
    shirt.lineTo(r.right() - w * 0.28, r.top() + h * 0.44);
    shirt.lineTo(r.right() - w * 0.18, r.top() + h * 0.5);
    shirt.lineTo(r.right() - w * 0.05, r.top() + h * 0.3);
    shirt.lineTo(r.right() - w * 0.32, r.top() + h * 0.12);
    // The curve ends at the starting point and so closes the shirt. Its control point is at 0.32
    // of the height, but a quadratic curve goes halfway towards it, so the neckline dips to 0.22.
    shirt.quadTo(r.center().x(), r.top() + h * 0.32, r.left() + w * 0.32, r.top() + h * 0.12);
    // The outline is white whatever c is, which sets the mark off from the avatar behind it; c
    // colours just the fill.
    p.setPen(pen(Qt::white, w * 0.06));
    p.setBrush(c);
    p.drawPath(shirt);
}

// Later shapes cover earlier ones, so the order is background, face, shoulders, hair and then
// eyes. Coordinates are fixed for a 96 unit square, so a new size means new numbers throughout.
QImage demoAvatar(const QColor& background, const QColor& hair) {
    // A demo account's picture, served by the local user centre.
    return drawn(96, 96, [&](QPainter& p) {
        solid(p, background);
        p.drawRect(QRectF(0, 0, 96, 96));
        solid(p, QColor(0xf6, 0xd5, 0xb8));
        p.drawEllipse(QPointF(48, 42), 22, 24);
        QPainterPath shoulders;
        shoulders.moveTo(10, 96);
        shoulders.cubicTo(14, 66, 82, 66, 86, 96);
        shoulders.closeSubpath();
        // The clothes are a darker tone of the account's background colour, so one parameter sets
        // both.
        solid(p, background.darker(140));
        p.drawPath(shoulders);
        solid(p, hair);
        // A chord over 180 degrees gives the upper half of the oval, closed by a straight fringe
        // at y 34. The oval is 2 units wider than the face on both sides, and the eyes at y 44
        // stay clear of it.
        p.drawChord(QRectF(24, 14, 48, 40), 0, 180 * 16);
        solid(p, QColor(0x40, 0x30, 0x28));
        p.drawEllipse(QPointF(40, 44), 2.5, 2.5);
        p.drawEllipse(QPointF(56, 44), 2.5, 2.5);
    });
}

// Fills a white square and then cuts a circle out of it. The circle touches all four sides, so
// just the corners stay white; laid over a square avatar, they hide its corners.
QImage roundMask() {
    // Opaque outside the circle: the avatar shows only inside it.
    QImage mask = drawn(50, 50, [](QPainter& p) {
        solid(p, Qt::white);
        p.drawRect(QRectF(0, 0, 50, 50));
        // Clear mode makes the covered pixels transparent and ignores the brush's colour. In the
        // normal mode the ellipse would paint white on white and leave no hole.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawEllipse(QRectF(0, 0, 50, 50));
    });
    return mask;
}

void forbiddenGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.09));
    p.setBrush(Qt::NoBrush);
    const QRectF ring =
        r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
    p.drawEllipse(ring);
    // 0.7071 is the cosine of 45 degrees, so the diagonal's ends fall on the ring. In an 18 unit
    // square the ring's radius is 6.84 and k is about 4.84.
    const double k = ring.width() * 0.5 * 0.7071;
    p.drawLine(ring.center() + QPointF(-k, -k), ring.center() + QPointF(k, k));
}

// Traces the left page and mirrors it for the right one, so the two always match and just the left
// needs editing. The pages are filled with faint white at alpha 60, whatever c is, and let the
// background through.
void bookGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.05));
    p.setBrush(QColor(255, 255, 255, 60));
    QPainterPath left, right;
    left.moveTo(r.center().x(), r.top() + r.height() * 0.25);
    left.cubicTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.15, r.left() + r.width() * 0.12,
                 r.top() + r.height() * 0.22, r.left() + r.width() * 0.08, r.top() + r.height() * 0.25);
    left.lineTo(r.left() + r.width() * 0.08, r.bottom() - r.height() * 0.15);
    left.cubicTo(r.left() + r.width() * 0.2, r.bottom() - r.height() * 0.2, r.left() + r.width() * 0.35,
                 r.bottom() - r.height() * 0.2, r.center().x(), r.bottom() - r.height() * 0.1);
    left.closeSubpath();
    QTransform mirror;
    // The later scale acts on a point first and the shift second, so x becomes twice the centre
    // minus x. With the centre at 106.5, the outer edge at 77.94 maps to 135.06. The spine, at the
    // centre, maps to itself.
    mirror.translate(r.center().x() * 2, 0);
    mirror.scale(-1, 1);
    right = mirror.map(left);
    p.drawPath(left);
    p.drawPath(right);
}

// ---- backgrounds and pictures -----------------------------------------------------------------------------

QImage verticalGradient(int w, int h, const QColor& top, const QColor& bottom) {
    QImage image = blank(w, h);
    QPainter p(&image);
    // The gradient line spans the full height, so the first row has nearly the top colour and the
    // last nearly the bottom one. rightColumn and coverDefault paint on top of the image returned
    // here.
    p.fillRect(image.rect(), gradient(QPointF(0, 0), QPointF(0, h), top, bottom));
    return image;
}

// Fills the picture with a radial gradient around its centre. The radius is 0.7 * 320 = 224 while
// a corner is about 184 away, so the corners reach roughly 82 percent of the way to the darker
// colour.
QImage videoBackground() {
    const int w = 320, h = 180;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QRadialGradient fill(w / 2.0, h / 2.0, w * 0.7);
    fill.setColorAt(0, QColor(0x2c, 0x30, 0x37));
    fill.setColorAt(1, QColor(0x16, 0x18, 0x1c));
    // This must cover the whole image: the QImage constructor leaves its pixels uninitialised.
    p.fillRect(image.rect(), fill);
    return image;
}

QImage rightColumn() {
    QImage image = verticalGradient(16, 64, QColor(0xf3, 0xf4, 0xf6), QColor(0xe8, 0xea, 0xed));
    QPainter p(&image);
    p.setPen(QColor(0xd5, 0xd8, 0xdc));
    // The line fills the leftmost pixel column, rows 0 to 63, as a border. The 63 belongs to the
    // height of 64 given above; change both together.
    p.drawLine(0, 0, 0, 63);
    return image;
}

QImage logo() {
    const int w = 182, h = 88;
    return drawn(w, h, [&](QPainter& p) {
        // The badge is 52 high in a picture of 88, so a top of 18 centres it. The text box further
        // down uses the same top and height, which puts the words level with the badge.
        const QRectF badge(8, 18, 52, 52);
        fillRoundedRect(p, badge, 12,
                        gradient(badge.topLeft(), badge.bottomRight(), QColor(0x4d, 0x9a, 0xff),
                                 QColor(0x1f, 0x5f, 0xd6)));
        // A "K" of two strokes.
        p.setPen(pen(Qt::white, 6));
        p.drawLine(QPointF(24, 30), QPointF(24, 58));
        p.drawLine(QPointF(46, 30), QPointF(27, 45));
        p.drawLine(QPointF(30, 44), QPointF(47, 58));
        // No family is chosen, so the letters come from the default font of the machine that runs
        // the tool, and another machine may give a different picture. The size is in pixels, so it
        // does not depend on the screen's resolution.
        QFont font;
        font.setPixelSize(24);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        // The box starts 8 units right of the badge, which ends at 60, and w - 70 lets it end at
        // 180, 2 units short of the edge.
        p.drawText(QRectF(68, 18, w - 70, 52), Qt::AlignVCenter | Qt::AlignLeft, "Kelvora");
    });
}

// Paints a pale disc and puts personGlyph on it.
QImage headPortrait() {
    const int s = 80;
    return drawn(s, s, [&](QPainter& p) {
        solid(p, QColor(0xd9, 0xdd, 0xe2));
        p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
        QPainterPath clip;
        clip.addEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
        // The clip keeps the figure inside the disc. With this square the shoulders' lower corners
        // are about 32 units from the centre, within the radius of 39.5; a larger or lower square
        // would need the cut.
        p.setClipPath(clip);
        personGlyph(p, QRectF(10, 12, 60, 60), QColor(0xa3, 0xaa, 0xb3));
    });
}

QImage waitingPicture() {
    return drawn(240, 170, [](QPainter& p) {
        // A blackboard on a stand.
        p.setPen(pen(QColor(0x9b, 0x7a, 0x55), 5));
        // The legs come before the board. They end at y 118 and the board reaches down to 120, so
        // it covers their upper ends.
        p.drawLine(QPointF(70, 150), QPointF(90, 118));
        p.drawLine(QPointF(170, 150), QPointF(150, 118));
        p.setPen(QPen(QColor(0x9b, 0x7a, 0x55), 6));
        p.setBrush(QColor(0x2f, 0x5e, 0x4a));
        p.drawRoundedRect(QRectF(30, 20, 180, 100), 6, 6);
        p.setPen(pen(QColor(255, 255, 255, 200), 3));
        p.drawLine(QPointF(55, 50), QPointF(125, 50));
        p.drawLine(QPointF(55, 70), QPointF(160, 70));
        p.drawLine(QPointF(55, 90), QPointF(105, 90));
        // A clock in the corner: the lesson has not begun.
        p.setPen(pen(Qt::white, 3));
        p.setBrush(QColor(0x37, 0x87, 0xf0));
        // The clock spans x 168 to 212 and hangs over the board's upper right corner. The chalk
        // lines stop at x 160 or earlier, so it does not cover them.
        p.drawEllipse(QPointF(190, 40), 22, 22);
        p.drawLine(QPointF(190, 40), QPointF(190, 27));
        p.drawLine(QPointF(190, 40), QPointF(200, 46));
    });
}

// Starts from the same cameraGlyph as the left bar's button and adds a red stroke across it.
QImage noCamera() {
    const int s = 64;
    QImage image = glyphImage(s, s, 48, QColor(0xb0, 0xb4, 0xba), cameraGlyph);
    QPainter p(&image);
    // This is a new painter, and a painter starts without antialiasing; without this line the
    // diagonal would look jagged.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kRed, 4));
    p.drawLine(QPointF(10, 54), QPointF(54, 10));
    return image;
}

QImage sendButton(const QColor& colour) {
    const int w = 60, h = 30;
    return drawn(w, h, [&](QPainter& p) {
        solid(p, colour);
        QPainterPath shape;
        // The shape is 4 units wider than the picture, so its right-hand corners, of radius 2,
        // fall outside. The button gets rounded corners on the left and a straight edge on the
        // right.
        shape.addRoundedRect(QRectF(0, 0, w + 4, h), 2, 2);
        p.setClipRect(0, 0, w, h);
        p.drawPath(shape);
    });
}

QImage coverDefault() {
    const int w = 213, h = 120;
    QImage image = verticalGradient(w, h, QColor(0x5b, 0x9c, 0xf6), QColor(0x2f, 0x6b, 0xd8));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Dividing by 2.0 keeps the half unit of the odd width: the book starts at 72.5 and is 68
    // wide, so its centre is at 106.5, the middle of 213.
    bookGlyph(p, QRectF(w / 2.0 - 34, h / 2.0 - 30, 68, 60), Qt::white);
    return image;
}

QImage cardHighlight() {
    const int w = 225, h = 160;
    return drawn(w, h, [&](QPainter& p) {
        p.setPen(QPen(kBlue, 2));
        // These are kBlue's components written out again with alpha 28, a light tint that lets the
        // card show through. If kBlue changes, change them too.
        p.setBrush(QColor(0x37, 0x87, 0xf0, 28));
        // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the whole border
        // inside the picture.
        p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 6, 6);
    });
}

// ---- the joining animation --------------------------------------------------------------------------------

// Five dots; a bright one runs from left to right and the others glow after it. The frames lie over a
// transparent background: entry 0 is transparent, 1..255 a ramp from a dim grey to white.
QByteArray joiningAnimation() {
    const int w = 58, h = 10, dots = 5, frames = 10;
    std::array<QRgb, 256> table;
    for (int i = 0; i < 256; ++i) {
        // Entry 1 gives 110 and entry 255 gives 255, with whole-number division between them.
        // Entry 0 is set apart because it is the transparent one.
        const int v = i == 0 ? 0 : 110 + (255 - 110) * (i - 1) / 254;
        table[i] = qRgb(v, v, qMin(255, v + 8));
    }
    // A frame holds a brightness 0..255 in red and a coverage in alpha.
    const auto index = [](const QColor& c) { return c.alpha() < 128 ? 0 : 1 + c.red() * 254 / 255; };
    GifWriter gif(w, h, table, 0);
    for (int f = 0; f < frames; ++f) {
        QImage frame(w, h, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so the frame is cleared first; the pixels no dot
        // covers then map to entry 0.
        frame.fill(Qt::transparent);
        for (int i = 0; i < dots; ++i) {
            // The lead moves one dot every two frames, so ten frames take it across all five and
            // the loop restarts without a jump. Adding dots keeps the remainder from going
            // negative. In frame 4 the lead is dot 2, dot 1 has age 1 and dot 3 has age 4.
            const int age = ((f / 2) - i + dots) % dots;  // 0: the lead dot
            const int bright = age == 0 ? 255 : age == 1 ? 180 : 90;
            const double radius = age == 0 ? 4.5 : 3.5;
            // The centres run from 5 to 53 in steps of 12. With the largest radius, 4.5, the row
            // spans 0.5 to 57.5 and fits the width of 58.
            const QPointF c(5 + i * 12, h / 2.0);
            // Pixels are tested at their centres and set fully opaque. That gives hard edges,
            // which suits a GIF, where a pixel is either transparent or not.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (QLineF(c, QPointF(x + 0.5, y + 0.5)).length() <= radius)
                        frame.setPixelColor(x, y, QColor(bright, bright, bright, 255));
        }
        gif.addFrame(frame, 12, index);
    }
    return gif.data();
}

// Makes the pictures one after another; main hands this method to run. Paths are relative to one
// folder, and the avatars' leading ../ steps out of it. The names are plain strings, so renaming
// one here means changing it wherever the picture is loaded.
void drawAll(ImageSaver& out) {
    const QString room = "ClassRoom/";

    out.png(verticalGradient(50, 100, QColor(0x2e, 0x33, 0x3b), QColor(0x22, 0x25, 0x2b)),
            room + "beijing_default.png");
    out.png(videoBackground(), room + "picture.png");
    out.png(logo(), room + "trennic.png");
    out.png(rightColumn(), room + "gray_background.png");
    out.png(headPortrait(), room + "head_portrait_big.png");
    out.file(joiningAnimation(), room + "joining.gif");

    // The left bar's buttons: normal, hover and pressed.
    const std::vector<ImageSaver::State> bar = {
        {"default", kGlyph}, {"hover", kGlyphHover}, {"pressed", kBlue}};
    out.states(room + "live_", glyphDrawer(50, 45, 26, liveGlyph),
               {{"default", kGlyph}, {"hover", kGlyphHover}});
    // live_ gets two states above, and this picture completes the set with a different glyph. It
    // has the same canvas and glyph size, so the button does not jump.
    out.png(glyphImage(50, 45, 26, kRed, liveOnGlyph), room + "live_pressed.png");
    out.states(room + "share_screen_", glyphDrawer(50, 45, 26, areaGlyph), bar);
    out.states(room + "sharing_area_", glyphDrawer(50, 45, 26, windowGlyph), bar);
    out.states(room + "camera_", glyphDrawer(50, 45, 26, cameraGlyph), bar);

    // The title bar's buttons: normal and pressed.
    const std::vector<ImageSaver::State> title = {{"default", kGrey}, {"pressed", kDark}};
    // Binds the extra crossed argument and returns a callback with the three arguments a glyph
    // takes. The inner lambda copies crossed, because it outlives this call.
    auto pin = [](bool crossed) {
        return [crossed](QPainter& p, const QRectF& r, const QColor& c) { pinGlyph(p, r, c, crossed); };
    };
    out.states(room + "top_", glyphDrawer(24, 24, 14, pin(false)), title);
    out.states(room + "top_cancel_", glyphDrawer(24, 24, 14, pin(true)),
               {{"default", kBlue}, {"pressed", kDark}});
    out.states(room + "minimize_", glyphDrawer(24, 24, 16, minimiseGlyph), title);
    out.states(room + "maxmize_", glyphDrawer(24, 24, 16, maximiseGlyph), title);

    // Does for triangleGlyph what pin does for pinGlyph.
    auto arrowhead = [](bool up) {
        return [up](QPainter& p, const QRectF& r, const QColor& c) { triangleGlyph(p, r, c, up); };
    };
    // The glyph may take the full 13 units because triangleGlyph keeps its own margins.
    out.png(glyphImage(13, 13, 13, kDark, arrowhead(false)), room + "triangle_down.png");
    out.png(glyphImage(13, 13, 13, kDark, arrowhead(true)), room + "triangle_up.png");
    // The first state has an empty name, which leaves the base name as it is; so the underscore
    // belongs to _gray here, not to the base as in the calls around it.
    out.states(room + "hand", glyphDrawer(16, 16, 16, handGlyph), {{"", kBlue}, {"_gray", kDisabled}});
    // The on-mic mark of a queue row: blue on the row, white on the hovered (blue) row.
    out.states(room + "onWheat_", glyphDrawer(30, 30, 18, onMicGlyph),
               {{"default", kBlue}, {"hover", kGlyphHover}});

    // The right column's tabs and the chat bar's buttons.
    const std::vector<ImageSaver::State> tab = {{"default", kGrey}, {"pressed", kBlue}};
    out.states(room + "discuss_", glyphDrawer(20, 20, 18, bubbleGlyph), tab);
    out.states(room + "member_", glyphDrawer(20, 20, 18, personGlyph), tab);
    const std::vector<ImageSaver::State> chat = {{"default", kGrey}, {"hover", kBlue}, {"pressed", kDark}};
    out.states(room + "smile_", glyphDrawer(20, 20, 18, smileGlyph), chat);
    // A disabled button has one look, so it is saved as a single picture next to the states.
    out.png(glyphImage(20, 20, 18, kDisabled, smileGlyph), room + "smile_disable.png");
    out.states(room + "flower_", glyphDrawer(20, 20, 18, flowerGlyph),
               {{"default", QColor(0xe8, 0x5a, 0x8a)},
                {"hover", QColor(0xf0, 0x3c, 0x78)},
                {"pressed", QColor(0xb8, 0x2c, 0x5c)}});
    out.png(glyphImage(20, 20, 18, kDisabled, flowerGlyph), room + "flower_disable.png");
    out.states(room + "screenshots_", glyphDrawer(20, 20, 18, scissorsGlyph), chat);
    out.png(glyphImage(20, 20, 18, kDisabled, scissorsGlyph), room + "screenshot_disable.png");
    // Pressed is red here, so this button does not use the shared chat list.
    out.states(room + "forbidden_speak_", glyphDrawer(20, 20, 18, forbiddenGlyph),
               {{"default", kGrey}, {"hover", kBlue}, {"pressed", kRed}});

    out.states(room + "agree_to_speak_", glyphDrawer(20, 20, 18, agreeGlyph),
               {{"default", kGrey}, {"hover", kBlue}});
    out.png(glyphImage(18, 18, 16, QColor(0xf0, 0x5a, 0x8c), flowerGlyph), room + "send_flower.png");
    out.png(glyphImage(12, 12, 12, kBlue, shirtGlyph), room + "blue_T_shirt.png");
    out.png(glyphImage(12, 12, 12, kRed, shirtGlyph), room + "red_T_shirt.png");
    // OverallControl/touxiang.png, the default avatar, comes from the profile images tool.
    out.png(roundMask(), "OverallControl/personalHead.png");
    // The demo accounts' avatars live with the local services' seed.
    out.png(demoAvatar(QColor(0x5b, 0x8d, 0xef), QColor(0x3a, 0x2a, 0x20)), "../devservices/avatars/teacher.png");
    out.png(demoAvatar(QColor(0x6c, 0xc0, 0x7a), QColor(0x20, 0x18, 0x10)), "../devservices/avatars/student.png");
    out.png(demoAvatar(QColor(0xf0, 0x9a, 0x5a), QColor(0x5a, 0x30, 0x18)), "../devservices/avatars/student2.png");

    out.png(sendButton(QColor(0x1f, 0x6b, 0xff)), room + "send_hover.png");
    out.png(sendButton(QColor(0x00, 0x44, 0xcc)), room + "send_pressed.png");

    // The same glyph as the classroom's maxmize_ pictures at the same size, in one dark colour; a
    // change to maximiseGlyph alters both windows.
    out.png(glyphImage(24, 24, 16, kDark, maximiseGlyph), "ClassHall/Maximize.png");
    out.png(glyphImage(24, 24, 16, kDark, restoreGlyph), "ClassHall/Reduction.png");
    out.png(waitingPicture(), "ClassHall/Waiting for the class.png");
    out.png(noCamera(), "ClassHall/video/camera.png");

    out.png(coverDefault(), "MainFormN/default.png");
    out.png(cardHighlight(), "MainFormN/choose.png");
}

}  // namespace

int main(int argc, char** argv) {
    // The application object must exist before drawAll runs, because logo draws text and Qt needs
    // it for fonts. No event loop is started here; the result of run becomes the exit code.
    QGuiApplication app(argc, argv);
    return run(argc, argv, "Resources folder", drawAll);
}
