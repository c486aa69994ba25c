/*
 * Checks X11WindowList, and SelectWindow on top of it, against windows that the test creates on a
 * live X server. The windows are changed through the test's own connection, m_display, which the
 * list is not given, so it has to learn of every change from the server. Each change is therefore
 * followed by XSync, which returns once the server has carried it out. The windows are destroyed
 * at the end of each test so that they do not cover those of the next.
 */
#include <QTest>

#include <QLabel>

#include <algorithm>
#include <vector>

#include "selectwindow.h"
#include "x11windowlist.h"

#include <X11/Xlib.h>

using kvos::WindowEntry;
using kvos::X11WindowList;

namespace {
// The list runs from the topmost window down, so a smaller index means higher up; -1 means not
// listed.
int IndexOf(const std::vector<WindowEntry>& list, Window window) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == window) return int(i);
    return -1;
}
}  // namespace

// Under a real X server (Xvfb, no window manager): our own windows, made and changed through Xlib.
class TestShareX11 : public QObject {
    Q_OBJECT
    Display* m_display = nullptr;
    Window m_root = 0;

    // With parent 0 the window becomes a child of the root, that is, a top-level one. XMapRaised
    // puts it above its siblings, so windows made later lie higher; with map false it exists but
    // is not shown.
    Window makeWindow(const QRect& rect, unsigned border = 0, Window parent = 0, bool map = true) {
        XSetWindowAttributes attributes;
        // Keeps a window manager, if there is one, from moving or framing the window. Only the
        // fields named in the value mask below are read, so the rest of the structure may stay
        // unset.
        attributes.override_redirect = True;
        attributes.background_pixel = 0x336699;
        const Window w =
            XCreateWindow(m_display, parent ? parent : m_root, rect.x(), rect.y(), unsigned(rect.width()),
                          unsigned(rect.height()), border, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel, &attributes);
        if (map) XMapRaised(m_display, w);
        XSync(m_display, False);
        return w;
    }
    void movePointer(const QPoint& at) {
        // No source window is given, so the pointer moves wherever it was; with the root as target
        // the coordinates are absolute.
        XWarpPointer(m_display, 0, m_root, 0, 0, 0, 0, at.x(), at.y());
        XSync(m_display, False);
    }

private slots:
    void initTestCase() {
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        m_root = DefaultRootWindow(m_display);
    }
    void cleanupTestCase() {
        // cleanupTestCase also runs when initTestCase has failed, and then there may be no display
        // to close.
        if (m_display) XCloseDisplay(m_display);
    }

    void listsVisibleWindowsTopmostFirst() {
        // Built before the windows, so it cannot have met them in an initial scan.
        X11WindowList list;
        QVERIFY(list.isOpen());
        const Window lower = makeWindow(QRect(40, 50, 300, 200), 2);
        const Window upper = makeWindow(QRect(100, 120, 320, 240));
        const Window hidden = makeWindow(QRect(10, 10, 50, 50), 0, 0, false);
        std::vector<WindowEntry> windows = list.visibleWindows();
        // Checked before the order, because -1 for a missing window would also count as less than
        // any index.
        QVERIFY(IndexOf(windows, upper) >= 0);
        QVERIFY(IndexOf(windows, upper) < IndexOf(windows, lower));
        QCOMPARE(IndexOf(windows, hidden), -1);
        // The border lies outside the given size: 300 + 2 * 2 = 304 and 200 + 2 * 2 = 204, while x
        // and y already name its outer corner.
        QCOMPARE(windows[size_t(IndexOf(windows, lower))].geometry,
                 QRect(40, 50, 304, 204));  // border included
        QCOMPARE(windows[size_t(IndexOf(windows, upper))].geometry, QRect(100, 120, 320, 240));

        // Changes arrive as events: moved, raised, unmapped, destroyed.
        XMoveResizeWindow(m_display, upper, 200, 210, 400, 300);
        XRaiseWindow(m_display, lower);
        XSync(m_display, False);
        windows = list.visibleWindows();
        QVERIFY(IndexOf(windows, lower) < IndexOf(windows, upper));
        QCOMPARE(windows[size_t(IndexOf(windows, upper))].geometry, QRect(200, 210, 400, 300));
        QRect rect;
        QVERIFY(list.geometry(WId(upper), &rect));
        QCOMPARE(rect, QRect(200, 210, 400, 300));

        XUnmapWindow(m_display, upper);
        XSync(m_display, False);
        QCOMPARE(IndexOf(list.visibleWindows(), upper), -1);
        QVERIFY(list.exists(WId(upper)));
        // An unmapped window that still exists counts as iconic; a destroyed one, further down,
        // does not.
        QVERIFY(list.isIconic(WId(upper)));
        QVERIFY(!list.isIconic(WId(lower)));

        XDestroyWindow(m_display, upper);
        XSync(m_display, False);
        // The id is now dead, and each query has to answer false. A BadWindow error left to Xlib's
        // default handler would end the process.
        QVERIFY(!list.exists(WId(upper)));
        QVERIFY(!list.geometry(WId(upper), &rect));
        QVERIFY(!list.isIconic(WId(upper)));
        QCOMPARE(IndexOf(list.visibleWindows(), upper), -1);
        XDestroyWindow(m_display, lower);
        XDestroyWindow(m_display, hidden);
        XSync(m_display, False);
    }

