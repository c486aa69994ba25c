// Draws the share frame's and the pickers' images into classroom/share/images. The PNGs are committed;
// run this again only to change them:
//   cmake --build <build> --target kv_drawshareimages && <build>/classroom/share/kv_drawshareimages
//   <source>/classroom/share/images
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

const QColor kBlue(0x1a, 0x6f, 0xe3);
const QColor kGrey(0x62, 0x62, 0x62);

QString g_root;
// Cleared by a failed write and never set again; main turns it into the exit code.
bool g_ok = true;

// Draws one image on a transparent canvas and writes it as PNG below g_root, which must be set
// first. The callback runs before this returns, so it may hold references to the caller's locals.
void save(const QString& name, int w, int h, const std::function<void(QPainter&)>& draw) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    const QString path = g_root + "/" + name;
    // Names carry a subfolder, such as ShareForm/red.png; it is created here because QImage::save
    // makes no folders.
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        // A failure is only noted, so the remaining images are still written.
        g_ok = false;
    }
}

// Round caps reach half the pen width beyond each end point, which the glyph coordinates have to
// leave room for.
QPen pen(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void dot(const QString& name, const QColor& c) {
    save("ShareForm/" + name, 20, 20, [c](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // Radius 6 around the centre gives a 12 px dot with 4 px of clear space on each side.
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
    // A new painter has no brush, so the closed path is drawn as an outline, not filled.
    p.drawPath(path);
    // Crosses the shaft near its upper end to set the cap apart.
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
    // Divides the tilted block into two parts; the line after it is the surface it rests on.
    p.drawLine(QPointF(12, 10), QPointF(18, 16));
    p.drawLine(QPointF(13, 17), QPointF(23, 17));
}
void wordsGlyph(QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.8));
    // The strokes form a capital T from x = 9 to 21, centred on 15, the middle of the 30 px
    // canvas.
    p.drawLine(QPointF(9, 5), QPointF(21, 5));
    p.drawLine(QPointF(15, 5), QPointF(15, 17));
    p.drawLine(QPointF(12, 17), QPointF(18, 17));
}
void deleteGlyph(QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.6));
    p.drawLine(QPointF(9, 6), QPointF(21, 6));
    p.drawLine(QPointF(13, 4), QPointF(17, 4));
    // The body starts at y = 6, on the lid line, so both share that edge.
    p.drawRect(QRectF(11, 6, 8, 11));
    p.drawLine(QPointF(14, 9), QPointF(14, 14));
    p.drawLine(QPointF(16, 9), QPointF(16, 14));
}
void backGlyph(QPainter& p, const QColor& c) {
    p.setPen(pen(c, 1.8));
    QPainterPath path;
    path.moveTo(10, 9);
    path.lineTo(18, 9);
    // Both control points lie at x = 23, but the curve itself only reaches 21.75 halfway.
    path.cubicTo(23, 9, 23, 17, 18, 17);
    path.lineTo(13, 17);
    // The path stays open; closing it would draw a line from the tail back to the arrow's tip.
    p.drawPath(path);
    p.drawLine(QPointF(10, 9), QPointF(13, 6));
    p.drawLine(QPointF(10, 9), QPointF(13, 12));
}

// Writes a grey default and a blue hover image of one glyph. The stem brings its own underscore:
// "pen_" gives pen_default.png and pen_hover.png.
void tool(const QString& stem, void (*glyph)(QPainter&, const QColor&)) {
    save("ShareForm/" + stem + "default.png", 30, 22, [glyph](QPainter& p) { glyph(p, kGrey); });
    save("ShareForm/" + stem + "hover.png", 30, 22, [glyph](QPainter& p) { glyph(p, kBlue); });
}

// A plain rounded rectangle filling the whole canvas, with no glyph on it.
void face(const QString& name, int w, int h, const QColor& fill) {
    save("ShareForm/" + name, w, h, [=](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0, 0, w, h), 4, 4);
    });
}

