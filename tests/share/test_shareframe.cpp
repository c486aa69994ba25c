/*
 * Exercises the share frame as a user would: mouse events in screen coordinates go to its handle
 * and area, clicks go to its buttons, and the tests read back geometry, window mask, cursor,
 * watermark and drawing board. open() takes a capture rectangle, grows it by the 5 px border and
 * hands it to the frame, while areaGlobal() gives the resulting area on the screen. Rectangles the
 * frame reports through signal_sendPos collect in m_sent, with the border taken off again. init()
 * makes a new frame for a test and cleanup() deletes it and resets the global SDK pointer, because
 * that pointer and the watermark switch outlive a single frame.
 */
#include <QSignalSpy>
#include <QTest>

#include <QButtonGroup>
#include <QLabel>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include "areawindowsharewidget.h"
#include "czegosdkinterface.h"
#include "drawingboard.h"
#include "shareframegeometry.h"
#include "systeminformation.h"
#include "tempworkdir.h"
#include "watermark.h"

namespace {
// The offscreen platform says at every raise and window mask that it cannot do them.
QtMessageHandler g_previousHandler = nullptr;
// Other messages go on to the handler that initTestCase() replaced and stored, so real warnings
// still reach the test log.
void QuietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support")) return;
    g_previousHandler(type, context, message);
}

using Pos = QList<uint>;

// A capture rectangle grown by 5 px on every side, as the screen-share controller hands it over.
QRect Grown(const QRect& capture) {
    // The two-point constructor counts the bottom-right pixel as inside, hence + 4 and not + 5. A
    // capture of 400 x 300 at (100, 120) becomes (95, 115) to (504, 424), which is 410 x 310.
    return QRect(QPoint(capture.x() - 5, capture.y() - 5),
                 QPoint(capture.x() + capture.width() + 4, capture.y() + capture.height() + 4));
}

void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    // The local position is worked out at the moment of sending. During a drag the widget moves
    // between events, so a local position computed earlier would no longer match the screen point.
    QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons, {});
    QCoreApplication::sendEvent(widget, &event);
}

// Presses at `from`, moves through the steps and releases at the last one, in screen coordinates.
void Drag(QWidget* widget, const QPoint& from, const QList<QPoint>& steps) {
    SendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (const QPoint& step : steps) SendMouse(widget, QEvent::MouseMove, step, Qt::NoButton, Qt::LeftButton);
    // The release names the left button as the one that changed and reports none as held. With no
    // steps it happens at the starting point, which makes the drag a plain click.
    SendMouse(widget, QEvent::MouseButtonRelease, steps.isEmpty() ? from : steps.last(), Qt::LeftButton,
              Qt::NoButton);
}
}  // namespace

class TestShareFrame : public QObject {
    Q_OBJECT
    TempWorkDir m_dir;
    AreaWindowShareWidget* m_frame = nullptr;
    // The reported rectangles as x, y, width and height, oldest first.
    QList<Pos> m_sent;

    template <typename T>
    T* child(const char* name) {
        // The lookup matches class and object name together, so a child of another class counts as
        // missing. Aborting here lets callers use the result without a null check.
        T* found = m_frame->findChild<T*>(name);
        if (!found) qFatal("no child %s", name);
        return found;
    }
    QWidget* area() { return child<QWidget>("widget_area"); }
    // Read afresh at each call, because drags and resizes change it. Keep a copy to compare
    // against an earlier place.
    QRect areaGlobal() { return QRect(area()->mapToGlobal(QPoint(0, 0)), area()->size()); }
    QLabel* handle() { return child<QLabel>("label_move"); }

    // An area share of `capture`, shown.
    void open(const QRect& capture, int movable = 1) {
        m_frame->setMovable(movable);
        m_frame->slot_setGlobalPos(Grown(capture));
        m_frame->show();
        // QVERIFY returns from the function it stands in without a value, so this helper has to be
        // void.
        QVERIFY(QTest::qWaitForWindowExposed(m_frame));
    }

private slots:
    void initTestCase() { g_previousHandler = qInstallMessageHandler(QuietPlatform); }
    void init() {
        // The switch belongs to a singleton shared by the whole run, and
        // watermarkFollowsTheSetting() flips it, so it is set again before each test.
        SystemInformation::Instance()->WaterMarkSwitch = true;
        m_frame = new AreaWindowShareWidget;
        m_sent.clear();
        connect(m_frame, &AreaWindowShareWidget::signal_sendPos, this,
                [this](uint x, uint y, uint w, uint h) {
                    m_sent << Pos{x, y, w, h};
                });
    }
    void cleanup() {
        delete m_frame;
        m_frame = nullptr;
        // closeShare() sets this pointer in its first row. It has to be null again for the row
        // that runs without the wrapper.
        g_pZegoSDK = nullptr;
    }

