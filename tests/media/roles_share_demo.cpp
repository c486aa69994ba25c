// A teacher's area share driven by the real controller over a made-up desktop: the teacher role opens the
// area selector, a pick is sent as the selector sends it, the classroom's channel login publishes, and the
// four workers capture into the live stand-in. Run under Xvfb and grab the root window to look at it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "classmediabase.h"
#include "czegosdkinterface.h"
#include "getscreendata.h"
#include "livecontrol.h"
#include "selectarea.h"
#include "serviceconfig.h"
#include "systeminformation.h"
#include "teachermedia.h"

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
    LiveControl::SetRecording(true);
    // Throw-away working directory with made-up live credentials; the live stand-in simulates the service.
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QFile ini("service.ini");
    if (!ini.open(QIODevice::WriteOnly)) return 1;
    ini.write("[service]\nLiveAppId=12345\nLiveAppSign=" + QByteArray(64, 'a') + "\n");
    ini.close();
    ServiceConfig::Instance().LoadFrom("service.ini");
    SystemInformation::Instance()->WaterMarkSwitch = true;
    g_pZegoSDK = CZegoSDKInterface::Instance();
    g_pZegoSDK->InitZego();
    g_pZegoSDK->SetUser("10001", "teacher");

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

    ClassMediaBase::current()->setRole(MediaRoleTeacher);
    auto* teacher = qobject_cast<TeacherMedia*>(ClassMediaBase::current());
    QObject::connect(teacher, &TeacherMedia::signal_shareScreenStart, [] { std::puts("share started"); });

    QTimer::singleShot(400, [teacher] {
        teacher->setClassId(501);
        teacher->startShare(ShareModeArea, nullptr);
    });
    QTimer::singleShot(1000, [teacher] {
        // What the selector sends when the teacher has drawn 643 x 401 at (160, 150) and pressed start.
        if (selectArea* picker = teacher->screenData()->areaPicker())
            emit picker->signal_sendPos(160, 150, 643, 401);
        // The classroom's part once it has a push stream: the channel login publishes.
        g_pZegoSDK->SetPublishStreamId("teacher-501");
        g_pZegoSDK->SetPublishRole(1);
        g_pZegoSDK->SetExternalCaptureActive(true);
        g_pZegoSDK->SetChannelId(501);
        g_pZegoSDK->LoginChannel("501", 1);
    });
    QTimer* report = new QTimer(&app);
    QObject::connect(report, &QTimer::timeout, [teacher] {
        const QRect capture = teacher->screenData()->captureRect();
        const auto frames = LiveControl::Frames();
        std::printf("state %d, capture %dx%d at (%d, %d), frames published %lld, last %dx%d\n",
                    teacher->screenData()->state(), capture.width(), capture.height(), capture.x(),
                    capture.y(), LiveControl::FrameCount(), frames.empty() ? 0 : frames.back().width,
                    frames.empty() ? 0 : frames.back().height);
        std::fflush(stdout);
    });
    report->start(1000);
    return app.exec();
}
