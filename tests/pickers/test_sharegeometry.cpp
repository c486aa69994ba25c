/*
 * Checks the pixel arithmetic of the share frame, the pickers and the drawing board against
 * worked-out numbers. A function ending in _data fills a table, and Qt Test runs the function of
 * the same name without that ending once per row, where QFETCH reads the columns by name. The
 * geometry calls are static and get what they need as arguments, so the tests share no state. Many
 * rows stand one pixel apart to pin where a limit falls. Some expected values use x + width as the
 * far edge, others Qt's inclusive right(), which is one less, so check which applies before
 * changing a row.
 */
#include <QTest>

#include <cmath>

#include "drawingboard.h"
#include "pickergeometry.h"
#include "shareframegeometry.h"

using SFG = ShareFrameGeometry;
using PG = PickerGeometry;

namespace {
// The canvas is the size the points were recorded on. The default equals the 400 x 300 canvas that
// hitTest() passes, so there the points count one to one; a smaller canvas makes them stretch.
DrawingShape Stroke(QVector<QPoint> points, int width = 2, QSize canvas = QSize(400, 300)) {
    DrawingShape shape;
    shape.shapeType = 1;
    shape.points = points;
    shape.penWidth = width;
    shape.canvasWidth = canvas.width();
    shape.canvasHeight = canvas.height();
    return shape;
}
// The box is in the coordinates of its own canvas, like a stroke's points. Only part of it reacts
// to a hit, as a margin at the right and bottom is left out.
DrawingShape Text(QRect box, QSize canvas = QSize(400, 300)) {
    DrawingShape shape;
    shape.shapeType = 2;
    shape.textRect = box;
    shape.text = "note";
    shape.canvasWidth = canvas.width();
    shape.canvasHeight = canvas.height();
    return shape;
}
}  // namespace

class TestShareGeometry : public QObject {
    Q_OBJECT

private slots:
    // ---- share frame ----------------------------------------------------------------------------------

    // The frame the controller asks for around a capture at (x, y, w, h): the area is that rectangle grown
    // by 5 px, so the picture reported back is the capture itself.
    void frameAroundCapture_data() {
        // First row: the capture grown by 5 px covers 95..1104 x 95..704. The frame adds
        // moveHeight, 8, above and barHeight, 41, below, which gives 87..745.
        QTest::addColumn<QRect>("capture");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("reported");
        QTest::newRow("inside") << QRect(100, 100, 1000, 600) << QRect(QPoint(95, 87), QPoint(1104, 745))
                                << QRect(100, 100, 1000, 600);
        // At the screen corner the frame starts at 0 and the area shifts: the report moves with it.
        QTest::newRow("corner") << QRect(0, 2, 400, 300) << QRect(QPoint(0, -8), QPoint(404, 347))
                                << QRect(5, 5, 395, 297);
    }
    void frameAroundCapture() {
        QFETCH(QRect, capture);
        QFETCH(QRect, frame);
        QFETCH(QRect, reported);
        // The two-point QRect constructor takes an inclusive bottom-right corner, so 5 px beyond
        // the capture is width + 5 - 1, hence the + 4.
        const QRect grown(QPoint(capture.x() - 5, capture.y() - 5),
                          QPoint(capture.x() + capture.width() + 4, capture.y() + capture.height() + 4));
        const int moveHeight = 8, barHeight = 41;
        // Corner row: the grown rectangle is -5..404 x -3..306. The left side is held at 0, and
        // the top is held so that the area, not the frame, starts at 0; the frame then runs from
        // -8 to 306 + 41 = 347.
        const QRect got = SFG::frameAround(grown, moveHeight, barHeight);
        QCOMPARE(got, frame);
        // Takes both strips off again to get the area that captureRect insets by 5 px a side.
        // Corner row: 356 - 8 - 41 = 307 high, of which 297 is reported.
        const QRect area(got.x(), got.y() + moveHeight, got.width(), got.height() - moveHeight - barHeight);
        QCOMPARE(SFG::captureRect(area), reported);
    }