    void construction() {
        QVERIFY(m_frame->windowFlags().testFlag(Qt::Tool));
        QVERIFY(m_frame->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(m_frame->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(m_frame->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(m_frame->windowTitle(), QString::fromUtf8("界面分享"));
        QVERIFY(child<QWidget>("widget_color")->isHidden());
        QVERIFY(child<QWidget>("widget_drawBoard")->isHidden());
        QVERIFY(child<QWidget>("widget_setting")->isHidden());
        QVERIFY(child<QRadioButton>("radioButton_penRed")->isChecked());
        QVERIFY(child<QRadioButton>("radioButton_textRed")->isChecked());
        QVERIFY(area()->styleSheet().contains("background:transparent"));
        QCOMPARE(m_frame->drawingBoard()->mode(), 0);
        watermark* badge = m_frame->watermarkWindow();
        QVERIFY(badge && badge->isHidden());
        // The watermark is a top-level window of its own, not a child of the frame, so its
        // visibility and position need separate checks.
        QVERIFY(!badge->parent());
        QVERIFY(badge->windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(badge->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The width of 184 is the one passed to watermarkPos() in the drag and resize tests below.
        QCOMPARE(badge->size(), QSize(184, 78));
    }

    // The border lies around the capture, the bar below it, and the picture reported back after a
    // click on the handle is the capture itself.
    void framesTheCapture() {
        const QRect capture(100, 120, 400, 300);
        open(capture);
        QCOMPARE(areaGlobal(), capture.adjusted(-5, -5, 5, 5));
        QCOMPARE(child<QWidget>("widget_bar")->height(), 41);
        // The frame is as wide as the area, starts 8 px above it (115 - 8 = 107) and ends with the
        // 41 px bar below it (424 + 41 = 465).
        QCOMPARE(m_frame->geometry(), QRect(QPoint(95, 107), QPoint(504, 465)));
        // No steps, so nothing moves: the release alone is enough to send a report.
        Drag(handle(), handle()->mapToGlobal(QPoint(5, 4)), {});
        QCOMPARE(m_sent, QList<Pos>{Pos({100, 120, 400, 300})});
        watermark* badge = m_frame->watermarkWindow();
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->pos(), ShareFrameGeometry::watermarkPos(QPoint(95, 115), 410, 310, badge->width()));
    }

    void negativeCornerIsFramedFromZero() {
        // Grown by the border, this capture would start at (-5, -5), and the area is held at zero.
        open(QRect(0, 0, 400, 300));
        QCOMPARE(areaGlobal().topLeft(), QPoint(0, 0));
        // Only the area is held at zero here: the frame's strip of 8 px above it lies off the
        // screen.
        QCOMPARE(m_frame->pos(), QPoint(0, -8));
    }

    void watermarkFollowsTheSetting_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void watermarkFollowsTheSetting() {
        QFETCH(bool, on);
        SystemInformation::Instance()->WaterMarkSwitch = on;
        open(QRect(100, 100, 400, 300));
        QCOMPARE(m_frame->watermarkWindow()->isVisible(), on);
        const QPoint grip = handle()->mapToGlobal(QPoint(5, 4));
        Drag(handle(), grip, {grip + QPoint(40, 30)});
        // The drag must neither show a watermark that is switched off nor hide one that is on.
        QCOMPARE(m_frame->watermarkWindow()->isVisible(), on);
        // A window share reads the setting at every move of its window.
        SystemInformation::Instance()->WaterMarkSwitch = !on;
        m_frame->slot_setGlobalPos(Grown(QRect(120, 120, 400, 300)));
        QCOMPARE(m_frame->watermarkWindow()->isVisible(), !on);
    }

    void dragStopsAtTheScreenEdge() {
        open(QRect(100, 100, 400, 300));
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        const QPoint grip = handle()->mapToGlobal(QPoint(5, 4));
        const QPoint moved = grip + QPoint(50, 20);
        const QPoint past = grip + QPoint(1000, 20);
        SendMouse(handle(), QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        SendMouse(handle(), QEvent::MouseMove, moved, Qt::NoButton, Qt::LeftButton);
        // The frame starts at (95, 87), 5 px left of the capture and 5 + 8 px above it. The move
        // adds (50, 20).
        QCOMPARE(m_frame->pos(), QPoint(145, 107));
        QCOMPARE(handle()->cursor().shape(), Qt::SizeAllCursor);
        SendMouse(handle(), QEvent::MouseMove, past, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(m_frame->x(), screen.width() - m_frame->width());
        // Moving back leaves the edge at once.
        SendMouse(handle(), QEvent::MouseMove, past - QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        // Movement counts from the previous pointer position, not from where the handle was
        // gripped. Otherwise the frame would stay at the edge until the pointer had come back over
        // the whole overshoot.
        QCOMPARE(m_frame->x(), screen.width() - m_frame->width() - 30);
        // Nothing is reported while the button is down; the release sends a single rectangle.
        QVERIFY(m_sent.isEmpty());
        SendMouse(handle(), QEvent::MouseButtonRelease, past - QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
        // Taking 5 px off each side turns the framed area back into the capture.
        const QRect inside = areaGlobal().adjusted(5, 5, -5, -5);
        QCOMPARE(m_sent, QList<Pos>{Pos({uint(inside.x()), uint(inside.y()), 400, 300})});
        QCOMPARE(m_frame->watermarkWindow()->pos(),
                 ShareFrameGeometry::watermarkPos(areaGlobal().topLeft(), 410, 310, 184));
        // Up past the top: held at 0.
        SendMouse(handle(), QEvent::MouseButtonPress, past, Qt::LeftButton, Qt::LeftButton);
        SendMouse(handle(), QEvent::MouseMove, past - QPoint(0, 500), Qt::NoButton, Qt::LeftButton);
        // A drag holds the whole frame at 0, while opening at the screen's corner lets it start at
        // -8.
        QCOMPARE(m_frame->y(), 0);
    }

    void edgeResize() {
        open(QRect(100, 100, 400, 300));
        const QRect start = areaGlobal();  // 95..504 x 95..404
        // Left edge in by 60: allowed (width stays at least 320).
        Drag(area(), QPoint(start.left() + 2, start.center().y()),
             {QPoint(start.left() + 62, start.center().y())});
        // The edge goes to the pointer itself: the press at 97 moves to 157, and 157 becomes the
        // left side. The width is then 504 - 157 + 1 = 348.
        QCOMPARE(areaGlobal(), QRect(QPoint(157, 95), QPoint(504, 404)));
        // The border comes off both sides: x is 157 + 5 = 162 and the width is 348 - 10 = 338.
        QCOMPARE(m_sent.last(), Pos({162, 100, 338, 300}));
        // Further in: the left edge stops while the width would drop under 320.
        Drag(area(), QPoint(158, 200), {QPoint(230, 200)});
        // At 230 the width would be 275, so the step is refused as a whole. The edge does not
        // slide on to 185, where the width would be exactly 320.
        QCOMPARE(areaGlobal().left(), 157);
        // The right edge is held only by the area's minimum width of 320.
        Drag(area(), QPoint(503, 200), {QPoint(300, 200)});
        // Unlike the left edge, this one does move: the pointer asks for 144 px and the area
        // shrinks as far as its minimum, with the left side staying put.
        QCOMPARE(areaGlobal().width(), 320);
        QCOMPARE(areaGlobal().left(), 157);
        // The bottom-right corner grows both ways.
        const QPoint corner = areaGlobal().bottomRight() - QPoint(1, 1);
        Drag(area(), corner, {corner + QPoint(100, 60)});
        // The new bottom-right pixel is the pointer position, (575, 463), on both axes at once.
        QCOMPARE(areaGlobal(), QRect(QPoint(157, 95), corner + QPoint(100, 60)));
        const QRect inside = areaGlobal().adjusted(5, 5, -5, -5);
        QCOMPARE(m_sent.last(),
                 Pos({uint(inside.x()), uint(inside.y()), uint(inside.width()), uint(inside.height())}));
        QCOMPARE(m_frame->watermarkWindow()->pos(),
                 ShareFrameGeometry::watermarkPos(areaGlobal().topLeft(), areaGlobal().width(),
                                                  areaGlobal().height(), 184));
    }

    void hoverSetsTheResizeCursor() {
        open(QRect(100, 100, 400, 300));
        const QRect a = areaGlobal();
        SendMouse(area(), QEvent::MouseMove, QPoint(a.left() + 1, a.top() + 1), Qt::NoButton, Qt::NoButton);
        // The events go to the area, but the cursor is set on the frame, so that is where it has
        // to be read.
        QCOMPARE(m_frame->cursor().shape(), Qt::SizeFDiagCursor);
        SendMouse(area(), QEvent::MouseMove, QPoint(a.right(), a.center().y()), Qt::NoButton, Qt::NoButton);
        QCOMPARE(m_frame->cursor().shape(), Qt::SizeHorCursor);
        SendMouse(area(), QEvent::MouseMove, a.center(), Qt::NoButton, Qt::NoButton);
        QCOMPARE(m_frame->cursor().shape(), Qt::ArrowCursor);
    }

    // A window share follows its window only: no mouse event moves or resizes it, while the drawing
    // board still works on it.
    void windowShareIgnoresTheMouse() {
        open(QRect(100, 100, 500, 300), 0);
        QVERIFY(handle()->isHidden());
        const QRect before = m_frame->geometry();
        const QRect a = areaGlobal();
        // The area is 510 px wide, so pulling the left edge in by about 60 would stay above 320. A
        // movable frame would accept this drag, which makes the unchanged geometry meaningful.
        Drag(area(), QPoint(a.left() + 2, a.center().y()), {QPoint(a.left() + 60, a.center().y())});
        // sendEvent() reaches the handle even though it is hidden, so this checks that its mouse
        // handling refuses the drag too.
        Drag(handle(), handle()->mapToGlobal(QPoint(5, 4)), {QPoint(300, 300)});
        QCOMPARE(m_frame->geometry(), before);
        QVERIFY(m_sent.isEmpty());
        QTest::mouseClick(child<QPushButton>("pushButton_Drawingboard"), Qt::LeftButton);
        // Two moves are needed, because the board drops a stroke with fewer than two points.
        Drag(area(), a.center(), {a.center() + QPoint(20, 0), a.center() + QPoint(40, 0)});
        QCOMPARE(m_frame->drawingBoard()->shapes().size(), 1);
        QCOMPARE(m_frame->geometry(), before);
    }

    void drawingOnAndOff() {
        open(QRect(100, 100, 400, 300));
        // The mask is in the frame's own coordinates, so the area's geometry is used here and not
        // its place on the screen.
        const QPoint middle = area()->geometry().center();
        QVERIFY(!m_frame->mask().contains(middle));  // clicks in the middle go to the windows below
        // Two pixels in from the left is on the 5 px border, which must keep taking the mouse for
        // resizing.
        QVERIFY(m_frame->mask().contains(area()->geometry().topLeft() + QPoint(2, 100)));
        QTest::mouseClick(child<QPushButton>("pushButton_Drawingboard"), Qt::LeftButton);
        QVERIFY(area()->styleSheet().contains("rgb(255, 255, 255, 1)"));
        QVERIFY(child<QWidget>("widget_drawBoard")->isVisible());
        QCOMPARE(m_frame->drawingBoard()->mode(), 1);
        // Drawing needs the mouse over the whole area, so the hole in the mask is closed while the
        // board is on.
        QVERIFY(m_frame->mask().contains(middle));

        QTest::mouseClick(child<QRadioButton>("radioButton_text"), Qt::LeftButton);
        QVERIFY(child<QWidget>("widget_textColor")->isVisible());
        QVERIFY(child<QWidget>("widget_paintColor")->isHidden());
        QCOMPARE(m_frame->drawingBoard()->mode(), 2);
        QTest::mouseClick(child<QRadioButton>("radioButton_rubber"), Qt::LeftButton);
        // The eraser has no colour, so the panel holding both colour rows goes away; the pen
        // brings it back below.
        QVERIFY(child<QWidget>("widget_color")->isHidden());
        QCOMPARE(m_frame->drawingBoard()->mode(), 3);
        QTest::mouseClick(child<QRadioButton>("radioButton_pen"), Qt::LeftButton);
        QVERIFY(child<QWidget>("widget_paintColor")->isVisible());
        QVERIFY(child<QWidget>("widget_textColor")->isHidden());
        QCOMPARE(m_frame->drawingBoard()->mode(), 1);

        // The colour buttons choose from red, blue, green, black.
        QTest::mouseClick(child<QRadioButton>("radioButton_penBlue"), Qt::LeftButton);
        const QRect a = areaGlobal();
        Drag(area(), a.center(), {a.center() + QPoint(20, 0), a.center() + QPoint(40, 0)});
        QCOMPARE(m_frame->drawingBoard()->shapes().last().penColor, QColor("#00cbff"));

        QTest::mouseClick(child<QPushButton>("pushButton_closeDrawingboard"), Qt::LeftButton);
        QVERIFY(area()->styleSheet().contains("background:transparent"));
        QVERIFY(child<QWidget>("widget_drawBoard")->isHidden());
        QVERIFY(child<QWidget>("widget_color")->isHidden());
        // Closing the board must set its mode back to 0 as well as reopen the mask; otherwise it
        // would go on treating presses as strokes.
        QCOMPARE(m_frame->drawingBoard()->mode(), 0);
        QVERIFY(!m_frame->mask().contains(middle));
    }

    void undoAndClearButtons() {
        open(QRect(100, 100, 400, 300));
        QTest::mouseClick(child<QPushButton>("pushButton_Drawingboard"), Qt::LeftButton);
        const QRect a = areaGlobal();
        for (int i = 0; i < 3; ++i)
            Drag(area(), a.center() + QPoint(0, 10 * i),
                 {a.center() + QPoint(30, 10 * i), a.center() + QPoint(60, 10 * i)});
        QCOMPARE(m_frame->drawingBoard()->shapes().size(), 3);
        // This is a QRadioButton despite its name; asking child() for a QToolButton would abort
        // the run.
        QTest::mouseClick(child<QRadioButton>("toolButton_revoke"), Qt::LeftButton);
        QCOMPARE(m_frame->drawingBoard()->shapes().size(), 2);
        QTest::mouseClick(child<QRadioButton>("radioButton_clear"), Qt::LeftButton);
        QVERIFY(m_frame->drawingBoard()->shapes().isEmpty());
        // On an empty board they only hide the text editor.
        m_frame->drawingBoard()->setMode(2);
        // A click without steps in text mode opens an empty editor at the centre.
        Drag(area(), a.center(), {});
        QTextEdit* editor = m_frame->drawingBoard()->textEditor();
        QVERIFY(editor->isVisible());
        QTest::mouseClick(child<QRadioButton>("toolButton_revoke"), Qt::LeftButton);
        QVERIFY(editor->isHidden());
        QVERIFY(m_frame->drawingBoard()->shapes().isEmpty());
        // Shown directly, so that the second button has a visible editor to hide as well.
        editor->show();
        QTest::mouseClick(child<QRadioButton>("radioButton_clear"), Qt::LeftButton);
        QVERIFY(editor->isHidden());
    }

    void closeShare_data() {
        QTest::addColumn<bool>("wrapper");
        QTest::newRow("with the live wrapper") << true;
        QTest::newRow("without") << false;
    }
    void closeShare() {
        QFETCH(bool, wrapper);
        if (wrapper) {
            g_pZegoSDK = CZegoSDKInterface::Instance();
            // Switched on first, so that the check at the end proves the close button switched it
            // off.
            g_pZegoSDK->SetExternalCaptureActive(true);
        }
        open(QRect(100, 100, 400, 300));
        // A QPointer turns null when the object is destroyed; a plain pointer could not be checked
        // after that.
        QPointer<watermark> badge = m_frame->watermarkWindow();
        QSignalSpy closed(m_frame, &AreaWindowShareWidget::signal_closeBoard);
        QTest::mouseClick(child<QPushButton>("pushButton_closeShare"), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QVERIFY(m_frame->isHidden());
        QVERIFY(!m_frame->watermarkWindow());
        // The frame gives up its pointer at once, but the window may be destroyed a little later,
        // so this keeps the event loop running until it is gone.
        QTRY_VERIFY(!badge);
        if (wrapper) QVERIFY(!CZegoSDKInterface::Instance()->IsExternalCaptureActive());
    }
};

QTEST_MAIN(TestShareFrame)
#include "test_shareframe.moc"
