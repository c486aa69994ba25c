// Draws the classroom window's images, the live-now cards' pictures and the joining animation (a GIF,
// which Qt reads but does not write) into the Resources folders. The files are committed; run this again
// only to change them:
//   cmake --build <build> --target kv_drawclassroomimages
//   QT_QPA_PLATFORM=offscreen <build>/Resources/kv_drawclassroomimages <source>/Resources
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor kGlyph(0xc8, 0xcc, 0xd2);  // on the dark left bar
const QColor kGlyphHover(0xff, 0xff, 0xff);
const QColor kBlue(0x37, 0x87, 0xf0);
const QColor kRed(0xf0, 0x4a, 0x3c);
const QColor kGrey(0x8a, 0x8f, 0x96);  // on the light right column
const QColor kDark(0x40, 0x43, 0x45);
const QColor kDisabled(0xc4, 0xc6, 0xc8);

QString g_root;
bool g_ok = true;

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void save(const QImage& image, const QString& name) {
    const QString path = g_root + "/" + name;
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        g_ok = false;
    }
}

// An image of w x h with a glyph drawn by `draw` into a centred square of `span` pixels.
using Glyph = std::function<void(QPainter&, const QRectF&, const QColor&)>;
QImage glyphImage(int w, int h, double span, const QColor& colour, const Glyph& draw) {
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QRectF((w - span) / 2.0, (h - span) / 2.0, span, span), colour);
    return image;
}

QPen pen(const QColor& colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// ---- glyphs (each fills the square r) ---------------------------------------------------------------------

void liveGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // A screen with a play triangle: begin the lesson.
    p.setPen(pen(c, r.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF screen(r.left() + r.width() * 0.06, r.top() + r.height() * 0.14, r.width() * 0.88,
                        r.height() * 0.62);
    p.drawRoundedRect(screen, 2.5, 2.5);
    p.drawLine(QPointF(r.center().x() - r.width() * 0.22, r.bottom() - r.height() * 0.08),
               QPointF(r.center().x() + r.width() * 0.22, r.bottom() - r.height() * 0.08));
    QPainterPath play;
    const QPointF m = screen.center();
    play.moveTo(m.x() - r.width() * 0.1, m.y() - r.height() * 0.14);
    play.lineTo(m.x() + r.width() * 0.14, m.y());
    play.lineTo(m.x() - r.width() * 0.1, m.y() + r.height() * 0.14);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(play);
}

void liveOnGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // The lesson runs: a red screen with a stop square, to end it.
    p.setPen(pen(c, r.width() * 0.08));
    p.setBrush(QColor(c.red(), c.green(), c.blue(), 60));
    const QRectF screen(r.left() + r.width() * 0.06, r.top() + r.height() * 0.14, r.width() * 0.88,
                        r.height() * 0.62);
    p.drawRoundedRect(screen, 2.5, 2.5);
    p.drawLine(QPointF(r.center().x() - r.width() * 0.22, r.bottom() - r.height() * 0.08),
               QPointF(r.center().x() + r.width() * 0.22, r.bottom() - r.height() * 0.08));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double s = r.width() * 0.22;
    p.drawRoundedRect(QRectF(screen.center().x() - s / 2, screen.center().y() - s / 2, s, s), 1.5, 1.5);
}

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
    dash.setDashPattern({2, 2});
    p.setPen(dash);
    p.drawRect(b.adjusted(a * 0.6, a * 0.5, -a * 0.6, -a * 0.5));
}

void windowGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // A window with its title bar.
    p.setPen(pen(c, r.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF b = r.adjusted(r.width() * 0.06, r.height() * 0.14, -r.width() * 0.06, -r.height() * 0.12);
    p.drawRoundedRect(b, 2, 2);
    p.drawLine(QPointF(b.left(), b.top() + b.height() * 0.26),
               QPointF(b.right(), b.top() + b.height() * 0.26));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double d = r.width() * 0.07;
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(b.left() + b.width() * 0.12 + i * d * 1.9, b.top() + b.height() * 0.13), d / 2,
                      d / 2);
}

void cameraGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    const QRectF body(r.left() + r.width() * 0.04, r.top() + r.height() * 0.26, r.width() * 0.64,
                      r.height() * 0.48);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(body, 3, 3);
    QPainterPath lens;
    lens.moveTo(body.right() + r.width() * 0.02, body.center().y());
    lens.lineTo(r.right() - r.width() * 0.04, body.top());
    lens.lineTo(r.right() - r.width() * 0.04, body.bottom());
    lens.closeSubpath();
    p.drawPath(lens);
}

void pinGlyph(QPainter& p, const QRectF& r, const QColor& c, bool crossed) {
    p.setPen(pen(c, r.width() * 0.1));
    p.drawLine(QPointF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.18),
               QPointF(r.right() - r.width() * 0.2, r.top() + r.height() * 0.18));
    QPainterPath arrow;
    arrow.moveTo(r.center().x(), r.top() + r.height() * 0.32);
    arrow.lineTo(r.center().x() + r.width() * 0.26, r.top() + r.height() * 0.6);
    arrow.lineTo(r.center().x() - r.width() * 0.26, r.top() + r.height() * 0.6);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(arrow);
    p.setPen(pen(c, r.width() * 0.1));
    p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.6),
               QPointF(r.center().x(), r.bottom() - r.height() * 0.12));
    if (crossed) {
        p.setPen(pen(kRed, r.width() * 0.09));
        p.drawLine(r.topLeft() + QPointF(r.width() * 0.15, r.height() * 0.85),
                   r.topLeft() + QPointF(r.width() * 0.85, r.height() * 0.15));
    }
}

void minimiseGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.1));
    p.drawLine(QPointF(r.left() + r.width() * 0.25, r.center().y() + r.height() * 0.1),
               QPointF(r.right() - r.width() * 0.25, r.center().y() + r.height() * 0.1));
}

void maximiseGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.09));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(r.width() * 0.27, r.height() * 0.27, -r.width() * 0.27, -r.height() * 0.27));
}

void restoreGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF back =
        r.adjusted(r.width() * 0.36, r.height() * 0.22, -r.width() * 0.22, -r.height() * 0.36);
    p.drawPolyline(QPolygonF({back.bottomLeft() + QPointF(0, -back.height() * 0.0), back.topLeft(),
                              back.topRight(), back.bottomRight()}));
    p.drawRect(r.adjusted(r.width() * 0.22, r.height() * 0.36, -r.width() * 0.36, -r.height() * 0.22));
}

void triangleGlyph(QPainter& p, const QRectF& r, const QColor& c, bool up) {
    QPainterPath t;
    const double y0 = up ? r.bottom() - r.height() * 0.3 : r.top() + r.height() * 0.3;
    const double y1 = up ? r.top() + r.height() * 0.3 : r.bottom() - r.height() * 0.3;
    t.moveTo(r.left() + r.width() * 0.2, y0);
    t.lineTo(r.right() - r.width() * 0.2, y0);
    t.lineTo(r.center().x(), y1);
    t.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(t);
}

void handGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double fw = r.width() * 0.13;
    const double heights[4] = {0.5, 0.62, 0.58, 0.46};
    for (int i = 0; i < 4; ++i) {
        const double x = r.left() + r.width() * 0.22 + i * fw * 1.15;
        const double top = r.top() + r.height() * (0.72 - heights[i]);
        p.drawRoundedRect(QRectF(x, top, fw, r.height() * 0.5), fw / 2, fw / 2);
    }
    p.drawRoundedRect(
        QRectF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.48, r.width() * 0.58, r.height() * 0.42),
        r.width() * 0.14, r.width() * 0.14);
    p.save();
    p.translate(r.left() + r.width() * 0.2, r.top() + r.height() * 0.62);
    p.rotate(-40);
    p.drawRoundedRect(QRectF(-fw * 0.5, -r.height() * 0.3, fw, r.height() * 0.32), fw / 2, fw / 2);
    p.restore();
}

void bubbleGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    QPainterPath b;
    const QRectF body = r.adjusted(r.width() * 0.08, r.height() * 0.12, -r.width() * 0.08, -r.height() * 0.3);
    b.addRoundedRect(body, 4, 4);
    QPainterPath tail;
    tail.moveTo(body.left() + body.width() * 0.22, body.bottom() - 1);
    tail.lineTo(body.left() + body.width() * 0.18, r.bottom() - r.height() * 0.1);
    tail.lineTo(body.left() + body.width() * 0.48, body.bottom() - 1);
    tail.closeSubpath();
    b = b.united(tail);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(b);
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(body.left() + body.width() * (0.28 + i * 0.22), body.center().y()),
                      r.width() * 0.055, r.width() * 0.055);
}

void personGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.32), r.width() * 0.18, r.width() * 0.18);
    QPainterPath body;
    const QRectF torso(r.left() + r.width() * 0.18, r.top() + r.height() * 0.56, r.width() * 0.64,
                       r.height() * 0.62);
    body.moveTo(torso.left(), r.bottom() - r.height() * 0.1);
    body.arcTo(torso, 180, -180);
    body.closeSubpath();
    p.drawPath(body);
}

void smileGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF face = r.adjusted(r.width() * 0.1, r.height() * 0.1, -r.width() * 0.1, -r.height() * 0.1);
    p.drawEllipse(face);
    p.drawArc(
        face.adjusted(face.width() * 0.22, face.height() * 0.25, -face.width() * 0.22, -face.height() * 0.22),
        200 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(face.left() + face.width() * 0.34, face.top() + face.height() * 0.38),
                  r.width() * 0.055, r.width() * 0.055);
    p.drawEllipse(QPointF(face.right() - face.width() * 0.34, face.top() + face.height() * 0.38),
                  r.width() * 0.055, r.width() * 0.055);
}

void flowerGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.07));
    p.drawLine(QPointF(r.center().x(), r.center().y()),
               QPointF(r.center().x(), r.bottom() - r.height() * 0.05));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const QPointF m(r.center().x(), r.top() + r.height() * 0.38);
    for (int i = 0; i < 5; ++i) {
        const double a = qDegreesToRadians(i * 72.0 - 90);
        p.drawEllipse(m + QPointF(qCos(a), qSin(a)) * r.width() * 0.17, r.width() * 0.12, r.width() * 0.12);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(m, r.width() * 0.08, r.width() * 0.08);
}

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

void forbiddenGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(pen(c, r.width() * 0.09));
    p.setBrush(Qt::NoBrush);
    const QRectF ring =
        r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
    p.drawEllipse(ring);
    const double k = ring.width() * 0.5 * 0.7071;
    p.drawLine(ring.center() + QPointF(-k, -k), ring.center() + QPointF(k, k));
}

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
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.fillRect(image.rect(), fill);
    return image;
}

QImage videoBackground() {
    const int w = 320, h = 180;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QRadialGradient fill(w / 2.0, h / 2.0, w * 0.7);
    fill.setColorAt(0, QColor(0x2c, 0x30, 0x37));
    fill.setColorAt(1, QColor(0x16, 0x18, 0x1c));
    p.fillRect(image.rect(), fill);
    return image;
}

QImage rightColumn() {
    QImage image = verticalGradient(16, 64, QColor(0xf3, 0xf4, 0xf6), QColor(0xe8, 0xea, 0xed));
    QPainter p(&image);
    p.setPen(QColor(0xd5, 0xd8, 0xdc));
    p.drawLine(0, 0, 0, 63);
    return image;
}