    // The inset leaves 6 - 10 = -4 and 4 - 10 = -6. The result carries the absolute values 4 and
    // 6; it is not cut to zero.
    void captureRectOfSmallArea() {
        // Narrower than the rims: never a negative size.
        QCOMPARE(SFG::captureRect(QRect(10, 10, 6, 4)), QRect(15, 15, 4, 6));
    }

    // Width 1010 gives 1010 x 29 / 30 = 976.3, so 976; height 610 gives 20.3, so 20.
    void watermarkPlacement() {
        // 29/30 of the width minus the badge and 5 px; 1/30 of the height minus 5 px, truncated.
        QCOMPARE(SFG::watermarkPos(QPoint(95, 95), 1010, 610, 184), QPoint(95 + 976 - 184 - 5, 95 + 20 - 5));
        // A tiny area is not clamped: 29 / 30 truncates to 0, so y becomes -5 and the badge starts
        // above the area.
        QCOMPARE(SFG::watermarkPos(QPoint(0, 0), 29, 29, 10), QPoint(28 - 15, -5));
    }

    void keepOnScreen_data() {
        QTest::addColumn<QPoint>("target");
        QTest::addColumn<QPoint>("expected");
        // Frame 500 x 400 with an area 350 high on an 1280 x 800 screen.
        QTest::newRow("free") << QPoint(100, 100) << QPoint(100, 100);
        // The whole frame width counts here: 1280 - 500 = 780.
        QTest::newRow("past right") << QPoint(900, 100) << QPoint(780, 100);
        // The limit is 800 - 350 = 450, from the area's height. The frame is 400 high, so its last
        // 50 px may leave the screen.
        QTest::newRow("past bottom: the area stays on screen") << QPoint(100, 600) << QPoint(100, 450);
        QTest::newRow("past left and top") << QPoint(-30, -2) << QPoint(0, 0);
    }
    void keepOnScreen() {
        QFETCH(QPoint, target);
        QFETCH(QPoint, expected);
        QCOMPARE(SFG::keepOnScreen(target, QSize(500, 400), 350, QSize(1280, 800)), expected);
    }