    void topLevelOfANestedWindow() {
        X11WindowList list;
        const Window frame = makeWindow(QRect(300, 300, 200, 150));
        const Window client = makeWindow(QRect(5, 20, 190, 125), 0, frame);
        // Climbs from the nested window to the one directly below the root; a window already there
        // is its own answer.
        QCOMPARE(list.topLevelOf(WId(client)), WId(frame));
        QCOMPARE(list.topLevelOf(WId(frame)), WId(frame));
        QRect rect;
        QVERIFY(list.geometry(WId(client), &rect));
        // The client's position is relative to its frame, the result to the screen: 300 + 5 = 305
        // and 300 + 20 = 320.
        QCOMPARE(rect, QRect(305, 320, 190, 125));
        // Destroying the frame destroys its child as well, so the client's id is gone without a
        // call of its own.
        XDestroyWindow(m_display, frame);
        XSync(m_display, False);
        QCOMPARE(list.topLevelOf(WId(client)), WId(0));
        QVERIFY(!list.exists(WId(client)));
    }

    // The picker's own full-screen overlay lies on top of everything; it still finds the window under the
    // pointer and shares it on a double-click.
    void pickerChoosesTheWindowUnderThePointer() {
        const Window left = makeWindow(QRect(60, 80, 400, 300));
        // The two windows do not overlap, so the pointer alone decides. After the later move this
        // one reaches to x = 1120 and y = 510; the server's screen must be at least that large, as
        // the picker cuts a window to the screen.
        const Window right = makeWindow(QRect(600, 100, 500, 400));
        movePointer(QPoint(200, 200));
        QPointer<SelectWindow> picker = new SelectWindow;
        QList<WId> shared;
        connect(picker.data(), &SelectWindow::signal_sendWindow, this, [&shared](WId id) { shared << id; });
        QTRY_COMPARE(picker->chosenWindow(), WId(left));
        QCOMPARE(picker->hoveredRect(), QRect(60, 80, 400, 300));
        movePointer(QPoint(800, 300));
        QTRY_COMPARE(picker->chosenWindow(), WId(right));
        QCOMPARE(picker->dimLabel()->geometry(), QRect(600, 100, 500, 400));
        // Moving the window under the pointer is seen at the next poll.
        XMoveWindow(m_display, right, 620, 110);
        XSync(m_display, False);
        // The pointer stays at (800, 300), inside the window before and after the move, so only
        // the rectangle changes, not the choice.
        QTRY_COMPARE(picker->hoveredRect(), QRect(620, 110, 500, 400));
        QTest::mouseDClick(picker->dimLabel(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(shared, QList<WId>{WId(right)});
        // Removed before the windows are destroyed, so it does not go on looking at them; if it
        // has already deleted itself, the pointer is null.
        delete picker.data();
        XDestroyWindow(m_display, left);
        XDestroyWindow(m_display, right);
        XSync(m_display, False);
    }
};

QTEST_MAIN(TestShareX11)
#include "test_share_x11.moc"
