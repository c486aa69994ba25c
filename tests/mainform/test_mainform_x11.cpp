// The main window on a bare X server, which has no tray and no window manager: closing and minimising
// must leave the user a way back to it.
#include <QTest>

#include <QPushButton>
#include <QSystemTrayIcon>

#include <memory>

#include "log.h"
#include "mainform.h"
#include "systeminformation.h"
#include "tempworkdir.h"
#include "userself.h"
#include "x11testdesk.h"

#include <X11/Xutil.h>

namespace {

// The tray selection of the default screen, as tray hosts claim it.
Atom TraySelection(Display* display) {
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    return XInternAtom(display, name.constData(), False);
}

// Mapped, or iconified by a window manager: either way the user still has the window.
bool Reachable(Display* display, WId window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, Window(window), &attributes)) return false;
    if (attributes.map_state == IsViewable) return true;
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(display, Window(window), wmState, 0, 2, False, wmState, &type, &format, &count,
                           &after, &data) == Success &&
        data && count > 0)
        iconic = reinterpret_cast<long*>(data)[0] == IconicState;
    if (data) XFree(data);
    return iconic;
}

// The window is the topmost child of the root window.
bool OnTop(Display* display, WId window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    bool top = false;
    for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        top = children[i] == Window(window);
        break;
    }
    if (children) XFree(children);
    return top;
}

}  // namespace

class TestMainFormX11 : public QObject {
    Q_OBJECT
    std::unique_ptr<TempWorkDir> m_work;
    X11TestDesk m_desk;

    QPushButton* button(MainForm& form, const char* name) {
        auto* found = form.findChild<QPushButton*>(name);
        if (!found) qFatal("no %s", name);
        return found;
    }

private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        LogInit(0, 0, nullptr, nullptr);
        QVERIFY(m_desk.open());
        SystemInformation::Instance()->IsExit = false;
        UserSelf* self = UserSelf::Instance();
        self->nick = QStringLiteral("小明");
        self->account = QStringLiteral("student");
    }

    void cleanupTestCase() { UserSelf::Shutdown(); }

    // No tray: the window is no tool window (the task bar shows it), and minimise and close leave it on
    // the screen, from where it comes back to the front.
    void withoutTrayTheWindowStays_data() {
        QTest::addColumn<QByteArray>("button");
        QTest::newRow("minimise") << QByteArray("pushButton_min");
        QTest::newRow("close") << QByteArray("pushButton_close");
    }
    void withoutTrayTheWindowStays() {
        QFETCH(QByteArray, button);
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        MainForm form(nullptr, "1.0.1");
        QVERIFY(form.windowType() != Qt::Tool);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QTest::mouseClick(this->button(form, button.constData()), Qt::LeftButton);
        QVERIFY(!form.isHidden());
        XSync(m_desk.display(), False);
        QTRY_VERIFY(Reachable(m_desk.display(), form.winId()));

        // Something else covers it; the user brings it back.
        m_desk.makeWindow(form.frameGeometry());
        QVERIFY(!OnTop(m_desk.display(), form.winId()));
        form.showNormal();
        form.raise();
        form.activateWindow();
        QTRY_VERIFY(OnTop(m_desk.display(), form.winId()));
        QVERIFY(form.isVisible() && !form.isMinimized());
        m_desk.destroyWindows();
    }

    // A tray is asked for when the window goes away, not when it was built: one that starts later takes
    // the window, and a window built with a tray is a tool window.
    void aTrayThatStartsLaterTakesTheWindow() {
        MainForm form(nullptr, "1.0.1");
        QVERIFY(form.windowType() != Qt::Tool);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        const Window tray = m_desk.makeWindow(QRect(0, 0, 1, 1));
        XSetSelectionOwner(m_desk.display(), TraySelection(m_desk.display()), tray, CurrentTime);
        XSync(m_desk.display(), False);
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        QTest::mouseClick(button(form, "pushButton_min"), Qt::LeftButton);
        QVERIFY(form.isHidden());

        {
            MainForm withTray(nullptr, "1.0.1");
            QCOMPARE(withTray.windowType(), Qt::Tool);
        }
        m_desk.destroyWindows();
        QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }
};

QTEST_MAIN(TestMainFormX11)
#include "test_mainform_x11.moc"
