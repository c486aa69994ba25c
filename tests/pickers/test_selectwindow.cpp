/*
 * Tests SelectWindow against a fake list of four overlapping windows, so that the outcome does not
 * depend on a real desktop. The real cursor is moved, and the picker is given time to find the
 * window below it; clicks then go to the dim label lying over that window. The checks on state()
 * show the course: 1 while the choice follows the mouse, 2 once it is locked, 3 after sharing.
 * Cancelling also turns off the SDK's external capture flag, which init() switches on for every
 * test.
 */
#include <QTest>

#include <QLabel>
#include <QPushButton>

#include "czegosdkinterface.h"
#include "fakewindowlist.h"
#include "mousepromptbox.h"
#include "pickergeometry.h"
#include "selectwindow.h"
#include "sizepromptbox.h"

using kvos::FakeWindowList;

namespace {
// The offscreen platform says at every raise and window mask that it cannot do them.
QtMessageHandler g_previousHandler = nullptr;
void QuietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support")) return;
    g_previousHandler(type, context, message);
}
}  // namespace

class TestSelectWindow : public QObject {
    Q_OBJECT
    FakeWindowList* m_windows = nullptr;  // owned by the picker
    // Turns null when the picker deletes itself. m_windows has no such guard, so it may be used
    // only while the picker lives.
    QPointer<SelectWindow> m_picker;
    QList<WId> m_sent;
    int m_cancelled = 0;

