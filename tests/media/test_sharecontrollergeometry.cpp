/*
 * Table-driven checks of the arithmetic that turns a picked area or a window's edges into a
 * capture rectangle, using fixed numbers instead of a real screen. Each _data slot fills rows that
 * Qt Test feeds one at a time to the slot of the same name, which calls ScreenShareGeometry and
 * checks both the return value and the output rectangle. Capture widths come out as multiples of 8
 * and heights as even numbers, while the encode and pending sizes keep an odd height.
 */
#include <QTest>

#include "screensharegeometry.h"

using Edges = ScreenShareGeometry::Edges;

namespace {
const QSize kFullHd(1920, 1080);
// Marks a row the call must refuse. The slots that use it also preload the output with it, so a
// refused call that still writes to its output fails the comparison.
const QRect kIgnored(-1, -1, 0, 0);

// Right and bottom are exclusive: E(10, 10, 19, 13) is 9 x 3.
Edges E(int left, int top, int right, int bottom) { return Edges{left, top, right, bottom}; }
}  // namespace

// Lets QVariant hold Edges, which a table column and QFETCH need. It has to stand at global scope,
// before the first column of that type.
Q_DECLARE_METATYPE(Edges)

class TestShareControllerGeometry : public QObject {
    Q_OBJECT
private slots:
    // An area picked with the selector: clipped to the screen, then rounded; too small is ignored.
    void areaPick_data() {
        QTest::addColumn<QRect>("pick");
        QTest::addColumn<QRect>("capture");
        QTest::newRow("odd height loses 1") << QRect(100, 100, 1000, 601) << QRect(100, 100, 1000, 600);
        QTest::newRow("width down to 8") << QRect(100, 100, 1003, 600) << QRect(100, 100, 1000, 600);
        // Clipping leaves 1920 - 1500 = 420, then rounding gives 416. The other order would end at
        // 420, which is not a multiple of 8.
        QTest::newRow("past the right edge") << QRect(1500, 100, 600, 300) << QRect(1500, 100, 416, 300);
        QTest::newRow("past the bottom edge") << QRect(0, 900, 400, 301) << QRect(0, 900, 400, 180);
        QTest::newRow("whole screen") << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1920, 1080);
        // Both minimums are exclusive: a pick must be wider than 8 and higher than 2. This row and
        // the next three stand on either side of them.
        QTest::newRow("8 wide") << QRect(10, 10, 8, 100) << kIgnored;
        QTest::newRow("9 wide") << QRect(10, 10, 9, 100) << QRect(10, 10, 8, 100);
        QTest::newRow("2 high") << QRect(10, 10, 100, 2) << kIgnored;
        QTest::newRow("3 high") << QRect(10, 10, 100, 3) << QRect(10, 10, 96, 2);
        // 1920 - 1912 = 8, so the minimum applies to the clipped width, not to the 100 picked.
        QTest::newRow("clipped to 8") << QRect(1912, 10, 100, 100) << kIgnored;
        // Unsigned clipping would wrap to a width of about four billion.
        QTest::newRow("starts beyond the right edge") << QRect(2000, 10, 100, 100) << kIgnored;
        QTest::newRow("starts beyond the bottom edge") << QRect(10, 1200, 100, 100) << kIgnored;
    }
    void areaPick() {
        QFETCH(QRect, pick);
        QFETCH(QRect, capture);
        QRect got = kIgnored;
        const bool taken = ScreenShareGeometry::areaCapture(
            uint(pick.x()), uint(pick.y()), uint(pick.width()), uint(pick.height()), kFullHd, &got);
        QCOMPARE(taken, capture != kIgnored);
        QCOMPARE(got, capture);
    }

    // The frame 5 px outside the capture: 1003 x 600 at (100, 100) framed from (95, 95) to (1104, 704).
    void frameAroundTheCapture() {
        QRect capture;
        QVERIFY(ScreenShareGeometry::areaCapture(100, 100, 1003, 600, kFullHd, &capture));
        // The rounded size 1000 x 600 goes in. Five pixels on both sides make 1010 x 610, and
        // QRect::bottomRight() is inclusive: 95 + 1010 - 1 = 1104 and 95 + 610 - 1 = 704.
        const QRect frame = ScreenShareGeometry::frameRect(capture.topLeft(), capture.size());
        QCOMPARE(frame.topLeft(), QPoint(95, 95));
        QCOMPARE(frame.bottomRight(), QPoint(1104, 704));
        // A window frame keeps the window's corner, also off the screen.
        QCOMPARE(ScreenShareGeometry::frameRect(QPoint(-8, -8), QSize(1920, 1080)),
                 QRect(-13, -13, 1930, 1090));
    }

    // The area frame dragged or resized by the teacher.
    void changedArea_data() {
        QTest::addColumn<QRect>("sent");
        QTest::addColumn<QRect>("capture");
        QTest::newRow("rounded") << QRect(200, 150, 801, 451) << QRect(200, 150, 800, 450);
        QTest::newRow("smallest") << QRect(0, 0, 9, 3) << QRect(0, 0, 8, 2);
        // The maximum is inclusive, unlike the minimum. One pixel more in either direction is
        // refused, not clipped.
        QTest::newRow("largest") << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1920, 1080);
        QTest::newRow("8 wide") << QRect(0, 0, 8, 100) << kIgnored;
        QTest::newRow("2 high") << QRect(0, 0, 100, 2) << kIgnored;
        QTest::newRow("too wide") << QRect(0, 0, 1921, 100) << kIgnored;
        QTest::newRow("too high") << QRect(0, 0, 100, 1081) << kIgnored;
        QTest::newRow("left of the screen") << QRect(-3, 20, 400, 300) << QRect(-3, 20, 400, 300);
    }
    void changedArea() {
        QFETCH(QRect, sent);
        QFETCH(QRect, capture);
        QRect got = kIgnored;
        // uint(-3) is 4294967293, yet the row left of the screen expects -3 back, so the call must
        // read the coordinate as signed again.
        const bool taken = ScreenShareGeometry::changedCapture(uint(sent.x()), uint(sent.y()),
                                                               uint(sent.width()), uint(sent.height()), &got);
        QCOMPARE(taken, capture != kIgnored);
        QCOMPARE(got, capture);
    }

    // Share mode 3: the screen region under the window.
    void windowRegion_data() {
        QTest::addColumn<Edges>("window");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("capture");
        // 803 x 501 rounds to 800 x 500 with the top still at 100, so rounding takes from the
        // bottom. The bottom edge is held only when the size is forced to a limit.
        QTest::newRow("ordinary") << E(100, 100, 903, 601) << kFullHd << QRect(100, 100, 800, 500);
        // 200 x 100 is raised to 320 x 240. With the bottom held at 100, the top becomes 100 - 240
        // = -140.
        QTest::newRow("small at the origin grows up")
            << E(0, 0, 200, 100) << kFullHd << QRect(0, -140, 320, 240);
        // The width keeps the left edge, the height the bottom edge.
        QTest::newRow("maximised on 2560x1440")
            << E(-8, -8, 2568, 1448) << QSize(2560, 1440) << QRect(0, 360, 1920, 1080);
        // Clipping comes before the size limit: the window is cut to the screen and then fits
        // exactly. On the larger screen above, the clipped height 1440 exceeds 1080, so the top
        // moves to 1440 - 1080 = 360.
        QTest::newRow("maximised on 1920x1080")
            << E(-8, -8, 1928, 1088) << kFullHd << QRect(0, 0, 1920, 1080);
        // The width of 100 is raised to 320 after clipping and not clipped again, so the region
        // ends at 2120.
        QTest::newRow("narrow at the right edge reaches past it")
            << E(1800, 100, 1900, 500) << kFullHd << QRect(1800, 100, 320, 400);
        QTest::newRow("clipped at the right edge")
            << E(1000, 0, 2000, 500) << kFullHd << QRect(1000, 0, 920, 500);
        QTest::newRow("left edge at 1 stays") << E(1, 1, 501, 301) << kFullHd << QRect(1, 1, 496, 300);
        QTest::newRow("partly above the screen") << E(50, -30, 650, 400) << kFullHd << QRect(50, 0, 600, 400);
    }
    void windowRegion() {
        QFETCH(Edges, window);
        QFETCH(QSize, screen);
        QFETCH(QRect, capture);
        QRect got;
        QVERIFY(ScreenShareGeometry::regionCapture(window, screen, &got));
        QCOMPARE(got, capture);
        QCOMPARE(got.width() % 8, 0);
        QCOMPARE(got.height() % 2, 0);
    }

    // Share modes 2 and 4: the window's size at the origin.
    void windowContent_data() {
        QTest::addColumn<Edges>("window");
        QTest::addColumn<QRect>("capture");
        QTest::newRow("rounded") << E(30, 40, 1033, 641) << QRect(0, 0, 1000, 600);
        QTest::newRow("smallest") << E(10, 10, 19, 13) << QRect(0, 0, 8, 2);
        QTest::newRow("8 wide") << E(10, 10, 18, 100) << kIgnored;
        QTest::newRow("2 high") << E(10, 10, 100, 12) << kIgnored;
        QTest::newRow("bigger than the screen stays") << E(-8, -8, 2568, 1448) << QRect(0, 0, 2576, 1456);
    }
    void windowContent() {
        QFETCH(Edges, window);
        QFETCH(QRect, capture);
        QRect got = kIgnored;
        QCOMPARE(ScreenShareGeometry::contentCapture(window, &got), capture != kIgnored);
        QCOMPARE(got, capture);
    }

    // The second argument is the share mode. Mode 3 holds the size between 320 x 240 and 1920 x
    // 1080. The width is rounded down in the modes tested, but an odd height stays: 1001 x 601
    // gives 1000 x 601.
    void encodeSizeOnAWindowPick() {
        QCOMPARE(ScreenShareGeometry::windowEncodeSize(QRect(0, 0, 200, 100), 3), QSize(320, 240));
        QCOMPARE(ScreenShareGeometry::windowEncodeSize(QRect(-8, -8, 2577, 1457), 3), QSize(1920, 1080));
        QCOMPARE(ScreenShareGeometry::windowEncodeSize(QRect(0, 0, 1001, 601), 3), QSize(1000, 601));
        // Only the region share is limited.
        QCOMPARE(ScreenShareGeometry::windowEncodeSize(QRect(0, 0, 201, 101), 2), QSize(200, 101));
        QCOMPARE(ScreenShareGeometry::windowEncodeSize(QRect(0, 0, 2577, 1457), 4), QSize(2576, 1457));
    }

    // The position and the height pass through unchanged, odd or negative.
    void pendingWidthIsEven() {
        QCOMPARE(ScreenShareGeometry::pendingRect(5, 6, 1001, 601), QRect(5, 6, 1000, 601));
        QCOMPARE(ScreenShareGeometry::pendingRect(-140, 0, 320, 240), QRect(-140, 0, 320, 240));
    }

    void edgesOfAWindowRectangle() {
        // The right edge is -8 + 2576 = 2568, one more than QRect::right() would report.
        QCOMPARE(Edges::of(QRect(-8, -8, 2576, 1456)), E(-8, -8, 2568, 1448));
        QVERIFY(Edges::of(QRect(0, 0, 10, 10)) != Edges::of(QRect(1, 0, 10, 10)));
    }
};

QTEST_APPLESS_MAIN(TestShareControllerGeometry)
#include "test_sharecontrollergeometry.moc"