    void edgeFlags_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("flags");
        // Area 100..499 x 200..499 (right and bottom inclusive).
        QTest::newRow("middle") << QPoint(300, 350) << 0;
        // The left band reaches 8 px in from 100, so 108 is its last hit and 109 gives no flag.
        QTest::newRow("left band inner end") << QPoint(108, 350) << (SFG::EdgeLeft | SFG::EdgeAny);
        QTest::newRow("just inside left band") << QPoint(109, 350) << 0;
        QTest::newRow("right band") << QPoint(492, 350) << (SFG::EdgeRight | SFG::EdgeAny);
        // 500 is one past the inclusive right edge 499 and still counts, so the band reaches
        // outside the area.
        QTest::newRow("right band outer end") << QPoint(500, 350) << (SFG::EdgeRight | SFG::EdgeAny);
        QTest::newRow("bottom") << QPoint(300, 495) << (SFG::EdgeBottom | SFG::EdgeAny);
        // A corner sets its own flag on top of both edge flags, and EdgeAny comes with each hit in
        // this table.
        QTest::newRow("top-left") << QPoint(101, 201)
                                  << (SFG::EdgeLeft | SFG::EdgeTop | SFG::EdgeTopLeft | SFG::EdgeAny);
        QTest::newRow("bottom-right")
            << QPoint(499, 499) << (SFG::EdgeRight | SFG::EdgeBottom | SFG::EdgeBottomRight | SFG::EdgeAny);
    }
    void edgeFlags() {
        QFETCH(QPoint, point);
        QFETCH(int, flags);
        QCOMPARE(SFG::edgeFlags(QRect(100, 200, 400, 300), point), flags);
    }

    void edgeCursor() {
        // Starts as true so that the first call has to clear it; the last call, with no flags, has
        // to leave it set. The flags are passed without EdgeAny, so the cursor must follow from
        // the edges alone.
        bool none = true;
        QCOMPARE(SFG::edgeCursor(SFG::EdgeLeft | SFG::EdgeTop | SFG::EdgeTopLeft, &none),
                 Qt::SizeFDiagCursor);
        QVERIFY(!none);
        QCOMPARE(SFG::edgeCursor(SFG::EdgeRight | SFG::EdgeTop | SFG::EdgeTopRight, &none),
                 Qt::SizeBDiagCursor);
        QCOMPARE(SFG::edgeCursor(SFG::EdgeBottom, &none), Qt::SizeVerCursor);
        QCOMPARE(SFG::edgeCursor(SFG::EdgeRight, &none), Qt::SizeHorCursor);
        SFG::edgeCursor(0, &none);
        QVERIFY(none);
    }

    // A left or top edge that would make the area too small is refused and stays where it was; it
    // is not moved to the limit. Each axis is judged by itself.
    void resizeArea_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QRect>("expected");
        const int tl = SFG::EdgeTopLeft | SFG::EdgeLeft | SFG::EdgeTop;
        // Area 100..499 x 200..499.
        QTest::newRow("left grows") << int(SFG::EdgeLeft) << QPoint(50, 0)
                                    << QRect(QPoint(50, 200), QPoint(499, 499));
        // 499 - 180 = 319 is under 320, so the left edge stays at 100. At 179 the difference is
        // exactly 320 and the move is taken, although that area is 321 px wide in inclusive
        // pixels.
        QTest::newRow("left stops at 320")
            << int(SFG::EdgeLeft) << QPoint(180, 0) << QRect(QPoint(100, 200), QPoint(499, 499));
        QTest::newRow("left at exactly 320")
            << int(SFG::EdgeLeft) << QPoint(179, 0) << QRect(QPoint(179, 200), QPoint(499, 499));
        QTest::newRow("top at exactly 220")
            << int(SFG::EdgeTop) << QPoint(0, 279) << QRect(QPoint(100, 279), QPoint(499, 499));
        // The same rule for the height: 499 - 280 = 219 is refused, while 499 - 279 = 220 is
        // taken.
        QTest::newRow("top stops at 220")
            << int(SFG::EdgeTop) << QPoint(0, 280) << QRect(QPoint(100, 200), QPoint(499, 499));
        // The right edge has no such minimum: the area shrinks to 100..150, which is 51 px wide.
        QTest::newRow("right is free")
            << int(SFG::EdgeRight) << QPoint(150, 0) << QRect(QPoint(100, 200), QPoint(150, 499));
        QTest::newRow("corner takes both")
            << tl << QPoint(90, 190) << QRect(QPoint(90, 190), QPoint(499, 499));
        // 499 - 300 = 199 refuses the left edge, while the top still moves to 190.
        QTest::newRow("corner keeps the refused edge")
            << tl << QPoint(300, 190) << QRect(QPoint(100, 190), QPoint(499, 499));
        QTest::newRow("bottom-right") << int(SFG::EdgeBottomRight | SFG::EdgeRight | SFG::EdgeBottom)
                                      << QPoint(700, 650) << QRect(QPoint(100, 200), QPoint(700, 650));
        QTest::newRow("no edge") << 0 << QPoint(10, 10) << QRect(QPoint(100, 200), QPoint(499, 499));
    }
    void resizeArea() {
        QFETCH(int, flags);
        QFETCH(QPoint, point);
        QFETCH(QRect, expected);
        QCOMPARE(SFG::resizeArea(flags, point, QRect(QPoint(100, 200), QPoint(499, 499))), expected);
    }

    // ---- pickers --------------------------------------------------------------------------------------

    void sizeWarning_data() {
        // The upper height limit is an argument: 1080 in the area rows, 1920 in the window rows.
        // The limits themselves are accepted, as 320 x 240 and 1920 x 1080 show.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("maxHeight");
        QTest::addColumn<QString>("warning");
        const QString small = QString::fromUtf8("分享区域需大于320×240");
        QTest::newRow("area too narrow") << QSize(50, 60) << 1080 << small;
        QTest::newRow("area smallest") << QSize(320, 240) << 1080 << QString();
        QTest::newRow("area largest") << QSize(1920, 1080) << 1080 << QString();
        QTest::newRow("area too high")
            << QSize(1920, 1081) << 1080 << QString::fromUtf8("分享区域需小于1920×1080");
        QTest::newRow("area 2000x1200")
            << QSize(2000, 1200) << 1080 << QString::fromUtf8("分享区域需小于1920×1080");
        QTest::newRow("window 300x500") << QSize(300, 500) << 1920 << small;
        QTest::newRow("window 1024x1500") << QSize(1024, 1500) << 1920 << QString();
        // 1440 is within this row's height limit, so the width of 2560 alone brings the warning,
        // whose text names the height limit passed in.
        QTest::newRow("window maximised")
            << QSize(2560, 1440) << 1920 << QString::fromUtf8("分享区域需小于1920×1920");
    }
    void sizeWarning() {
        QFETCH(QSize, size);
        QFETCH(int, maxHeight);
        QFETCH(QString, warning);
        QCOMPARE(PG::sizeWarning(size.width(), size.height(), maxHeight), warning);
        // windowAcceptable takes no height limit, so it is compared only in the rows that use
        // 1920; there it must say yes exactly when the warning is empty.
        if (maxHeight == 1920) QCOMPARE(PG::windowAcceptable(size.width(), size.height()), warning.isEmpty());
    }

    void dragSelection() {
        const QSize screen(1920, 1080);
        // Dragging up and to the left works too: the smaller coordinates become the corner, and
        // the size is the plain difference, 50 x 60, with no extra pixel for inclusive ends.
        QCOMPARE(PG::dragSelection(QPoint(100, 100), QPoint(50, 40), screen), QRect(50, 40, 50, 60));
        // The last pixel column and row take the edge in.
        QCOMPARE(PG::dragSelection(QPoint(1000, 500), QPoint(1919, 1079), screen),
                 QRect(1000, 500, 920, 580));
        // One pixel short of the last column and row the plain difference holds, 918 x 578. At
        // 1919 the width jumps to 1920 - 1000 = 920; a plain difference would leave the last
        // column out.
        QCOMPARE(PG::dragSelection(QPoint(1000, 500), QPoint(1918, 1078), screen),
                 QRect(1000, 500, 918, 578));
    }

    void moveAgainstEdges() {
        const QSize screen(1920, 1080);
        QRect committed(100, 100, 400, 300);
        QPoint press(300, 200);
        // Dragged 150 px to the left: stops at 0 with its width, and the press follows the mouse.
        QRect working = PG::moveSelection(&committed, &press, QPoint(150, 210), screen);
        QCOMPARE(working, QRect(0, 110, 400, 300));
        // Only the blocked axis is rebased: 100 - 150 = -50 is held at 0, so committed takes x = 0
        // and the press x = 150, while both keep their y. Without that, the next step to 160 would
        // give 100 + (160 - 300) = -40 and the selection would stick to the edge.
        QCOMPARE(committed, QRect(0, 100, 400, 300));
        QCOMPARE(press, QPoint(150, 200));
        // Moving back leaves the edge at once.
        working = PG::moveSelection(&committed, &press, QPoint(160, 210), screen);
        QCOMPARE(working, QRect(10, 110, 400, 300));
        // Against the right and bottom edges.
        committed = QRect(1400, 700, 400, 300);
        press = QPoint(1500, 800);
        working = PG::moveSelection(&committed, &press, QPoint(1700, 900), screen);
        // 1400 + 200 = 1600 is held at 1920 - 400 = 1520, and 700 + 100 = 800 at 1080 - 300 = 780.
        // Both axes are blocked, so the press follows the mouse on both.
        QCOMPARE(working, QRect(1520, 780, 400, 300));
        QCOMPARE(press, QPoint(1700, 900));
    }

    // An edge moves by the distance from press to current and does not jump to the mouse: pressing
    // at 502 and moving to 602 takes the right edge from 500 to 600. Only the edges near the press
    // move, so the 50 px of vertical travel in that row change nothing.
    void resizeSelection_data() {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("current");
        QTest::addColumn<QRect>("expected");
        // Committed 100..500 x 100..400.
        QTest::newRow("right edge") << QPoint(502, 250) << QPoint(602, 300) << QRect(100, 100, 500, 300);
        QTest::newRow("top-left corner") << QPoint(98, 97) << QPoint(48, 77) << QRect(50, 80, 450, 320);
        // The left edge moves by 600 to 700, past the right edge at 500. The two swap, leaving
        // 500..700.
        QTest::newRow("left past right swaps")
            << QPoint(100, 250) << QPoint(700, 250) << QRect(500, 100, 200, 300);
        QTest::newRow("clamped to screen") << QPoint(100, 100) << QPoint(-50, -50) << QRect(0, 0, 500, 400);
        // 400 + 1599 = 1999 is held at the screen height, so the selection is 1080 - 100 = 980
        // high.
        QTest::newRow("bottom to screen")
            << QPoint(300, 401) << QPoint(300, 2000) << QRect(100, 100, 400, 980);
    }
    void resizeSelection() {
        QFETCH(QPoint, press);
        QFETCH(QPoint, current);
        QFETCH(QRect, expected);
        QCOMPARE(PG::resizeSelection(QRect(100, 100, 400, 300), press, current, QSize(1920, 1080)), expected);
    }

    // The rows expect mode 2 inside, 3 on an edge or corner and 0 outside. The edge band lies on
    // both sides of the edge: 102 is 2 px inside, 96 and 404 are 4 px outside, and 406 is already
    // beyond it.
    void pressModeAndCursor_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("cursor");
        // Selection 100..500 x 100..400.
        QTest::newRow("inside") << QPoint(300, 250) << 2 << int(Qt::SizeAllCursor);
        QTest::newRow("left edge") << QPoint(102, 250) << 3 << int(Qt::SizeHorCursor);
        QTest::newRow("top-left") << QPoint(96, 96) << 3 << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom-left") << QPoint(100, 400) << 3 << int(Qt::SizeBDiagCursor);
        QTest::newRow("top-right") << QPoint(500, 100) << 3 << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom") << QPoint(300, 404) << 3 << int(Qt::SizeVerCursor);
        QTest::newRow("outside") << QPoint(300, 406) << 0 << int(Qt::ArrowCursor);
    }
    void pressModeAndCursor() {
        QFETCH(QPoint, point);
        QFETCH(int, mode);
        QFETCH(int, cursor);
        const QRect selection(100, 100, 400, 300);
        QCOMPARE(PG::pressMode(selection, point), mode);
        QCOMPARE(int(PG::selectionCursor(selection, point)), cursor);
        // With an empty selection each of these points gives mode 1 and the plain arrow, not the 0
        // of a point outside a selection.
        QCOMPARE(PG::pressMode(QRect(0, 0, 0, 0), point), 1);
        QCOMPARE(PG::selectionCursor(QRect(0, 0, 0, 0), point), Qt::ArrowCursor);
    }

    // The flat selection is 60 px high, under 1.2 x 52 = 62.4, so its bar goes above it at 1000 -
    // 52 = 948.
    void barPlacement_data() {
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<QPoint>("bar");
        // The bar lines up with the selection's inclusive right edge, 499 - 99 = 400, and starts
        // on the first row below it, 100 + 300.
        QTest::newRow("under the selection") << QRect(100, 100, 400, 300) << QPoint(400, 400);
        // 1050 + 52 = 1102 passes the screen's 1080, so the bar goes inside at 1050 - 52 = 998.
        QTest::newRow("inside the bottom edge") << QRect(100, 600, 400, 450) << QPoint(400, 998);
        // Less than 1.2 bar heights high: above the selection.
        QTest::newRow("above a flat selection") << QRect(100, 1000, 400, 60) << QPoint(400, 948);
        // 49 - 99 = -50 is held at 0.
        QTest::newRow("narrow at the left edge") << QRect(0, 100, 50, 300) << QPoint(0, 400);
    }
    void barPlacement() {
        QFETCH(QRect, selection);
        QFETCH(QPoint, bar);
        QCOMPARE(PG::barPos(selection, QSize(99, 52), QSize(1920, 1080)), bar);
    }

    void sizeBoxAndHint() {
        QCOMPARE(PG::sizeBoxPos(QRect(100, 100, 400, 300), QSize(233, 30)), QPoint(100, 70));
        // 20 - 30 would lie above the screen, so the box sits at the selection's own top instead.
        QCOMPARE(PG::sizeBoxPos(QRect(100, 20, 400, 300), QSize(233, 30)), QPoint(100, 20));
        QCOMPARE(PG::followPos(QPoint(100, 100), QSize(127, 62), QSize(1920, 1080)), QPoint(100, 100));
        // 1793 + 127 = 1920 reaches the screen width, so the box flips to the other side of the
        // point: 1793 - 127 = 1666, and likewise 1018 - 62 = 956. One pixel less in each direction
        // and it stays, as the next check shows.
        QCOMPARE(PG::followPos(QPoint(1793, 1018), QSize(127, 62), QSize(1920, 1080)), QPoint(1666, 956));
        QCOMPARE(PG::followPos(QPoint(1792, 1017), QSize(127, 62), QSize(1920, 1080)), QPoint(1792, 1017));
    }

    void windowClipAndBrackets() {
        const QSize screen(2560, 1440);
        // A maximised window hangs 8 px past every edge.
        const QRect hovered = PG::clipWindow(QRect(QPoint(-8, -8), QPoint(2567, 1447)), screen);
        QCOMPARE(hovered, QRect(0, 0, 2560, 1440));
        // Sides on the screen edge come 3 px in, so 0..2560 becomes 3..2557. x2 and y2 build on x
        // + width and y + height, not on Qt's inclusive edges.
        const PG::Brackets b = PG::brackets(hovered, screen);
        QCOMPARE(QRect(QPoint(b.x1, b.y1), QPoint(b.x2, b.y2)), QRect(QPoint(3, 3), QPoint(2557, 1437)));
        // Arms: 10 % of the width, 15 % of the height, truncated.
        QCOMPARE(b.ax1, 3 + 255);
        QCOMPARE(b.ay1, 3 + 215);
        // The arm is subtracted before truncating: 2557 - 255.4 = 2301.6 gives 2301, where taking
        // off a truncated 255 would give 2302. The 255.4 is 10 % of the inset width, 2554.
        QCOMPARE(b.ax2, 2301);  // 2557 - 255.4
        QCOMPARE(b.ay2, 1221);  // 1437 - 215.1
        // The right side is away from the screen edge and gets no inset: 100 + 301 = 401. The left
        // arm ends at 130.1, so 130, and the lower one starts at 300 - 30 = 270.
        const PG::Brackets inner = PG::brackets(QRect(100, 100, 301, 200), screen);
        QCOMPARE(inner.x2, 401);
        QCOMPARE(inner.ax1, 130);
        QCOMPARE(inner.ay2, 270);
        QCOMPARE(PG::clipWindow(QRect(100, 50, 300, 500), screen), QRect(100, 50, 300, 500));
    }

    void windowBar() {
        const QSize bar(99, 52), screen(1920, 1080);
        // The bar goes inside the window's lower right corner: 500 - 99 = 401, one more than
        // barPos gives for the same rectangle, and 400 - 52 = 348.
        QCOMPARE(PG::windowBarPos(QRect(100, 100, 400, 300), bar, screen), QPoint(401, 348));
        QCOMPARE(PG::windowBarPos(QRect(0, 0, 50, 300), bar, screen), QPoint(0, 248));
        // 2000 - 99 = 1901 would run off the screen, so the bar is held at 1920 - 99 = 1821.
        QCOMPARE(PG::windowBarPos(QRect(1900, 0, 100, 300), bar, screen), QPoint(1821, 248));
    }

    // ---- drawing board ---------------------------------------------------------------------------------

    void distance_data() {
        QTest::addColumn<QPoint>("p");
        QTest::addColumn<QPoint>("e1");
        QTest::addColumn<QPoint>("e2");
        QTest::addColumn<float>("expected");
        QTest::newRow("above the middle") << QPoint(5, 3) << QPoint(0, 0) << QPoint(10, 0) << 3.0f;
        QTest::newRow("on an end") << QPoint(10, 0) << QPoint(0, 0) << QPoint(10, 0) << 0.0f;
        // Past an end the distance is to that end, not to the endless line: (14, 3) is 4 and 3
        // away from (10, 0), so 5, where the line would give 3.
        QTest::newRow("beyond the far end") << QPoint(14, 3) << QPoint(0, 0) << QPoint(10, 0) << 5.0f;
        QTest::newRow("before the near end") << QPoint(-3, -4) << QPoint(0, 0) << QPoint(10, 0) << 5.0f;
        // With both ends equal the base is 0, and a height cannot be found by dividing by it; the
        // distance to the point itself is expected.
        QTest::newRow("segment of one point") << QPoint(3, 4) << QPoint(0, 0) << QPoint(0, 0) << 5.0f;
        QTest::newRow("collinear inside, diagonal") << QPoint(2, 2) << QPoint(1, 1) << QPoint(3, 3) << 0.0f;
        QTest::newRow("collinear inside, steep")
            << QPoint(40, 121) << QPoint(1, 4) << QPoint(101, 304) << 0.0f;
        // Rounding makes Heron's product negative here.
        QTest::newRow("collinear, product below 0")
            << QPoint(8, -28) << QPoint(7, 9) << QPoint(13, -213) << 0.0f;
        QTest::newRow("collinear outside")
            << QPoint(5, 5) << QPoint(1, 1) << QPoint(3, 3) << float(std::sqrt(8.0));
    }
    void distance() {
        QFETCH(QPoint, p);
        QFETCH(QPoint, e1);
        QFETCH(QPoint, e2);
        QFETCH(float, expected);
        const float d = DrawingBoard::distanceToSegment(p, e1, e2);
        QVERIFY(!std::isnan(d));
        // Single precision: Heron's formula is a little off for long thin triangles.
        QVERIFY2(std::fabs(d - expected) < 0.2f, qPrintable(QString::number(d)));
    }

    // Rounding on collinear points must never give a NaN (whose truncation is undefined and never hits).
    void distanceNeverNaNOnCollinearPoints() {
        int checked = 0;
        // dx starts at 1, so no segment shrinks to a point. p is k of six equal integer steps from
        // e1, with k from 1 to 5, so it lies exactly on the segment between its ends. That makes
        // 40 x 81 x 5 = 16200 cases.
        for (int dx = 1; dx <= 40; ++dx)
            for (int dy = -40; dy <= 40; ++dy)
                for (int k = 1; k < 6; ++k) {
                    const QPoint e1(7, 9), e2(7 + 6 * dx, 9 + 6 * dy), p(7 + k * dx, 9 + k * dy);
                    const float d = DrawingBoard::distanceToSegment(p, e1, e2);
                    // A distance below 0.5 truncates to 0, which counts as on the line.
                    QVERIFY2(!std::isnan(d) && d >= 0.0f && d < 0.5f,
                             qPrintable(QString("(%1,%2) gives %3").arg(dx).arg(dy).arg(d)));
                    ++checked;
                }
        QVERIFY(checked > 0);
    }

    void hitTest_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("hit");
        QTest::newRow("nothing") << QPoint(390, 290) << -1;
        // Stroke 0 of width 2 along y = 50: hit while the truncated distance is at most 2.
        QTest::newRow("2 px away") << QPoint(100, 52) << 0;
        QTest::newRow("on the line") << QPoint(100, 50) << 0;
        QTest::newRow("4 px away") << QPoint(100, 54) << -1;
        // Stroke 1 crosses stroke 0 at (150, 50): the later one wins.
        QTest::newRow("crossing takes the topmost") << QPoint(150, 50) << 1;
        // Collinear with stroke 1's segment, between its points.
        QTest::newRow("collinear on stroke") << QPoint(150, 70) << 1;
        QTest::newRow("one-point stroke never hit") << QPoint(300, 100) << -1;
        // Text box 200..299 x 200..239, tested as 95 x 35 from its corner.
        QTest::newRow("text") << QPoint(250, 220) << 4;
        // The box counts 99 - 4 = 95 by 39 - 4 = 35, so the last pixels hit are 200 + 94 = 294 and
        // 200 + 34 = 234.
        QTest::newRow("text edge") << QPoint(294, 234) << 4;
        QTest::newRow("text margin") << QPoint(295, 220) << -1;
    }
    void hitTest() {
        QFETCH(QPoint, point);
        QFETCH(int, hit);
        QVector<DrawingShape> shapes;
        // hitTest returns the index in this list. The one-point and empty strokes at 2 and 3 must
        // be passed over, which leaves the text at 4.
        shapes << Stroke({QPoint(10, 50), QPoint(200, 50)})
               << Stroke({QPoint(150, 0), QPoint(150, 40), QPoint(150, 120)}) << Stroke({QPoint(300, 100)})
               << Stroke({}) << Text(QRect(200, 200, 100, 40));
        QCOMPARE(DrawingBoard::hitTest(shapes, QSize(400, 300), point), hit);
    }

    // Shapes made on a smaller canvas are tested where they are drawn now.
    void hitTestStretched() {
        QVector<DrawingShape> shapes;
        shapes << Stroke({QPoint(10, 50), QPoint(200, 50)}, 2, QSize(200, 150))
               << Text(QRect(100, 100, 50, 20), QSize(200, 150));
        const QSize canvas(400, 300);
        // Both axes scale by 2, 400 / 200 and 300 / 150, so the stroke recorded at y = 50 is found
        // at y = 100.
        QCOMPARE(DrawingBoard::hitTest(shapes, canvas, QPoint(300, 100)), 0);
        QCOMPARE(DrawingBoard::hitTest(shapes, canvas, QPoint(300, 50)), -1);
        // Text box at (200, 200), (49 - 4) x 2 wide and (19 - 4) x 2 high.
        QCOMPARE(DrawingBoard::hitTest(shapes, canvas, QPoint(289, 229)), 1);
        // The margin of 4 comes off before scaling: the box ends at 200 + 45 x 2 = 290, so 291
        // misses.
        QCOMPARE(DrawingBoard::hitTest(shapes, canvas, QPoint(291, 229)), -1);
    }
};

// Creates no application object, as these calculations need neither a window nor an event loop.
QTEST_APPLESS_MAIN(TestShareGeometry)
#include "test_sharegeometry.moc"