    // The choice follows the cursor with a delay, so it is retried until it matches instead of
    // being read once.
    void pointAt(const QPoint& at, WId expected) {
        QCursor::setPos(at);
        QTRY_COMPARE(m_picker->chosenWindow(), expected);
    }
    // Takes the geometry of the chosen window, so click positions are relative to that window:
    // (10, 10) over window 1011 is (60, 60) on the screen.
    QLabel* dim() { return m_picker->dimLabel(); }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(QuietPlatform);
        // Runs for each new picker, which therefore starts with the full set of windows, whatever
        // an earlier test removed or minimised. The raw pointer is kept because ownership passes
        // on with the return value.
        kvos::WindowList::setFactory([this] {
            auto list = std::make_unique<FakeWindowList>();
            m_windows = list.get();
            // Topmost first; on an 800 x 600 screen. Far from the ids the offscreen platform gives our own
            // windows (it counts from 1).
            m_windows->setWindows({{1011, QRect(50, 50, 400, 300)},
                                   {1013, QRect(600, 20, 150, 500)},
                                   {1012, QRect(300, 200, 450, 350)},
                                   {1014, QRect(-8, -8, 816, 616)}});
            return list;
        });
    }
    void init() {
        g_pZegoSDK = CZegoSDKInterface::Instance();
        // Switched on beforehand so that the tests can tell cancelling, which clears it, from
        // sharing, which leaves it on.
        g_pZegoSDK->SetExternalCaptureActive(true);
        m_sent.clear();
        m_cancelled = 0;
        // Parks the cursor where only window 1014 lies, so no test starts on the window chosen by
        // the one before. It has to happen before the picker is built.
        QCursor::setPos(790, 590);
        m_picker = new SelectWindow;
        connect(m_picker, &SelectWindow::signal_sendWindow, this, [this](WId id) { m_sent << id; });
        connect(m_picker, &SelectWindow::signal_cancal, this, [this](bool ok) {
            QVERIFY(!ok);
            ++m_cancelled;
        });
        QVERIFY(QTest::qWaitForWindowExposed(m_picker->container()));
    }
    void cleanup() { delete m_picker.data(); }

    void followsTheTopmostWindowUnderTheMouse() {
        QCOMPARE(m_picker->state(), 1);
        pointAt(QPoint(100, 100), 1011);
        QCOMPARE(m_picker->hoveredRect(), QRect(50, 50, 400, 300));
        QCOMPARE(dim()->geometry(), QRect(50, 50, 400, 300));
        QVERIFY(m_picker->sizeBox()->isHidden());
        // The bar's lower right corner meets that of the window: 50 + 400 = 450 and 50 + 300 =
        // 350, less the bar's size of 99 x 52.
        QCOMPARE(m_picker->pos(), QPoint(450 - 99, 350 - 52));
        // Where windows overlap the upper one is chosen; right and bottom edges belong to the next one.
        pointAt(QPoint(350, 250), 1011);
        // (449, 349) is the last pixel of window 1011. One pixel further right only 1012 is left,
        // which covers x 300 to 749 and y 200 to 549.
        pointAt(QPoint(449, 349), 1011);
        pointAt(QPoint(450, 349), 1012);
        pointAt(QPoint(700, 540), 1012);
        // Behind everything, a maximised window is taken within the screen.
        pointAt(QPoint(10, 590), 1014);
        // The window reaches from -8 to 808 across and from -8 to 608 down; only the part on the
        // screen is taken.
        QCOMPARE(m_picker->hoveredRect(), QRect(0, 0, 800, 600));
    }

    void tooSmallWindowIsShownWithTheWarning() {
        // 500 is high enough but 150 is too narrow; failing in one direction is enough for the
        // warning.
        pointAt(QPoint(700, 100), 1013);
        SizePromptBox* box = m_picker->sizeBox();
        QVERIFY(box->isVisible());
        QCOMPARE(box->pos(), QPoint(600, 20));
        QCOMPARE(box->sizeText(), QString("150*500"));
        QCOMPARE(box->prompt(), QString::fromUtf8("分享区域需大于320×240"));
        // It cannot be locked or double-clicked.
        QTest::mousePress(dim(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(m_picker->state(), 1);
        QTest::mouseDClick(dim(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(m_sent.isEmpty());
    }

    void ownWindowsAreNeverChosen() {
        // Both entries carry the real ids of the picker's own widgets and cover (100, 100) above
        // window 1011. Without the exclusion the picker would find only itself.
        m_windows->addOnTop({m_picker->hintBox()->winId(), QRect(80, 80, 200, 100)});
        m_windows->addOnTop({m_picker->container()->winId(), QRect(0, 0, 800, 600)});
        pointAt(QPoint(100, 100), 1011);
    }

    void nothingUnderTheMouseKeepsTheDisplay() {
        // With the window at the back gone, nothing lies under (10, 590). Window 1011 is pointed
        // at first so that there is a display to keep: the id falls to 0 while the dim label stays
        // in place.
        m_windows->remove(1014);
        pointAt(QPoint(100, 100), 1011);
        QCursor::setPos(10, 590);
        QTRY_COMPARE(m_picker->chosenWindow(), WId(0));
        QCOMPARE(dim()->geometry(), QRect(50, 50, 400, 300));
    }

    void lockUnlockAndCancel() {
        pointAt(QPoint(100, 100), 1011);
        QTest::mousePress(dim(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(m_picker->state(), 2);
        QVERIFY(m_picker->hintBox()->isHidden());
        // Locked: the mouse no longer changes the choice.
        QCursor::setPos(700, 540);
        // That nothing changes cannot be checked with QTRY_COMPARE, which would pass at its first
        // look. The wait lets the event loop run before the single check.
        QTest::qWait(30);
        QCOMPARE(m_picker->chosenWindow(), WId(1011));
        QTest::mousePress(dim(), Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(m_picker->state(), 1);
        QVERIFY(m_picker->hintBox()->isVisible());
        // The cursor still rests at (700, 540), so after unlocking window 1012 is picked up
        // without another move.
        QTRY_COMPARE(m_picker->chosenWindow(), WId(1012));
        QTest::mousePress(dim(), Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(m_cancelled, 1);
        QVERIFY(!g_pZegoSDK->IsExternalCaptureActive());
        QTRY_VERIFY(!m_picker);
    }

    void doubleClickShares() {
        pointAt(QPoint(100, 100), 1011);
        QTest::mouseDClick(dim(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(m_sent, QList<WId>{1011});
        QCOMPARE(m_picker->state(), 3);
        QVERIFY(m_picker->container()->isHidden());
        QVERIFY(g_pZegoSDK->IsExternalCaptureActive());
        QCOMPARE(m_cancelled, 0);
    }

    // The start button takes any size; a window gone meanwhile cancels.
    void startButton_data() {
        // The column types must match those in QFETCH exactly, hence the WId casts on the numbers
        // below.
        QTest::addColumn<WId>("window");
        QTest::addColumn<bool>("vanish");
        QTest::addColumn<bool>("minimise");
        QTest::newRow("small window") << WId(1013) << false << false;
        QTest::newRow("closed meanwhile") << WId(1011) << true << false;
        QTest::newRow("minimised meanwhile") << WId(1011) << false << true;
    }
    void startButton() {
        QFETCH(WId, window);
        QFETCH(bool, vanish);
        QFETCH(bool, minimise);
        pointAt(window == 1013 ? QPoint(700, 100) : QPoint(100, 100), window);
        // Locks window 1011, but the small 1013 refuses the lock, so the start button is tried
        // both from state 2 and from state 1.
        QTest::mousePress(dim(), Qt::LeftButton, {}, QPoint(10, 10));
        // The window goes after it was chosen and before the click, so the picker has to look at
        // it again when the button is pressed.
        if (vanish) m_windows->remove(window);
        if (minimise) m_windows->setIconic(window, true);
        QTest::mouseClick(m_picker->findChild<QPushButton*>("pushButton_start"), Qt::LeftButton);
        const bool gone = vanish || minimise;
        // Each row expects one signal and not the other: the id is sent, or the picker cancels.
        QCOMPARE(m_sent, gone ? QList<WId>() : QList<WId>{window});
        QCOMPARE(m_cancelled, gone ? 1 : 0);
        QVERIFY(m_picker->sizeBox()->isHidden());
    }

    void cancelButton() {
        QTest::mouseClick(m_picker->findChild<QPushButton*>("pushButton_cancel"), Qt::LeftButton);
        QCOMPARE(m_cancelled, 1);
        QVERIFY(!g_pZegoSDK->IsExternalCaptureActive());
        // Fetched before the picker disappears, to show that the hint box is deleted along with
        // it.
        QPointer<MousePromptBox> hint = m_picker->hintBox();
        QTRY_VERIFY(!m_picker);
        QTRY_VERIFY(!hint);
    }
};

QTEST_MAIN(TestSelectWindow)
#include "test_selectwindow.moc"
