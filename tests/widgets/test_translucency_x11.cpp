// Translucent windows on an X server of the suite's own, without and then with a compositing manager
// (xcompmgr): without one nothing of them shows black and their shadow margin shows what lies below; a
// manager that starts brings the shadow back, one that stops takes it away again.
#include <QTest>

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWindow>

#include "basedialog.h"
#include "basetipwidget.h"
#include "faceform.h"
#include "ownxserver.h"
#include "screenshot.h"
#include "windowtranslucency.h"

namespace {

const QColor kBelow(220, 30, 30);

QImage screenArea(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

bool isBlack(QRgb p) { return qRed(p) < 24 && qGreen(p) < 24 && qBlue(p) < 24; }
bool isBelow(QRgb p) {
    return qAbs(qRed(p) - kBelow.red()) < 8 && qAbs(qGreen(p) - kBelow.green()) < 8 &&
           qAbs(qBlue(p) - kBelow.blue()) < 8;
}

// Pixels of the window's margin (outside its body), in window coordinates.
QVector<QPoint> marginPixels(const QWidget& window) {
    const QRect body = WindowTranslucency::body(&window);
    QVector<QPoint> points;
    for (int y = 0; y < window.height(); ++y)
        for (int x = 0; x < window.width(); ++x)
            if (!body.contains(x, y)) points.append(QPoint(x, y));
    return points;
}

// What the margin shows: "below" when every pixel is the colour under the window, "shadow" when the colour
// below shows through everywhere but is darkened somewhere, else the first pixel that is neither.
QString marginLook(const QWidget& window) {
    const QImage shot = screenArea(window.geometry());
    bool darkened = false;
    for (const QPoint& p : marginPixels(window)) {
        const QRgb c = shot.pixel(p);
        if (isBelow(c)) continue;
        if (isBlack(c) || qRed(c) < qGreen(c) + 40 || qRed(c) < qBlue(c) + 40)
            return QString("(%1,%2) is %3").arg(p.x()).arg(p.y()).arg(QColor(c).name());
        darkened = true;
    }
    return darkened ? "shadow" : "below";
}

}  // namespace

class TestTranslucencyX11 : public QObject {
    Q_OBJECT

public:
    explicit TestTranslucencyX11(OwnXServer* server) : m_server(server) {}

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb")
            QFAIL("its own X server did not start (scripts/setup installs Xvfb)");
        WindowTranslucency::instance();
        m_below.setWindowFlags(Qt::FramelessWindowHint);
        m_below.setGeometry(0, 0, 700, 560);
        m_below.setPalette(QPalette(kBelow));
        m_below.setAutoFillBackground(true);
        m_below.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_below));
    }

    void withoutManagerNothingIsBlack() {
        QVERIFY(!WindowTranslucency::translucent());
        BaseTipWidget tip;
        tip.setMessageText("确定要退出教室吗？");
        tip.move(40, 40);
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        QTRY_COMPARE(marginLook(tip), QString("below"));
        // The body's rounded corners are painted over an opaque ground.
        const QRect body = WindowTranslucency::body(&tip).translated(tip.pos());
        const QImage shot = screenArea(body);
        for (const QPoint& corner : {QPoint(0, 0), QPoint(body.width() - 1, 0), QPoint(0, body.height() - 1),
                                     QPoint(body.width() - 1, body.height() - 1)})
            QVERIFY2(!isBlack(shot.pixel(corner)), qPrintable(QColor(shot.pixel(corner)).name()));
        SaveScreenArea(tip.geometry().adjusted(-20, -20, 20, 20), "tip_no_compositor");

        // A menu with rounded corners and the emoticon picker: popups without a margin of their own.
        QMenu menu;
        menu.setStyleSheet("QMenu{background:#fdfdfd;border-radius:6px;}");
        menu.setAttribute(Qt::WA_TranslucentBackground);
        menu.addAction("发送消息");
        menu.addAction("删除好友");
        menu.popup(QPoint(420, 60));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const QRect area = menu.geometry();
        QTRY_VERIFY(!isBlack(screenArea(area).pixel(0, 0)));
        const QImage menuShot = screenArea(area);
        for (const QPoint& corner : {QPoint(area.width() - 1, 0), QPoint(0, area.height() - 1),
                                     QPoint(area.width() - 1, area.height() - 1)})
            QVERIFY(!isBlack(menuShot.pixel(corner)));
        SaveScreenArea(area.adjusted(-20, -20, 20, 20), "menu_no_compositor");
        menu.close();

        FaceForm faces;
        faces.move(300, 200);
        faces.show();
        QVERIFY(QTest::qWaitForWindowExposed(&faces));
        QTRY_VERIFY(!isBlack(screenArea(faces.geometry()).pixel(1, 1)));
        SaveScreenArea(faces.geometry().adjusted(-20, -20, 20, 20), "emoticons_no_compositor");
    }

    // Cut to its body, a frameless window is resized by the body's edges (its own are gone).
    void bodyEdgesResize() {
        QVERIFY(!WindowTranslucency::translucent());
        BaseDialog dialog;
        dialog.setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(new QWidget);
        dialog.setGeometry(100, 100, 300, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWindow* window = dialog.windowHandle();
        const QPoint at = dialog.mapToGlobal(QPoint(300 - 10 - 3, 100));  // 3 px inside the body's right edge
        QTest::mousePress(window, Qt::LeftButton, {}, window->mapFromGlobal(at));
        QTest::mouseMove(window, window->mapFromGlobal(at + QPoint(40, 0)));
        QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(at + QPoint(40, 0)));
        // The body's edge goes where the mouse is; the margin stays around it.
        QTRY_COMPARE(dialog.geometry(), QRect(100, 100, 338, 200));
        QCOMPARE(dialog.mask().boundingRect(), QRect(10, 10, 318, 180));
    }

    // Maximised, a frameless window has no margin: what lies below shows nowhere at its edges, with or
    // without a manager; restored, the margin and (with a manager) its shadow are back.
    void maximisedWindowHasNoMargin() {
        auto check = [](const char* name) {
            BaseDialog dialog;
            dialog.setAttribute(Qt::WA_TranslucentBackground);
            auto* layout = new QVBoxLayout(&dialog);
            layout->setContentsMargins(10, 10, 10, 10);
            auto* body = new QWidget;
            body->setPalette(QPalette(QColor(30, 30, 220)));
            body->setAutoFillBackground(true);
            layout->addWidget(body);
            dialog.setGeometry(100, 100, 300, 200);
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog)) return QString("not shown");
            dialog.showMaximized();
            if (!QTest::qWaitFor([&] { return layout->contentsMargins() == QMargins(); }))
                return QString("margins kept while maximised");
            QTest::qWait(300);
            const QImage shot = screenArea(dialog.geometry());
            for (const QPoint& p : {QPoint(0, 0), QPoint(5, shot.height() / 2), QPoint(shot.width() - 1, 3),
                                    QPoint(shot.width() / 2, shot.height() - 1)})
                if (isBelow(shot.pixel(p)) || isBlack(shot.pixel(p)))
                    return QString("maximised: (%1,%2) is %3").arg(p.x()).arg(p.y()).arg(QColor(shot.pixel(p)).name());
            SaveScreenArea(dialog.geometry(), (QByteArray("maximised_") + name).constData());
            dialog.showNormal();
            if (!QTest::qWaitFor([&] { return layout->contentsMargins() == QMargins(10, 10, 10, 10); }))
                return QString("margins not back");
            const QString wanted = WindowTranslucency::translucent() ? "shadow" : "below";
            if (!QTest::qWaitFor([&] { return marginLook(dialog) == wanted; }, 10000))
                return "restored: " + marginLook(dialog);
            return QString();
        };
        QCOMPARE(check("no_compositor"), QString());
        const QString xcompmgr = QStandardPaths::findExecutable("xcompmgr");
        if (xcompmgr.isEmpty()) QFAIL("xcompmgr is not installed (scripts/setup installs it)");
        QProcess* manager = m_server->run(xcompmgr);
        QVERIFY(manager);
        QTRY_VERIFY(WindowTranslucency::translucent());
        const QString withManager = check("with_compositor");
        m_server->stop(manager);
        QTRY_VERIFY(!WindowTranslucency::translucent());
        QCOMPARE(withManager, QString());
    }

    void managerStartingAndStoppingIsFollowed() {
        const QString xcompmgr = QStandardPaths::findExecutable("xcompmgr");
        if (xcompmgr.isEmpty()) QFAIL("xcompmgr is not installed (scripts/setup installs it)");
        BaseTipWidget tip;
        tip.move(40, 40);
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        QTRY_COMPARE(marginLook(tip), QString("below"));

        QProcess* manager = m_server->run(xcompmgr);
        QVERIFY(manager);
        QTRY_VERIFY(WindowTranslucency::translucent());
        QTRY_COMPARE_WITH_TIMEOUT(marginLook(tip), QString("shadow"), 10000);
        SaveScreenArea(tip.geometry().adjusted(-20, -20, 20, 20), "tip_with_compositor");

        m_server->stop(manager);
        QTRY_VERIFY(!WindowTranslucency::translucent());
        QTRY_COMPARE_WITH_TIMEOUT(marginLook(tip), QString("below"), 10000);
    }

private:
    OwnXServer* m_server;
    QWidget m_below;
};

KV_OWN_X_SERVER_MAIN(TestTranslucencyX11)
#include "test_translucency_x11.moc"
