// Draws the login window's own images into the Resources folders: the title strip, the title-bar glyphs,
// the account row's delete button and the animated "logging in" spinner (a GIF, which Qt reads but does
// not write, so this tool encodes it itself). The files are committed; run this again only to change them:
//   cmake --build <build> --target kv_drawloginimages && <build>/Resources/kv_drawloginimages
//   <source>/Resources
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
#include <vector>

namespace {

const QColor kBlue(0x1a, 0x6f, 0xe3);

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QString target(const QString& root, const QString& name) {
    const QString path = root + "/" + name;
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    return path;
}

bool save(const QImage& image, const QString& root, const QString& name) {
    if (!image.save(target(root, name), "PNG")) {
        std::fprintf(stderr, "cannot write %s/%s\n", qPrintable(root), qPrintable(name));
        return false;
    }
    return true;
}

// The top of the login card: a blue band with rounded top corners, soft light circles and an emblem of a
// screen showing a play mark (a live class).
QImage titleStrip() {
    const int w = 294, h = 130;
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath band;
    band.moveTo(0, h);
    band.lineTo(0, 6);
    band.quadTo(0, 0, 6, 0);
    band.lineTo(w - 6, 0);
    band.quadTo(w, 0, w, 6);
    band.lineTo(w, h);
    band.closeSubpath();
    QLinearGradient fill(0, 0, w, h);
    fill.setColorAt(0, QColor(0x12, 0x5c, 0xcf));
    fill.setColorAt(1, QColor(0x3d, 0x9a, 0xf5));
    p.fillPath(band, fill);

    p.setClipPath(band);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawEllipse(QPointF(w - 30, 20), 70, 70);
    p.setBrush(QColor(255, 255, 255, 16));
    p.drawEllipse(QPointF(20, h + 10), 80, 80);
    p.setClipping(false);

    // Emblem: a rounded screen with a stand and a play triangle.
    const QPointF c(w / 2.0, 72);
    QRectF screen(c.x() - 30, c.y() - 22, 60, 40);
    p.setBrush(Qt::white);
    p.drawRoundedRect(screen, 6, 6);
    p.drawRoundedRect(QRectF(c.x() - 14, screen.bottom() + 4, 28, 4), 2, 2);
    QPainterPath play;
    play.moveTo(c.x() - 7, c.y() - 11);
    play.lineTo(c.x() + 11, c.y() - 2);
    play.lineTo(c.x() - 7, c.y() + 7);
    play.closeSubpath();
    p.fillPath(play, kBlue);
    return image;
}

QImage minimiseGlyph() {
    QImage image = blank(12, 12);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(1.5, 6.5), QPointF(10.5, 6.5));
    return image;
}

QImage crossGlyph(int size, double span, double width, QColor colour, QColor disc) {
    QImage image = blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double c = size / 2.0;
    if (disc.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QPointF(c, c), c - 0.5, c - 0.5);
    }
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    const double half = span / 2.0;
    p.drawLine(QPointF(c - half, c - half), QPointF(c + half, c + half));
    p.drawLine(QPointF(c - half, c + half), QPointF(c + half, c - half));
    return image;
}

// The account box's drop-down mark.
QImage chevron() {
    QImage image = blank(12, 12);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(2, 4.5), QPointF(6, 8.5), QPointF(10, 4.5)}));
    return image;
}

// One spinner frame on white: twelve dots round a circle, the lead dot darkest, the tail fading.
QImage spinnerFrame(int size, int frame, int frames) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double c = size / 2.0;
    const double ring = size * 0.36;
    const double dot = size * 0.075;
    for (int i = 0; i < frames; ++i) {
        const int age = (frame - i + frames) % frames;
        const double strength = 1.0 - age / double(frames);
        QColor colour = kBlue;
        colour.setAlphaF(0.12 + 0.88 * strength * strength);
        const double angle = 2 * M_PI * i / frames - M_PI / 2;
        p.setBrush(colour);
        p.drawEllipse(QPointF(c + ring * qCos(angle), c + ring * qSin(angle)), dot, dot);
    }
    return image;
}

// GIF writer for frames that are the one blue blended over white: a 256-entry ramp from white to blue, and
// LZW data of literal codes only, with a clear code often enough that the code width stays 9 bits.
class GifWriter {
public:
    GifWriter(int w, int h) : m_w(w), m_h(h) {
        put("GIF89a");
        word(w);
        word(h);
        m_out.push_back(char(0xF7));  // global table of 256 entries, 8 bits per primary
        m_out.push_back(0);
        m_out.push_back(0);
        for (int i = 0; i < 256; ++i) {
            const QColor c = ramp(i);
            m_out.push_back(char(c.red()));
            m_out.push_back(char(c.green()));
            m_out.push_back(char(c.blue()));
        }
        // Loop for ever.
        const char loop[] = {'\x21', '\xFF', '\x0B', 'N', 'E',    'T',    'S',    'C',    'A',   'P',
                             'E',    '2',    '.',    '0', '\x03', '\x01', '\x00', '\x00', '\x00'};
        m_out.insert(m_out.end(), loop, loop + sizeof(loop));
    }

    void addFrame(const QImage& frame, int delayCs) {
        const char control[] = {'\x21', '\xF9', '\x04', '\x04', char(delayCs & 0xff), char(delayCs >> 8),
                                '\x00', '\x00'};
        m_out.insert(m_out.end(), control, control + sizeof(control));
        m_out.push_back(0x2C);
        word(0);
        word(0);
        word(m_w);
        word(m_h);
        m_out.push_back(0);
        m_out.push_back(8);  // minimum code size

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
                push(index(frame.pixelColor(x, y)));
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

    bool save(const QString& path) {
        m_out.push_back(0x3B);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) &&
               file.write(m_out.data(), qint64(m_out.size())) == qint64(m_out.size());
    }

private:
    static QColor ramp(int i) {
        const double t = i / 255.0;
        return QColor(qRound(255 + (kBlue.red() - 255) * t), qRound(255 + (kBlue.green() - 255) * t),
                      qRound(255 + (kBlue.blue() - 255) * t));
    }
    // How far the pixel is from white towards the blue, read from the red channel (the one that moves most).
    static int index(const QColor& c) {
        const double t = (255 - c.red()) / double(255 - kBlue.red());
        return qBound(0, qRound(t * 255), 255);
    }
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

bool spinner(const QString& root, const QString& name) {
    const int size = 48, frames = 12;
    GifWriter gif(size, size);
    for (int f = 0; f < frames; ++f) gif.addFrame(spinnerFrame(size, f, frames), 8);
    if (!gif.save(target(root, name))) {
        std::fprintf(stderr, "cannot write %s/%s\n", qPrintable(root), qPrintable(name));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Resources folder>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    ok &= save(titleStrip(), root, "Login/loginTop.png");
    ok &= save(minimiseGlyph(), root, "LoginForm/min.png");
    ok &= save(crossGlyph(12, 8, 1.6, Qt::white, Qt::transparent), root, "LoginForm/close.png");
    ok &= save(crossGlyph(15, 6, 1.4, Qt::white, QColor(0x9a, 0xa4, 0xb1)), root, "LoginForm/delete.png");
    ok &= save(chevron(), root, "LoginForm/arrow.png");
    ok &= spinner(root, "LoginForm/logining.gif");
    return ok ? 0 : 1;
}
