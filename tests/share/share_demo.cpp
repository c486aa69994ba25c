// An area share over a made-up desktop: a few windows, the share frame around part of one of them, its
// tool bar and the watermark. Run under Xvfb and grab the root window to look at the frame.
#include <QApplication>
#include <QScreen>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include "areawindowsharewidget.h"

namespace {
class Desktop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(32, 72, 120));
        g.setColorAt(1, QColor(20, 120, 110));
        p.fillRect(rect(), g);
    }
};

// A plain application window: a title and a few lines of text on a light page.
class AppWindow : public QWidget {
public:
    AppWindow(const QRect& geometry, const QString& title, const QStringList& lines, const QColor& colour)
        : m_title(title), m_lines(lines), m_colour(colour) {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_colour);
        p.fillRect(QRect(0, 0, width(), 30), QColor(60, 60, 70));
        QFont font = p.font();
        font.setPixelSize(16);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(12, 0, width() - 24, 30), Qt::AlignVCenter, m_title);
        font.setPixelSize(22);
        p.setFont(font);
        p.setPen(QColor(30, 30, 30));
        int y = 70;
        for (const QString& line : m_lines) {
            p.drawText(24, y, line);
            y += 40;
        }
        p.setPen(QPen(QColor(200, 60, 40), 4));
        p.drawEllipse(QRect(width() - 220, height() - 200, 160, 160));
    }

private:
    QString m_title;
    QStringList m_lines;
    QColor m_colour;
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Desktop desktop;
    desktop.setWindowFlags(Qt::FramelessWindowHint);
    desktop.setGeometry(app.primaryScreen()->geometry());
    desktop.show();

    AppWindow slides(QRect(120, 90, 760, 520), "Lesson 4: Fractions",
                     {"1/2 + 1/3 = 3/6 + 2/6 = 5/6", "", "Find a common denominator first,",
                      "then add the numerators.", "", "Try: 2/5 + 1/4 = ?"},
                     QColor("#f5f1e6"));
    AppWindow notes(QRect(930, 160, 300, 420), "Notes", {"Homework:", "page 42, 1-6"}, QColor("#fff6b3"));
    slides.show();
    notes.show();

    // The rectangle the controller frames: a capture of 640 x 400 at (160, 150), grown by 5 px.
    const QRect capture(160, 150, 640, 400);
    AreaWindowShareWidget frame;
    frame.setMovable(1);
    QTimer::singleShot(300, &frame, [&frame, capture] {
        frame.slot_setGlobalPos(QRect(QPoint(capture.x() - 5, capture.y() - 5),
                                      QPoint(capture.right() + 5, capture.bottom() + 5)));
        frame.show();
    });
    return app.exec();
}
