// Draws the 124 emoticon pictures (24 x 24 PNG) into Resources/Face and writes Resources/Face.qrc, which
// names each picture by its code under ":/Face/". The PNGs and the .qrc are committed; run this again
// only to change them:
//   cmake --build <build> --target kv_drawfaces && <build>/chat/kv_drawfaces <source>/Resources
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "drawkit.h"
#include "facecode.h"
#include "imagesaver.h"

using namespace drawkit;

namespace {

const int kSize = 24;
const QPointF kCentre(9.5, 9.5);  // the face sits top left, the name's badge bottom right
const double kRadius = 9.0;

void drawEyes(QPainter& p, int style, const QColor& ink) {
    const QPointF left(kCentre.x() - 3.3, kCentre.y() - 2.2), right(kCentre.x() + 3.3, kCentre.y() - 2.2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap));
    switch (style) {
        case 0:  // dots
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(left, 1.3, 1.5);
            p.drawEllipse(right, 1.3, 1.5);
            break;
        case 1:  // happy arcs
            p.drawArc(QRectF(left.x() - 1.8, left.y() - 0.8, 3.6, 3.2), 0, 180 * 16);
            p.drawArc(QRectF(right.x() - 1.8, right.y() - 0.8, 3.6, 3.2), 0, 180 * 16);
            break;
        case 2:  // closed
            p.drawLine(left + QPointF(-1.6, 0.4), left + QPointF(1.6, 0.4));
            p.drawLine(right + QPointF(-1.6, 0.4), right + QPointF(1.6, 0.4));
            break;
        default:  // wide open
            p.setPen(QPen(ink, 0.9));
            p.setBrush(Qt::white);
            p.drawEllipse(left, 2.0, 2.2);
            p.drawEllipse(right, 2.0, 2.2);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(left + QPointF(0.3, 0.3), 0.9, 0.9);
            p.drawEllipse(right + QPointF(0.3, 0.3), 0.9, 0.9);
            break;
    }
}

void drawMouth(QPainter& p, int style, const QColor& ink) {
    const double cx = kCentre.x(), y = kCentre.y() + 3.0;
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(ink, 1.3));
    QPainterPath path;
    switch (style) {
        case 0:  // smile
            path.moveTo(cx - 3.5, y - 0.5);
            path.quadTo(cx, y + 3.5, cx + 3.5, y - 0.5);
            p.drawPath(path);
            break;
        case 1:  // open grin
            path.moveTo(cx - 4.0, y - 1.0);
            path.quadTo(cx, y + 5.0, cx + 4.0, y - 1.0);
            path.closeSubpath();
            p.setBrush(QColor(150, 30, 40));
            p.setPen(pen(ink, 1.0));
            p.drawPath(path);
            break;
        case 2:  // flat
            p.drawLine(QPointF(cx - 3.0, y + 1.0), QPointF(cx + 3.0, y + 1.0));
            break;
        case 3:  // frown
            path.moveTo(cx - 3.5, y + 2.2);
            path.quadTo(cx, y - 1.5, cx + 3.5, y + 2.2);
            p.drawPath(path);
            break;
        case 4:  // surprised
            p.setPen(QPen(ink, 1.0));
            p.setBrush(QColor(150, 30, 40));
            p.drawEllipse(QPointF(cx, y + 1.0), 1.8, 2.2);
            break;
        default:  // wavy
            path.moveTo(cx - 4.0, y + 1.0);
            path.quadTo(cx - 2.0, y - 1.0, cx, y + 1.0);
            path.quadTo(cx + 2.0, y + 3.0, cx + 4.0, y + 1.0);
            p.drawPath(path);
            break;
    }
}

QImage drawFace(int index) {
    return drawn(kSize, kSize, [index](QPainter& p) {
        p.setRenderHint(QPainter::TextAntialiasing);

        // 47 is prime to 360, so every emoticon gets its own hue; neighbours in the grid differ strongly.
        const int hue = (index * 47) % 360;
        const QColor base = QColor::fromHsv(hue, 150 + (index % 3) * 35, 245);
        QRadialGradient fill(kCentre - QPointF(3, 3), kRadius * 1.6);
        fill.setColorAt(0, base.lighter(135));
        fill.setColorAt(1, base);
        p.setPen(QPen(base.darker(170), 1.0));
        p.setBrush(fill);
        p.drawEllipse(kCentre, kRadius, kRadius);

        const QColor ink(60, 40, 30);
        drawEyes(p, index % 4, ink);
        drawMouth(p, (index / 4) % 6, ink);

        // Badge with the name's first character, so that similar faces still tell apart.
        const QRectF badge(12.5, 12.5, 11.0, 11.0);
        p.setPen(QPen(base.darker(170), 0.8));
        p.setBrush(QColor(255, 255, 255, 235));
        p.drawRoundedRect(badge, 3.0, 3.0);
        QFont font("WenQuanYi Micro Hei");
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        p.setPen(base.darker(220));
        p.drawText(badge, Qt::AlignCenter, QString::fromUtf8(kFaceNames[index]).left(1));
    });
}

// The pictures, then the .qrc that names them (left as it was when a picture cannot be written).
void drawAll(ImageSaver& out) {
    QString qrc = "<RCC>\n    <qresource prefix=\"/Face\">\n";
    for (int i = 0; i < int(kFaceCount); ++i) {
        const QString file = QString("Face/face_%1.png").arg(i, 3, 10, QChar('0'));
        if (!out.png(drawFace(i), file)) return;
        qrc += "        <file alias=\"[" + QString::fromUtf8(kFaceNames[i]) + "]\">" + file + "</file>\n";
    }
    qrc += "    </qresource>\n</RCC>\n";
    out.file(qrc.toUtf8(), "Face.qrc");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return run(argc, argv, "Resources folder", drawAll);
}
