/*
 * Drives a selectArea with synthesised mouse and key events and checks the rectangle it keeps, the
 * widgets it shows and the signals it sends. A fake screen grabber is installed once, before the
 * first selector is made, and a new selector is then built for every test function. Events go to
 * its mask label, which covers the screen from (0, 0), so the coordinates in the tests are screen
 * coordinates too. The signals are collected in m_sent and m_cancelled, which the tests compare
 * after each gesture.
 */
#include <QTest>

#include <QLabel>
#include <QScreen>
#include <QPushButton>

#include "fakescreengrabber.h"
#include "pickergeometry.h"
#include "selectarea.h"
#include "sizepromptbox.h"

namespace {
// The offscreen platform says at every raise and window mask that it cannot do them.
QtMessageHandler g_previousHandler = nullptr;
void QuietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support")) return;
    // Everything else goes on to the handler that was installed before, so other warnings still
    // reach the test log.
    g_previousHandler(type, context, message);
}

using Pos = QList<uint>;
// Compared in full with the prompt, so the text must match character for character, including the
// multiplication sign.
const QString kTooSmall = QString::fromUtf8("分享区域需大于320×240");
}  // namespace

class TestSelectArea : public QObject {
    Q_OBJECT
    QPointer<selectArea> m_selector;
    // One entry per signal_sendPos, in the order x, y, width, height.
    QList<Pos> m_sent;
    int m_cancelled = 0;
    // Read once from the primary screen and handed to every fake grabber, so that the grabbed
    // picture and the mask have the same size.
    QSize m_screen;

