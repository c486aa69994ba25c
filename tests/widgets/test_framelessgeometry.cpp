/*
 * Checks the arithmetic behind frameless windows without showing one: which edges a point touches,
 * and what rectangle results when a pressed edge is dragged. CUINcEdgeFlags::Recalculate turns a
 * point, a frame and a border width into flags, and the resize test passes such flags on to
 * CUINcWidgetData::ResizedGeometry together with the mouse position and a minimum size. Those
 * functions get the border width or the flags as arguments, while the last test changes the width
 * that CUINcFramelessHelper keeps for the whole process.
 */
#include <QTest>

#include "cuincedgeflags.h"
#include "cuincframelesshelper.h"
#include "cuincwidgetdata.h"

// Frame used throughout: x 100..399, y 50..249 (300 x 200), border width 9.
static const QRect kFrame(100, 50, 300, 200);

class TestFramelessGeometry : public QObject {
    Q_OBJECT

private slots:
    void edgeFlags_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QString>("edges");  // l r t b, then corners tl bl tr br
        QTest::newRow("centre") << QPoint(250, 150) << "";
        QTest::newRow("left edge, outermost pixel") << QPoint(100, 150) << "l";
        QTest::newRow("9 px inside left") << QPoint(109, 150) << "l";
        // The left zone runs from x 100 to 109, which is 10 pixels for a border of 9.
        QTest::newRow("10 px inside left") << QPoint(110, 150) << "";
        QTest::newRow("right edge, outermost pixel") << QPoint(399, 150) << "r";
        // The right zone is shifted outwards by one: it runs from 391 to 400, although the last
        // pixel of the frame is 399. The bottom zone does the same, from 241 to 250.
        QTest::newRow("one px beyond right") << QPoint(400, 150) << "r";
        QTest::newRow("two px beyond right") << QPoint(401, 150) << "";
        QTest::newRow("zone start right") << QPoint(391, 150) << "r";
        QTest::newRow("before zone right") << QPoint(390, 150) << "";
        QTest::newRow("top") << QPoint(250, 59) << "t";
        QTest::newRow("below top zone") << QPoint(250, 60) << "";
        QTest::newRow("one px beyond bottom") << QPoint(250, 250) << "b";
        QTest::newRow("zone start bottom") << QPoint(250, 241) << "b";
        // On the left there is no such extra pixel: 99 is already outside.
        QTest::newRow("left of frame") << QPoint(99, 150) << "";
        // A corner sets its two side flags as well as its own flag.
        QTest::newRow("top-left") << QPoint(104, 54) << "l t tl";
        QTest::newRow("bottom-left") << QPoint(100, 249) << "l b bl";
        QTest::newRow("top-right") << QPoint(399, 50) << "r t tr";
        QTest::newRow("bottom-right beyond") << QPoint(400, 250) << "r b br";
    }
    void edgeFlags() {
        QFETCH(QPoint, point);
        QFETCH(QString, edges);
        // Skipping empty parts turns the empty string into an empty list, which stands for no
        // edge. The list compares whole entries, so "tl" does not count as "l" or "t".
        const QStringList want = edges.split(' ', Qt::SkipEmptyParts);
        CUINcEdgeFlags f;
        f.Recalculate(point.x(), point.y(), kFrame, 9);
        QCOMPARE(f.onLeftEdge, want.contains("l"));
        QCOMPARE(f.onRightEdge, want.contains("r"));
        QCOMPARE(f.onTopEdge, want.contains("t"));
        QCOMPARE(f.onBottomEdge, want.contains("b"));
        QCOMPARE(f.onTopLeftEdge, want.contains("tl"));
        QCOMPARE(f.onBottomLeftEdge, want.contains("bl"));
        QCOMPARE(f.onTopRightEdge, want.contains("tr"));
        QCOMPARE(f.onBottomRightEdge, want.contains("br"));
        QCOMPARE(f.onEdges, !want.isEmpty());
    }

    // The zone is B + 1 pixels deep on every side, whatever B is.
    void zoneDepth_data() {
        QTest::addColumn<int>("border");
        QTest::newRow("5") << 5;
        QTest::newRow("9") << 9;
        QTest::newRow("1") << 1;
    }
    void zoneDepth() {
        QFETCH(int, border);
        int left = 0, right = 0, top = 0, bottom = 0;
        CUINcEdgeFlags f;
        // The sweep starts and ends 5 pixels outside the frame, so zone pixels beyond the border
        // are counted too. The flags object is reused, so a flag that Recalculate failed to clear
        // would push the count up.
        for (int x = kFrame.left() - 5; x <= kFrame.right() + 5; ++x) {
            f.Recalculate(x, kFrame.center().y(), kFrame, border);
            // A bool adds 0 or 1, so each sum is the depth of a zone in pixels. With border 9 the
            // right side counts 391 to 400, which makes 10.
            left += f.onLeftEdge;
            right += f.onRightEdge;
        }
        for (int y = kFrame.top() - 5; y <= kFrame.bottom() + 5; ++y) {
            f.Recalculate(kFrame.center().x(), y, kFrame, border);
            top += f.onTopEdge;
            bottom += f.onBottomEdge;
        }
        QCOMPARE(left, border + 1);
        QCOMPARE(right, border + 1);
        QCOMPARE(top, border + 1);
        QCOMPARE(bottom, border + 1);
    }

    void resize_data() {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QSize>("minimum");
        // A null rectangle expects the function to return false. Rows that expect kFrame are
        // different: there it returns true and hands back the unchanged frame.
        QTest::addColumn<QRect>("expected");  // null: no change at all
        const QSize min(200, 150);
        // The edge goes to the mouse position itself, whatever the offset of the press within the
        // zone: pressed at 102 and dragged to 60, the left edge is 60 and the width 399 - 60 + 1 =
        // 340.
        QTest::newRow("left edge out widens")
            << QPoint(102, 150) << QPoint(60, 150) << min << QRect(QPoint(60, 50), QPoint(399, 249));
        QTest::newRow("left edge in, still above minimum")
            << QPoint(102, 150) << QPoint(190, 150) << min << QRect(QPoint(190, 50), QPoint(399, 249));
        // The width would be 399 - 250 + 1 = 150, below 200. The edge then stays where it was; it
        // is not moved to the nearest allowed width.
        QTest::newRow("left edge in below minimum keeps width")
            << QPoint(102, 150) << QPoint(250, 150) << min << kFrame;
        QTest::newRow("right edge in below minimum keeps width")
            << QPoint(398, 150) << QPoint(250, 150) << min << kFrame;
        // Corner points are inclusive, so 100 to 299 is exactly 200 wide and passes.
        QTest::newRow("exactly the minimum is allowed")
            << QPoint(398, 150) << QPoint(299, 150) << min << QRect(100, 50, 200, 200);
        QTest::newRow("top edge below minimum keeps height")
            << QPoint(250, 52) << QPoint(250, 120) << min << kFrame;
        QTest::newRow("bottom edge out")
            << QPoint(250, 248) << QPoint(250, 300) << min << QRect(QPoint(100, 50), QPoint(399, 300));
        QTest::newRow("top-left corner")
            << QPoint(101, 51) << QPoint(80, 40) << min << QRect(QPoint(80, 40), QPoint(399, 249));
        // Width and height are judged separately: 151 is too narrow, so the right edge stays at
        // 399, while the bottom edge still follows to 280.
        QTest::newRow("bottom-right corner, width too small only")
            << QPoint(398, 248) << QPoint(250, 280) << min << QRect(QPoint(100, 50), QPoint(399, 280));
        QTest::newRow("top-right corner, height too small only")
            << QPoint(398, 51) << QPoint(450, 200) << min << QRect(QPoint(100, 50), QPoint(450, 249));
        QTest::newRow("bottom-left corner")
            << QPoint(101, 248) << QPoint(90, 260) << min << QRect(QPoint(90, 50), QPoint(399, 260));
        // With no minimum, only the crossed edges (left 500, right 399) stop this one.
        QTest::newRow("left edge past the right edge: invalid, nothing")
            << QPoint(102, 150) << QPoint(500, 150) << QSize(0, 0) << QRect();
        QTest::newRow("no minimum, one pixel wide")
            << QPoint(102, 150) << QPoint(399, 150) << QSize(0, 0) << QRect(399, 50, 1, 200);
    }
    void resize() {
        QFETCH(QPoint, press);
        QFETCH(QPoint, to);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        CUINcEdgeFlags pressed;
        pressed.Recalculate(press.x(), press.y(), kFrame, 9);
        // Guards the table: a press point outside the zones would test nothing.
        QVERIFY(pressed.onEdges);
        QRect result;
        const bool changed =
            CUINcWidgetData::ResizedGeometry(kFrame, pressed, to.x(), to.y(), minimum, &result);
        QCOMPARE(changed, !expected.isNull());
        // The rectangle is compared only when the function reports a change.
        if (changed) QCOMPARE(result, expected);
    }

    void borderWidthZeroIsIgnored() {
        CUINcFramelessHelper::SetBorderWidth(7);
        // With 7 set just before, a zero that got through would show in the next comparison.
        CUINcFramelessHelper::SetBorderWidth(0);
        QCOMPARE(CUINcFramelessHelper::BorderWidth(), 7);
        CUINcFramelessHelper::SetBorderWidth(9);
        QCOMPARE(CUINcFramelessHelper::BorderWidth(), 9);
    }
};

// Runs without an application object, so tests added here must not create widgets.
QTEST_APPLESS_MAIN(TestFramelessGeometry)
#include "test_framelessgeometry.moc"