// Small icons beside button texts, 14 x 14.
void boardIcon(const QString& name, const QColor& c) {
    save("ShareForm/" + name, 14, 14, [c](QPainter& p) {
        p.setPen(pen(c, 1.3));
        p.setBrush(Qt::NoBrush);
        // With a 1.3 px pen the outline reaches 0.65 px beyond these coordinates, and the legs
        // below end at 13.65, just inside the 14 px canvas.
        p.drawRoundedRect(QRectF(1.5, 2.5, 11, 8), 1.5, 1.5);
        p.drawLine(QPointF(5, 10.5), QPointF(3.5, 13));
        p.drawLine(QPointF(9, 10.5), QPointF(10.5, 13));
        p.drawLine(QPointF(4, 8), QPointF(7, 5));
        p.drawLine(QPointF(7, 5), QPointF(10, 7));
    });
}
void closedIcon(const QString& name, const QColor& c) {
    save("ShareForm/" + name, 14, 14, [c](QPainter& p) {
        p.setPen(pen(c, 1.3));
        p.setBrush(Qt::NoBrush);
        // Radius 5.5 plus half the pen is 6.15, so the ring stays inside the 7 px available around
        // the centre.
        p.drawEllipse(QPointF(7, 7), 5.5, 5.5);
        p.drawLine(QPointF(5, 5), QPointF(9, 9));
        p.drawLine(QPointF(9, 5), QPointF(5, 9));
    });
}
void shareIcon(const QString& name, const QColor& c) {
    // This icon and the cancel cross are 12 x 12, smaller than the two before.
    save("ShareForm/" + name, 12, 12, [c](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        QPainterPath path;
        path.moveTo(3, 1.5);
        path.lineTo(10.5, 6);
        path.lineTo(3, 10.5);
        path.closeSubpath();
        p.drawPath(path);
    });
}
void cancelIcon(const QString& name, const QColor& c) {
    save("ShareForm/" + name, 12, 12, [c](QPainter& p) {
        p.setPen(pen(c, 1.6));
        p.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
        p.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
    });
}

}  // namespace

// Exits with 0 when every image was written, 1 when a write failed and 2 for a wrong argument
// count.
int main(int argc, char** argv) {
    // Drawing text on an image needs Qt's font system, which exists only once the application
    // object does.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <classroom/share/images>\n", argv[0]);
        return 2;
    }
    // Has to come before the first drawing call, since save() builds each path from it.
    g_root = QString::fromLocal8Bit(argv[1]);

    dot("red.png", QColor("#ff0000"));
    dot("blue.png", QColor("#00cbff"));
    dot("green.png", QColor("#00ff00"));
    dot("black.png", QColor("#000000"));

    tool("pen_", penGlyph);
    tool("rubber_", rubberGlyph);
    tool("words_", wordsGlyph);
    tool("delete_", deleteGlyph);
    tool("back_", backGlyph);
    // These faces have the 30 x 22 size of the tool glyphs.
    face("pen_pressed.png", 30, 22, QColor(0xdc, 0xe9, 0xfb));
    face("pen_hover_blue.png", 30, 22, QColor(0xee, 0xf4, 0xfd));

    boardIcon("drawing_board_default.png", QColor("#404345"));
    boardIcon("drawing_board_hover.png", Qt::white);
    closedIcon("closed_default.png", QColor("#404345"));
    closedIcon("closed_hover.png", Qt::white);
    // Both button faces are 84 x 22, and their size must change together to keep them
    // interchangeable.
    face("drawing_board_hover_blue.png", 84, 22, kBlue);
    face("drawing_board_pressed.png", 84, 22, QColor(0x12, 0x55, 0xb4));

    shareIcon("share_default.png", QColor("#404345"));
    shareIcon("share_hover.png", Qt::white);
    cancelIcon("cancel_default.png", QColor("#404345"));
    cancelIcon("cancel_hover.png", Qt::white);

    // The move handle: a blue tab with a grip, and the strip's border image behind it.
    save("ShareForm/move.png", 152, 8, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        QPainterPath path;
        // The rectangle is 12 px high on an 8 px canvas, so its lower corners, which begin to
        // curve at y = 8, are cut off and only the top looks rounded.
        path.addRoundedRect(QRectF(0, 0, 152, 12), 4, 4);
        p.drawPath(path);
    });
    save("Share/Moving_block1.png", 152, 8, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 220));
        // Six dots 6 px apart have centres from x = 61 to 91, so the row is centred on 76, half of
        // 152.
        for (int i = 0; i < 6; ++i) p.drawEllipse(QPointF(61 + i * 6, 4), 1.3, 1.3);
    });

    // The watermark: the product name on a dark, half-transparent badge.
    save("ClassRoom/watermark.png", 150, 60, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 40, 80, 150));
        // The half-pixel inset keeps the badge's edge inside the canvas on all sides.
        p.drawRoundedRect(QRectF(0.5, 0.5, 149, 59), 10, 10);
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawEllipse(QPointF(28, 30), 14, 14);
        p.setBrush(kBlue);
        QPainterPath play;
        // The triangle is set slightly right of the disc's box centre, which puts its centre of
        // mass near x = 28, the disc's middle.
        play.moveTo(23, 22);
        play.lineTo(37, 30);
        play.lineTo(23, 38);
        play.closeSubpath();
        p.drawPath(play);
        QFont font;
        // A pixel size keeps the text height independent of the screen's resolution. No family is
        // named, so the letter shapes follow the default font of the machine this runs on.
        font.setPixelSize(20);
        font.setBold(true);
        p.setFont(font);
        // Text is drawn with the pen, which has been off since the start of this image.
        p.setPen(QColor(255, 255, 255, 235));
        p.drawText(QRectF(48, 0, 100, 60), Qt::AlignVCenter | Qt::AlignLeft, "Kelvora");
    });

    return g_ok ? 0 : 1;
}
