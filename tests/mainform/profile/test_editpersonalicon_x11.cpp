// The avatar editor on a bare X server: without a window manager to take the move, a drag with the button
// held moves the dialog itself.
#include <QTest>

#include <QWindow>

#include "editpersonalicon.h"
#include "log.h"
#include "tempworkdir.h"
#include "widgethelpers.h"
#include "x11testdesk.h"

#include <X11/Xutil.h>

namespace {

// Where the X server has the window's top-left corner on the screen.
QPoint ServerPosition(Display* display, WId window) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, Window(window), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return QPoint(x, y);
}

}  // namespace

class TestEditPersonalIconX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb") QFAIL("needs an X server (run under xvfb-run)");
        QVERIFY(m_desk.open());
        LogInit(0, 0, nullptr, nullptr);
    }

    void dragMovesTheDialog() {
        EditPersonalIcon editor(QString{});
        editor.move(200, 150);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QTRY_COMPARE(ServerPosition(m_desk.display(), editor.winId()), QPoint(200, 150));
        // No window manager: the window system cannot take the move.
        QVERIFY(!editor.windowHandle()->startSystemMove());

        const QPoint start = editor.mapToGlobal(QPoint(40, 40));
        SendMouse(&editor, QEvent::MouseButtonPress, start, Qt::LeftButton);
        SendMouse(&editor, QEvent::MouseMove, start + QPoint(10, 5), Qt::LeftButton);
        SendMouse(&editor, QEvent::MouseMove, start + QPoint(60, 35), Qt::LeftButton);
        SendMouse(&editor, QEvent::MouseButtonRelease, start + QPoint(60, 35), Qt::NoButton);
        QCOMPARE(editor.pos(), QPoint(260, 185));
        QTRY_COMPARE(ServerPosition(m_desk.display(), editor.winId()), QPoint(260, 185));

        // Moving without a button held moves nothing.
        SendMouse(&editor, QEvent::MouseMove, start + QPoint(100, 100), Qt::NoButton);
        QCOMPARE(editor.pos(), QPoint(260, 185));
    }

private:
    TempWorkDir m_work;
    X11TestDesk m_desk;
};

QTEST_MAIN(TestEditPersonalIconX11)
#include "test_editpersonalicon_x11.moc"