QImage logo() {
    const int w = 182, h = 88;
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(8, 18, 52, 52);
    QLinearGradient fill(badge.topLeft(), badge.bottomRight());
    fill.setColorAt(0, QColor(0x4d, 0x9a, 0xff));
    fill.setColorAt(1, QColor(0x1f, 0x5f, 0xd6));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(badge, 12, 12);
    // A "K" of two strokes.
    p.setPen(pen(Qt::white, 6));
    p.drawLine(QPointF(24, 30), QPointF(24, 58));
    p.drawLine(QPointF(46, 30), QPointF(27, 45));
    p.drawLine(QPointF(30, 44), QPointF(47, 58));
    QFont font;
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(68, 18, w - 70, 52), Qt::AlignVCenter | Qt::AlignLeft, "Kelvora");
    return image;
}

QImage headPortrait() {
    const int s = 80;
    QImage image = blank(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd9, 0xdd, 0xe2));
    p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    QPainterPath clip;
    clip.addEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    p.setClipPath(clip);
    personGlyph(p, QRectF(10, 12, 60, 60), QColor(0xa3, 0xaa, 0xb3));
    return image;
}

QImage waitingPicture() {
    const int w = 240, h = 170;
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A blackboard on a stand.
    p.setPen(pen(QColor(0x9b, 0x7a, 0x55), 5));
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
    p.drawEllipse(QPointF(190, 40), 22, 22);
    p.drawLine(QPointF(190, 40), QPointF(190, 27));
    p.drawLine(QPointF(190, 40), QPointF(200, 46));
    return image;
}

QImage noCamera() {
    const int s = 64;
    QImage image = glyphImage(s, s, 48, QColor(0xb0, 0xb4, 0xba), cameraGlyph);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen(kRed, 4));
    p.drawLine(QPointF(10, 54), QPointF(54, 10));
    return image;
}

QImage sendButton(const QColor& colour) {
    const int w = 60, h = 30;
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, w + 4, h), 2, 2);
    p.setClipRect(0, 0, w, h);
    p.drawPath(shape);
    return image;
}

QImage coverDefault() {
    const int w = 213, h = 120;
    QImage image = verticalGradient(w, h, QColor(0x5b, 0x9c, 0xf6), QColor(0x2f, 0x6b, 0xd8));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    bookGlyph(p, QRectF(w / 2.0 - 34, h / 2.0 - 30, 68, 60), Qt::white);
    return image;
}

QImage cardHighlight() {
    const int w = 225, h = 160;
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBlue, 2));
    p.setBrush(QColor(0x37, 0x87, 0xf0, 28));
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 6, 6);
    return image;
}

// ---- the joining animation --------------------------------------------------------------------------------

// GIF writer for small frames over a transparent background: index 0 is transparent, 1..255 a ramp from
// a dim grey to white; LZW data of literal codes only, cleared often enough that codes stay 9 bits.
class GifWriter {
public:
    GifWriter(int w, int h) : m_w(w), m_h(h) {
        put("GIF89a");
        word(w);
        word(h);
        m_out.push_back(char(0xF7));  // global table of 256 entries
        m_out.push_back(0);
        m_out.push_back(0);
        for (int i = 0; i < 256; ++i) {
            const int v = i == 0 ? 0 : 110 + (255 - 110) * (i - 1) / 254;
            m_out.push_back(char(v));
            m_out.push_back(char(v));
            m_out.push_back(char(qMin(255, v + 8)));
        }
        const char loop[] = {'\x21', '\xFF', '\x0B', 'N', 'E',    'T',    'S',    'C',    'A',   'P',
                             'E',    '2',    '.',    '0', '\x03', '\x01', '\x00', '\x00', '\x00'};
        m_out.insert(m_out.end(), loop, loop + sizeof(loop));
    }

