#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "bannedtimeitem.h"
#include "faceform.h"
#include "programcopy.h"
#include "screenshot.h"
#include "shutscreenpixmap.h"

// Xlib's macros clash with Qt's names: after every Qt header.
#include "x11testdesk.h"

#include <X11/extensions/XTest.h>

namespace {

constexpr unsigned long kDeskBlue = 0x2f6fb0;
const QRect kDeskWindow(60, 420, 260, 160);  // another client's window

// A test popup as the tray menu would be: a few lines on the frame.
class TestPopup : public BannedTimeItem {
public:
    TestPopup() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 24);
        for (const char* text : {"打开主面板", "设置", "退出"}) layout->addWidget(new QLabel(text, this));
    }
};

// Real pointer input through XTest, as another client's click would come.
class Pointer {
public:
    explicit Pointer(Display* display) : m_display(display) {}
    void moveTo(const QPoint& at) {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XFlush(m_display);
    }
    void click(const QPoint& at, unsigned button = 1) {
        moveTo(at);
        XTestFakeButtonEvent(m_display, button, True, CurrentTime);
        XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        XFlush(m_display);
    }

private:
    Display* m_display;
};

// Whether `w` got a button press of `button` (its client selected them).
bool GotPress(Display* display, Window w, unsigned button) {
    XEvent event;
    while (XCheckWindowEvent(display, w, ButtonPressMask, &event))
        if (event.type == ButtonPress && event.xbutton.button == button) return true;
    return false;
}

void Open(BannedTimeItem& popup, const QRect& at) {
    popup.setGeometry(at);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    popup.installMouseHook();
    QVERIFY(popup.isWatching());
}

}  // namespace

// On a real X server: the popups against clicks in other clients, and the screenshot tool over the
// test desk. With KV_SCREENSHOT_DIR set the pictures are kept there to be looked at.
class TestPopupsX11 : public QObject {
    Q_OBJECT
    X11TestDesk m_desk;
    Window m_other = 0;

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb") QFAIL("needs an X server (run under xvfb-run)");
        QVERIFY(m_desk.open());
        int event = 0, error = 0, major = 0, minor = 0;
        QVERIFY(XTestQueryExtension(m_desk.display(), &event, &error, &major, &minor));
        m_other = m_desk.makeWindow(kDeskWindow, kDeskBlue);
        XSelectInput(m_desk.display(), m_other, ButtonPressMask | StructureNotifyMask);
        XSync(m_desk.display(), False);
    }
    void cleanupTestCase() {
        if (m_desk.display()) m_desk.destroyWindows();
    }

    // A click or a wheel turn in another client's window hides the popup and still reaches that window.
    void otherClientClickHides_data() {
        QTest::addColumn<unsigned>("button");
        QTest::newRow("left") << 1u;
        QTest::newRow("right") << 3u;
        QTest::newRow("wheel up") << 4u;
        QTest::newRow("wheel down") << 5u;
        QTest::newRow("wheel left") << 6u;
    }
    void otherClientClickHides() {
        QFETCH(unsigned, button);
        TestPopup popup;
        Open(popup, QRect(600, 100, 200, 130));
        Pointer pointer(m_desk.display());
        pointer.click(kDeskWindow.center(), button);
        QTRY_VERIFY(popup.isHidden());
        QVERIFY(!popup.isWatching());
        XSync(m_desk.display(), False);
        QVERIFY(GotPress(m_desk.display(), m_other, button));
    }

    // Its own clicks and pointer moves anywhere leave it open; the watch was live all along.
    void ownClicksAndMovesKeepIt() {
        TestPopup popup;
        Open(popup, QRect(600, 100, 200, 130));
        SaveScreenshot(&popup, "popup_base");
        Pointer pointer(m_desk.display());
        for (const QPoint& at : {QPoint(10, 10), kDeskWindow.center(), QPoint(1000, 700), QPoint(700, 160)})
            pointer.moveTo(at);
        pointer.click(QPoint(700, 160));
        pointer.click(QPoint(600, 100));  // its corner counts as inside
        QTest::qWait(300);
        QVERIFY(popup.isVisible());
        pointer.click(QPoint(900, 600));
        QTRY_VERIFY(popup.isHidden());
    }

    // Two popups each watch for themselves: a click on one hides only the other.
    void twoPopupsStayApart() {
        TestPopup upper, lower;
        Open(upper, QRect(600, 60, 200, 130));
        Open(lower, QRect(600, 260, 200, 130));
        Pointer pointer(m_desk.display());
        pointer.click(QPoint(700, 120));
        QTRY_VERIFY(lower.isHidden());
        QTest::qWait(100);
        QVERIFY(upper.isVisible());
        QVERIFY(upper.isWatching());
        pointer.click(kDeskWindow.center());
        QTRY_VERIFY(upper.isHidden());
    }

    // The picker, a toolkit popup, closes at a click elsewhere without choosing.
    void pickerClosesOnOutsideClick() {
        FaceForm picker;
        QSignalSpy chosen(&picker, &FaceForm::signal_imagePath);
        picker.move(400, 80);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        SaveScreenshot(&picker, "emoticon_picker");
        Pointer(m_desk.display()).click(kDeskWindow.center());
        QTRY_VERIFY(picker.isHidden());
        QCOMPARE(chosen.size(), 0);
    }

    // A selection over the test desk's window saves that window's pixels.
    void selectionSavesDeskPixels() {
        m_desk.fill(m_other, QRect(0, 0, kDeskWindow.width(), kDeskWindow.height()), kDeskBlue);
        ShutScreenPixmap tool;
        QSignalSpy finished(&tool, &ShutScreenPixmap::signal_finishPixmap);
        tool.startCapture();
        QVERIFY(QTest::qWaitForWindowExposed(&tool));

        const QPoint from = kDeskWindow.topLeft() + QPoint(20, 30);
        const QPoint to = from + QPoint(180, 90);
        QTest::mousePress(&tool, Qt::LeftButton, Qt::NoModifier, from);
        // QTest moves the real pointer on X11, which arrives later: the drag is sent directly.
        QMouseEvent drag(QEvent::MouseMove, to, tool.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&tool, &drag);
        tool.repaint();
        QCOMPARE(tool.selection().state(), 1);
        SaveScreenshot(&tool, "screenshot_tool_mid_selection");
        QTest::mouseRelease(&tool, Qt::LeftButton, Qt::NoModifier, to);
        tool.repaint();
        QCOMPARE(tool.selection().selected(), QRect(from, QSize(180, 90)));

        QPushButton* confirm = nullptr;
        for (QPushButton* button : tool.findChildren<QPushButton*>())
            if (button->text() == "确定") confirm = button;
        QVERIFY(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        const QImage shot(finished.at(0).at(0).toString());
        QCOMPARE(shot.size(), QSize(180, 90));
        for (const QPoint& p : {QPoint(0, 0), QPoint(179, 0), QPoint(90, 45), QPoint(0, 89), QPoint(179, 89)})
            QVERIFY2(ColourDistance(shot.pixel(p) & 0xffffffu, kDeskBlue) <= 2,
                     qPrintable(QString::number(shot.pixel(p), 16)));
    }
};

int main(int argc, char** argv) {
    // Confirmed screenshots land beside the program: run from a throw-away copy.
    if (!qEnvironmentVariableIsSet("KV_POPUPS_COPY")) return RunFromProgramCopy(argc, argv, "KV_POPUPS_COPY");
    QApplication app(argc, argv);
    TestPopupsX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_popups_x11.moc"