    QLabel* mask() { return m_selector->mask(); }
    void press(const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(mask(), button, {}, at);
    }
    void release(const QPoint& at) { QTest::mouseRelease(mask(), Qt::LeftButton, {}, at); }
    // The event is built by hand so that the held buttons can be stated: a move has no button of
    // its own, and the left one counts as held by default. Passing Qt::NoButton makes it a plain
    // hover. sendEvent returns after delivery, so a check may follow at once.
    void move(const QPoint& at, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent event(QEvent::MouseMove, at, mask()->mapToGlobal(at), Qt::NoButton, buttons, {});
        QCoreApplication::sendEvent(mask(), &event);
    }
    // Goes through the midpoint, so the selector sees an intermediate move as in a real drag: from
    // (100, 100) to (500, 400) it passes (300, 250).
    void drag(const QPoint& from, const QPoint& to) {
        press(from);
        move((from + to) / 2);
        move(to);
        release(to);
    }
    QPushButton* start() { return m_selector->findChild<QPushButton*>("pushButton_start"); }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(QuietPlatform);
        m_screen = QGuiApplication::primaryScreen()->geometry().size();
        // Must be set before init() runs, because the selector is built there. The lambda reads
        // m_screen when it is called, not now.
        kvos::ScreenGrabber::setFactory(
            [this] { return std::make_unique<kvos::FakeScreenGrabber>(m_screen); });
    }
    void init() {
        // Qt Test uses one object for all test functions, so the records of the previous one have
        // to be emptied.
        m_sent.clear();
        m_cancelled = 0;
        m_selector = new selectArea;
        connect(m_selector, &selectArea::signal_sendPos, this, [this](uint x, uint y, uint w, uint h) {
            m_sent << Pos{x, y, w, h};
        });
        connect(m_selector, &selectArea::signal_cancal, this, [this](bool ok) {
            QVERIFY(!ok);
            ++m_cancelled;
        });
        QVERIFY(QTest::qWaitForWindowExposed(m_selector->container()));
    }
    // A selector that has deleted itself leaves the QPointer null, and deleting null does nothing.
    void cleanup() { delete m_selector.data(); }

    void opensOverTheWholeScreen() {
        QVERIFY(m_selector->container()->isVisible());
        QCOMPARE(mask()->geometry(), QRect(QPoint(0, 0), m_screen));
        QCOMPARE(mask()->objectName(), QString("mask"));
        // The selector widget itself is the small 99 by 52 button bar; it stays hidden until there
        // is a selection to attach it to.
        QVERIFY(m_selector->isHidden());
        QVERIFY(m_selector->sizeBox()->isHidden());
        QCOMPARE(m_selector->size(), QSize(99, 52));
    }

    void drawingBackwardsGivesTheWarning() {
        // The corners are put in order and the size is the plain difference: 100 - 50 = 50 wide
        // and 100 - 40 = 60 high, starting at the release point.
        drag(QPoint(100, 100), QPoint(50, 40));
        QCOMPARE(m_selector->selection(), QRect(50, 40, 50, 60));
        QCOMPARE(m_selector->committed(), QRect(50, 40, 50, 60));
        QCOMPARE(m_selector->paintMode(), 0);
        QVERIFY(!start()->isEnabled());
        QVERIFY(m_selector->sizeBox()->isVisible());
        QCOMPARE(m_selector->sizeBox()->sizeText(), QString::fromUtf8("50×60"));
        QVERIFY(m_selector->sizeBox()->promptShown());
        QCOMPARE(m_selector->sizeBox()->prompt(), kTooSmall);
        // Too small for a double-click as well.
        QTest::mouseDClick(mask(), Qt::LeftButton, {}, QPoint(70, 70));
        QVERIFY(m_sent.isEmpty());
    }

    void aValidSelectionCanBeStarted() {
        drag(QPoint(100, 100), QPoint(500, 400));
        QCOMPARE(m_selector->selection(), QRect(100, 100, 400, 300));
        QVERIFY(start()->isEnabled());
        QVERIFY(!m_selector->sizeBox()->promptShown());
        QCOMPARE(m_selector->sizeBox()->sizeText(), QString::fromUtf8("400×300"));
        QVERIFY(m_selector->isVisible());
        QCOMPARE(m_selector->pos(),
                 PickerGeometry::barPos(QRect(100, 100, 400, 300), QSize(99, 52), m_screen));
        // The size box sits directly on top of the selection, its lower edge meeting the
        // selection's upper edge at y = 100.
        QCOMPARE(m_selector->sizeBox()->pos(), QPoint(100, 100 - m_selector->sizeBox()->height()));
        QTest::mouseClick(start(), Qt::LeftButton);
        QCOMPARE(m_sent, QList<Pos>{Pos({100, 100, 400, 300})});
        QVERIFY(m_selector->container()->isHidden());
        QCOMPARE(m_cancelled, 0);
    }

    // The selection shows the desktop as it was when the selector opened; around it the veil darkens it.
    void selectionShowsTheUndimmedDesktop() {
        drag(QPoint(100, 100), QPoint(500, 400));
        const QImage shot = m_selector->container()->grab().toImage();
        const uint32_t desktop = kvos::FakeScreenGrabber::colourOfGrab(1);
        // The mask drops the alpha byte, so only red, green and blue are compared. (300, 250) is
        // inside the selection, (600, 500) outside it.
        QCOMPARE(shot.pixel(300, 250) & 0xffffff, desktop);
        QVERIFY((shot.pixel(600, 500) & 0xffffff) != desktop);
        QCOMPARE(shot.pixelColor(98, 250), QColor("#1a6fe3"));  // the outer half of the outline
    }

    void lastPixelReachesTheScreenEdge() {
        // Elsewhere the end point is left out of the size, but at the last pixel of the screen it
        // counts. On an 800 x 600 screen this drag gives 500 x 400, not 499 x 399; without that a
        // selection could never reach the edge.
        drag(QPoint(300, 200), QPoint(m_screen.width() - 1, m_screen.height() - 1));
        QCOMPARE(m_selector->selection(),
                 QRect(QPoint(300, 200), QPoint(m_screen.width() - 1, m_screen.height() - 1)));
    }

    void movingAgainstTheLeftEdgeKeepsTheWidth() {
        drag(QPoint(100, 100), QPoint(500, 400));
        press(QPoint(300, 250));
        // The pointer goes 200 to the left, which would put x at -100; it stops at 0 with the
        // width unchanged.
        move(QPoint(100, 260));
        QCOMPARE(m_selector->selection(), QRect(0, 110, 400, 300));
        move(QPoint(120, 260));
        // The way back counts from where the edge stopped the rectangle, not from the press: 0 +
        // (120 - 100) = 20. Counted from the press it would be 100 - 180, still held at 0.
        QCOMPARE(m_selector->selection(), QRect(20, 110, 400, 300));
        QCOMPARE(m_selector->committed(), QRect(0, 100, 400, 300));  // the working rectangle until release
        release(QPoint(120, 260));
        QCOMPARE(m_selector->committed(), QRect(20, 110, 400, 300));
        QCOMPARE(m_selector->paintMode(), 0);
    }

    void resizeByTheCorner() {
        drag(QPoint(100, 100), QPoint(500, 400));
        // The selection ends at pixel (499, 399), so the corner can be taken from slightly outside
        // it. No button is held, since the cursor shape is a matter of hovering.
        move(QPoint(501, 401), Qt::NoButton);
        QCOMPARE(mask()->cursor().shape(), Qt::SizeFDiagCursor);
        press(QPoint(501, 401));
        move(QPoint(601, 451));
        release(QPoint(601, 451));
        QCOMPARE(m_selector->committed(), QRect(100, 100, 500, 350));
        QCOMPARE(m_selector->sizeBox()->sizeText(), QString::fromUtf8("500×350"));
        // Dragged past the opposite edge, the rectangle turns round.
        press(QPoint(100, 200));
        move(QPoint(700, 200));
        release(QPoint(700, 200));
        QCOMPARE(m_selector->committed(), QRect(600, 100, 100, 350));
        QVERIFY(!start()->isEnabled());
    }

    void pressOutsideDoesNothingUntilCleared() {
        drag(QPoint(100, 100), QPoint(500, 400));
        drag(QPoint(600, 500), QPoint(700, 580));
        QCOMPARE(m_selector->committed(), QRect(100, 100, 400, 300));
        // With a selection present a right press only clears it; without one it cancels, as the
        // third row of cancelling_data() shows.
        press(QPoint(650, 500), Qt::RightButton);
        QCOMPARE(m_selector->committed(), QRect(0, 0, 0, 0));
        QVERIFY(m_selector->isHidden());
        QVERIFY(m_selector->sizeBox()->isHidden());
        QCOMPARE(mask()->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(m_cancelled, 0);
        drag(QPoint(600, 300), QPoint(700, 580));
        // A selection below the minimum width is still committed; the limit governs starting, not
        // drawing.
        QCOMPARE(m_selector->committed(), QRect(600, 300, 100, 280));
    }

    void doubleClickAcceptsAnyLargeSelection() {
        drag(QPoint(10, 10), QPoint(m_screen.width() - 1, m_screen.height() - 1));
        QTest::mouseDClick(mask(), Qt::LeftButton, {}, QPoint(300, 300));
        // The far corner is the last screen pixel and is included, so the size is the screen less
        // 10 each way, 790 x 590 on an 800 x 600 screen.
        QCOMPARE(m_sent,
                 QList<Pos>{Pos({10, 10, uint(m_screen.width() - 10), uint(m_screen.height() - 10)})});
    }

    void cancelling_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("escape") << 0;
        QTest::newRow("right double-click") << 1;
        QTest::newRow("right click without a selection") << 2;
        QTest::newRow("cancel button") << 3;
    }
    void cancelling() {
        QFETCH(int, way);
        switch (way) {
            case 0:
                // Only the release of the key is sent, so that is the event the selector has to
                // react to.
                QTest::keyRelease(mask(), Qt::Key_Escape);
                break;
            case 1:
                // Its first press clears the selection, the double-click closes.
                drag(QPoint(100, 100), QPoint(500, 400));
                QTest::mouseDClick(mask(), Qt::RightButton, {}, QPoint(50, 50));
                break;
            case 2:
                press(QPoint(50, 50), Qt::RightButton);
                break;
            case 3:
                drag(QPoint(100, 100), QPoint(500, 400));
                QTest::mouseClick(m_selector->findChild<QPushButton*>("pushButton_cancel"), Qt::LeftButton);
                break;
        }
        QCOMPARE(m_cancelled, 1);
        QVERIFY(m_sent.isEmpty());
        // Taken while the selector still exists, because container() cannot be asked once it is
        // gone. Hiding is checked at once, deletion only through the QTRY macros, which keep the
        // event loop running.
        QPointer<QWidget> container = m_selector->container();
        QVERIFY(container->isHidden());
        // It goes by itself, and takes its overlay with it.
        QTRY_VERIFY(!m_selector);
        QTRY_VERIFY(!container);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestSelectArea)
#include "test_selectarea.moc"