    // `frame` holds a brightness 0..255 in red and a coverage in alpha.
    void addFrame(const QImage& frame, int delayCs) {
        // Disposal 2 (restore to background) and transparent index 0.
        const char control[] = {'\x21', '\xF9', '\x04', '\x09', char(delayCs & 0xff), char(delayCs >> 8),
                                '\x00', '\x00'};
        m_out.insert(m_out.end(), control, control + sizeof(control));
        m_out.push_back(0x2C);
        word(0);
        word(0);
        word(m_w);
        word(m_h);
        m_out.push_back(0);
        m_out.push_back(8);
        std::vector<char> data;
        quint32 bits = 0;
        int count = 0;
        auto push = [&](int code) {
            bits |= quint32(code) << count;
            count += 9;
            while (count >= 8) {
                data.push_back(char(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        };
        int sinceClear = 0;
        push(256);
        for (int y = 0; y < m_h; ++y) {
            for (int x = 0; x < m_w; ++x) {
                if (sinceClear == 250) {
                    push(256);
                    sinceClear = 0;
                }
                const QColor c = frame.pixelColor(x, y);
                push(c.alpha() < 128 ? 0 : 1 + c.red() * 254 / 255);
                ++sinceClear;
            }
        }
        push(257);
        if (count > 0) data.push_back(char(bits & 0xff));
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = qMin<size_t>(255, data.size() - at);
            m_out.push_back(char(n));
            m_out.insert(m_out.end(), data.begin() + at, data.begin() + at + n);
        }
        m_out.push_back(0);
    }

    void save(const QString& name) {
        m_out.push_back(0x3B);
        const QString path = g_root + "/" + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(m_out.data(), qint64(m_out.size())) != qint64(m_out.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            g_ok = false;
        }
    }

private:
    void put(const char* text) {
        while (*text) m_out.push_back(*text++);
    }
    void word(int v) {
        m_out.push_back(char(v & 0xff));
        m_out.push_back(char((v >> 8) & 0xff));
    }
    int m_w, m_h;
    std::vector<char> m_out;
};

// Five dots; a bright one runs from left to right and the others glow after it.
void joiningAnimation(const QString& name) {
    const int w = 58, h = 10, dots = 5, frames = 10;
    GifWriter gif(w, h);
    for (int f = 0; f < frames; ++f) {
        QImage frame(w, h, QImage::Format_ARGB32);
        frame.fill(Qt::transparent);
        for (int i = 0; i < dots; ++i) {
            const int age = ((f / 2) - i + dots) % dots;  // 0: the lead dot
            const int bright = age == 0 ? 255 : age == 1 ? 180 : 90;
            const double radius = age == 0 ? 4.5 : 3.5;
            const QPointF c(5 + i * 12, h / 2.0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (QLineF(c, QPointF(x + 0.5, y + 0.5)).length() <= radius)
                        frame.setPixelColor(x, y, QColor(bright, bright, bright, 255));
        }
        gif.addFrame(frame, 12);
    }
    gif.save(name);
}

// Normal, hover and pressed faces of a glyph button.
void buttonSet(const QString& stem, int w, int h, double span, const Glyph& glyph, const QColor& normal,
               const QColor& hover, const QColor& pressed) {
    save(glyphImage(w, h, span, normal, glyph), stem + "default.png");
    save(glyphImage(w, h, span, hover, glyph), stem + "hover.png");
    save(glyphImage(w, h, span, pressed, glyph), stem + "pressed.png");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Resources folder>\n", argv[0]);
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    const QString room = "ClassRoom/";

    save(verticalGradient(50, 100, QColor(0x2e, 0x33, 0x3b), QColor(0x22, 0x25, 0x2b)),
         room + "beijing_default.png");
    save(videoBackground(), room + "picture.png");
    save(logo(), room + "trennic.png");
    save(rightColumn(), room + "gray_background.png");
    save(headPortrait(), room + "head_portrait_big.png");
    joiningAnimation(room + "joining.gif");

    save(glyphImage(50, 45, 26, kGlyph, liveGlyph), room + "live_default.png");
    save(glyphImage(50, 45, 26, kGlyphHover, liveGlyph), room + "live_hover.png");
    save(glyphImage(50, 45, 26, kRed, liveOnGlyph), room + "live_pressed.png");
    buttonSet(room + "share_screen_", 50, 45, 26, areaGlyph, kGlyph, kGlyphHover, kBlue);
    buttonSet(room + "sharing_area_", 50, 45, 26, windowGlyph, kGlyph, kGlyphHover, kBlue);
    buttonSet(room + "camera_", 50, 45, 26, cameraGlyph, kGlyph, kGlyphHover, kBlue);

    auto pin = [](bool crossed) {
        return [crossed](QPainter& p, const QRectF& r, const QColor& c) { pinGlyph(p, r, c, crossed); };
    };
    save(glyphImage(24, 24, 14, kGrey, pin(false)), room + "top_default.png");
    save(glyphImage(24, 24, 14, kDark, pin(false)), room + "top_pressed.png");
    save(glyphImage(24, 24, 14, kBlue, pin(true)), room + "top_cancel_default.png");
    save(glyphImage(24, 24, 14, kDark, pin(true)), room + "top_cancel_pressed.png");
    save(glyphImage(24, 24, 16, kGrey, minimiseGlyph), room + "minimize_default.png");
    save(glyphImage(24, 24, 16, kDark, minimiseGlyph), room + "minimize_pressed.png");
    save(glyphImage(24, 24, 16, kGrey, maximiseGlyph), room + "maxmize_default.png");
    save(glyphImage(24, 24, 16, kDark, maximiseGlyph), room + "maxmize_pressed.png");

    auto triangle = [](bool up) {
        return [up](QPainter& p, const QRectF& r, const QColor& c) { triangleGlyph(p, r, c, up); };
    };
    save(glyphImage(13, 13, 13, kDark, triangle(false)), room + "triangle_down.png");
    save(glyphImage(13, 13, 13, kDark, triangle(true)), room + "triangle_up.png");
    save(glyphImage(16, 16, 16, kBlue, handGlyph), room + "hand.png");
    save(glyphImage(16, 16, 16, kDisabled, handGlyph), room + "hand_gray.png");

    save(glyphImage(20, 20, 18, kGrey, bubbleGlyph), room + "discuss_default.png");
    save(glyphImage(20, 20, 18, kBlue, bubbleGlyph), room + "discuss_pressed.png");
    save(glyphImage(20, 20, 18, kGrey, personGlyph), room + "member_default.png");
    save(glyphImage(20, 20, 18, kBlue, personGlyph), room + "member_pressed.png");

    buttonSet(room + "smile_", 20, 20, 18, smileGlyph, kGrey, kBlue, kDark);
    save(glyphImage(20, 20, 18, kDisabled, smileGlyph), room + "smile_disable.png");
    buttonSet(room + "flower_", 20, 20, 18, flowerGlyph, QColor(0xe8, 0x5a, 0x8a), QColor(0xf0, 0x3c, 0x78),
              QColor(0xb8, 0x2c, 0x5c));
    save(glyphImage(20, 20, 18, kDisabled, flowerGlyph), room + "flower_disable.png");
    buttonSet(room + "screenshots_", 20, 20, 18, scissorsGlyph, kGrey, kBlue, kDark);
    save(glyphImage(20, 20, 18, kDisabled, scissorsGlyph), room + "screenshot_disable.png");
    buttonSet(room + "forbidden_speak_", 20, 20, 18, forbiddenGlyph, kGrey, kBlue, kRed);

    save(sendButton(QColor(0x1f, 0x6b, 0xff)), room + "send_hover.png");
    save(sendButton(QColor(0x00, 0x44, 0xcc)), room + "send_pressed.png");

    save(glyphImage(24, 24, 16, kDark, maximiseGlyph), "ClassHall/Maximize.png");
    save(glyphImage(24, 24, 16, kDark, restoreGlyph), "ClassHall/Reduction.png");
    save(waitingPicture(), "ClassHall/Waiting for the class.png");
    save(noCamera(), "ClassHall/video/camera.png");

    save(coverDefault(), "MainFormN/default.png");
    save(cardHighlight(), "MainFormN/choose.png");
    return g_ok ? 0 : 1;
}
