/*
 * Plays mouse drags against ScreenSelection without a window: points go in through press(), move()
 * and release(), paintStep() and commitReleased() finish the round, and the tests compare the
 * states, rectangles, cursors and texts that come back. The state is 1 during the first drag, 2
 * once a selection is chosen, 4 and then 5 for a move held and released, and 6 and then 7 for a
 * resize. Qt Test runs a slot once for each row of the table built by its partner ending in _data.
 * No selection object is shared between tests, so they do not depend on their order.
 */
#include <QTemporaryDir>
#include <QTest>

#include "screenselection.h"

namespace {

// The clamped rows in moveClamps_data() are worked out from these two sizes: a 200 wide selection
// stops at x 801 because 801 + 199 = 1000, and a 100 high one at y 701 because 701 + 99 = 800.
// Changing a size means changing those rows.
constexpr int kWidth = 1000;
constexpr int kHeight = 800;

// A selection dragged from a to b, released and painted: state 2 with its handles in place.
ScreenSelection Selected(const QPoint& a, const QPoint& b) {
    ScreenSelection s;
    s.setDesktopSize(kWidth, kHeight);
    s.reset();
    s.press(a);
    s.move(b);
    s.release(b);
    s.paintStep();
    // The first drag is already in state 2 after release(), while a released move or resize is in
    // 5 or 7 and is back at 2 after this call. Running the whole sequence here lets the caller
    // press again straight away.
    s.commitReleased();
    return s;
}

// One drag of the chosen selection, from `from` to `to`: returns the rectangle drawn while dragging;
// `s` is left committed.
QRect Drag(ScreenSelection& s, const QPoint& from, const QPoint& to) {
    s.press(from);
    s.move(to);
    s.paintStep();
    // Copied while the button is still held, so the result shows the drag itself and not what
    // release() and the commit make of it.
    const QRect dragged = s.selected();
    s.release(to);
    s.paintStep();
    s.commitReleased();
    return dragged;
}

}  // namespace

class TestScreenSelection : public QObject {
    Q_OBJECT

private slots:
    // Either drag direction gives the same rectangle; the far points lie just outside it.
    void firstDrag_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("rect");
        // The size is the plain difference of the two points: 110 - 10 = 100 and 70 - 20 = 50. The
        // rectangle therefore covers x 10 to 109 and y 20 to 69, leaving out the far point.
        QTest::newRow("down right") << QPoint(10, 20) << QPoint(110, 70) << QRect(10, 20, 100, 50);
        QTest::newRow("up left") << QPoint(110, 70) << QPoint(10, 20) << QRect(10, 20, 100, 50);
        QTest::newRow("up right") << QPoint(10, 70) << QPoint(110, 20) << QRect(10, 20, 100, 50);
        QTest::newRow("click without moving") << QPoint(30, 40) << QPoint(30, 40) << QRect(30, 40, 0, 0);
    }
    void firstDrag() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, rect);
        ScreenSelection s;
        s.setDesktopSize(kWidth, kHeight);
        s.reset();
        QVERIFY(!s.paintStep());  // nothing drawn before the first press
        s.press(from);
        QCOMPARE(s.state(), 1);
        // The press point is also the corner of an empty rectangle, yet no handle answers while
        // the first drag is running.
        QCOMPARE(s.hitHandle(from), 0);
        QCOMPARE(s.currentRect(), QRect(from, QSize(0, 0)));  // not a span to the origin
        QVERIFY(s.move(to));
        QVERIFY(s.release(to));
        // Checked before paintStep(), which shows that release() alone ends the first drag.
        QCOMPARE(s.state(), 2);
        QVERIFY(s.paintStep());
        QCOMPARE(s.selected(), rect);
    }

    // A move stops at 0 on the left and top, and when right or bottom reaches the desktop's width or
    // height (inclusive coordinates, one past the last pixel).
    void moveClamps_data() {
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<QRect>("rect");
        // The selection is (100, 100) 200 x 100: right 299, bottom 199.
        QTest::newRow("inside") << QPoint(50, -30) << QRect(150, 70, 200, 100);
        QTest::newRow("past left") << QPoint(-150, 10) << QRect(0, 110, 200, 100);
        QTest::newRow("past top") << QPoint(10, -500) << QRect(110, 0, 200, 100);
        QTest::newRow("past right") << QPoint(900, 0) << QRect(801, 100, 200, 100);
        QTest::newRow("past bottom") << QPoint(0, 900) << QRect(100, 701, 200, 100);
        QTest::newRow("past top-left") << QPoint(-999, -999) << QRect(0, 0, 200, 100);
        QTest::newRow("past bottom-right") << QPoint(999, 999) << QRect(801, 701, 200, 100);
        QTest::newRow("exactly at left") << QPoint(-100, 0) << QRect(0, 100, 200, 100);
    }
    void moveClamps() {
        QFETCH(QPoint, by);
        QFETCH(QRect, rect);
        ScreenSelection s = Selected(QPoint(100, 100), QPoint(300, 200));
        // Well inside the selection and about 50 pixels from the nearest handle, so the press
        // starts a move and not a resize.
        const QPoint grip(200, 150);
        s.press(grip);
        QCOMPARE(s.state(), 4);
        QCOMPARE(s.currentRect(), QRect(100, 100, 200, 100));  // in place before the first move
        // One jump covers the whole offset, so the pointer may land far off the desktop. For "past
        // right" it goes to x 1100, and the selection still stops at 801 with its size unchanged.
        s.move(grip + by);
        QCOMPARE(s.currentRect(), rect);
        // The released move is committed exactly as drawn.
        s.release(grip + by);
        QCOMPARE(s.state(), 5);
        s.paintStep();
        QCOMPARE(s.selected(), rect);
        s.commitReleased();
        QCOMPARE(s.state(), 2);
        QCOMPARE(s.currentRect(), rect);
    }

    // Each handle resizes against the opposite side or corner; dragged past it the rectangle flips and
    // the held handle keeps its code.
    void resize_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("rect");
        // The selection is (100, 100) 200 x 100: right 299, bottom 199, middles x 199 and y 149.
        QTest::newRow("1 top-left") << 1 << QPoint(50, 60) << QRect(50, 60, 249, 139);
        QTest::newRow("1 top-left past bottom-right") << 1 << QPoint(400, 300) << QRect(299, 199, 101, 101);
        // A middle handle follows one axis only. The x of 500 is ignored and the width stays 200,
        // while the height becomes 199 - 80 = 119.
        QTest::newRow("2 top-middle") << 2 << QPoint(500, 80) << QRect(100, 80, 200, 119);
        QTest::newRow("2 top-middle past bottom") << 2 << QPoint(0, 250) << QRect(100, 199, 200, 51);
        QTest::newRow("3 top-right") << 3 << QPoint(350, 50) << QRect(100, 50, 250, 149);
        QTest::newRow("4 right-middle past left") << 4 << QPoint(40, 0) << QRect(40, 100, 60, 100);
        QTest::newRow("5 bottom-right") << 5 << QPoint(320, 260) << QRect(100, 100, 220, 160);
        QTest::newRow("6 bottom-middle past top") << 6 << QPoint(0, 20) << QRect(100, 20, 200, 80);
        QTest::newRow("7 bottom-left") << 7 << QPoint(90, 210) << QRect(90, 100, 209, 110);
        QTest::newRow("8 left-middle past right") << 8 << QPoint(350, 999) << QRect(299, 100, 51, 100);
    }
    void resize() {
        QFETCH(int, code);
        QFETCH(QPoint, to);
        QFETCH(QRect, rect);
        ScreenSelection s = Selected(QPoint(100, 100), QPoint(300, 200));
        // The index is the handle code. Entry 0 is a filler, because code 0 means that no handle
        // was hit.
        const QPoint anchors[9] = {{},         {100, 100}, {199, 100}, {299, 100}, {299, 149},
                                   {299, 199}, {199, 199}, {100, 199}, {100, 149}};
        QCOMPARE(s.hitHandle(anchors[code]), code);
        s.press(anchors[code]);
        QCOMPARE(s.state(), 6);
        s.move(to);
        QCOMPARE(s.currentRect(), rect);
        // Also checked for the rows that flip: code 1 dragged beyond the bottom-right corner still
        // reports 1, not 5.
        QCOMPARE(s.handleCode(), code);
        s.release(to);
        QCOMPARE(s.state(), 7);
        s.paintStep();
        s.commitReleased();
        QCOMPARE(s.state(), 2);
        QCOMPARE(s.currentRect(), rect);
    }

    // A click inside without moving commits the selection unchanged; a press outside changes nothing.
    void clickInsideCommitsUnchanged() {
        ScreenSelection s = Selected(QPoint(100, 100), QPoint(300, 200));
        QCOMPARE(Drag(s, QPoint(150, 150), QPoint(150, 150)), QRect(100, 100, 200, 100));
        QCOMPARE(s.currentRect(), QRect(100, 100, 200, 100));
        s.press(QPoint(500, 500));
        QCOMPARE(s.state(), 2);
        // The press at (500, 500) took hold of nothing, so this move has nothing to drag and
        // returns false.
        QVERIFY(!s.move(QPoint(510, 510)));
        QCOMPARE(s.currentRect(), QRect(100, 100, 200, 100));
        // A second move starts from where the first one left it.
        Drag(s, QPoint(150, 150), QPoint(160, 170));
        // Both drags shift by (10, 20), which takes the corner from (100, 100) to (110, 120) and
        // then to (120, 140). A move that started from the old place would end at (110, 120).
        QCOMPARE(Drag(s, QPoint(160, 170), QPoint(170, 190)), QRect(120, 140, 200, 100));
    }

    // Handles are tested clockwise from the top-left; where squares overlap the first one wins.
    void hitOrder_data() {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("code");
        const QRect big(100, 100, 200, 100);
        // The rows for this corner accept 2 pixels before the anchor and 3 after it: 98 and 103
        // hit, 97 misses. The bottom-right row fits too, as 302 is 299 + 3.
        QTest::newRow("top-left square edge") << big << QPoint(98, 98) << 1;
        QTest::newRow("top-left square far edge") << big << QPoint(103, 103) << 1;
        QTest::newRow("just outside top-left") << big << QPoint(97, 100) << 0;
        QTest::newRow("bottom-right") << big << QPoint(302, 202) << 5;
        QTest::newRow("left-middle") << big << QPoint(99, 150) << 8;
        QTest::newRow("inside, on no handle") << big << QPoint(150, 120) << 0;
        const QRect tiny(100, 100, 4, 4);  // every square overlaps
        QTest::newRow("tiny: shared by all") << tiny << QPoint(101, 101) << 1;
        QTest::newRow("tiny: right column") << tiny << QPoint(106, 99) << 3;
        // The anchors of 5 and 6 are (103, 103) and (101, 103), and this point is within 3 pixels
        // of both. Code 5 is tested earlier, so it wins.
        QTest::newRow("tiny: below") << tiny << QPoint(104, 106) << 5;
    }
    void hitOrder() {
        QFETCH(QRect, rect);
        QFETCH(QPoint, at);
        QFETCH(int, code);
        // The drag must end one past the last pixel to give the wanted size, so it uses width and
        // height. QRect's bottomRight() would make the selection one pixel smaller each way.
        ScreenSelection s = Selected(rect.topLeft(), rect.topLeft() + QPoint(rect.width(), rect.height()));
        QCOMPARE(s.selected(), rect);
        QCOMPARE(s.hitHandle(at), code);
        s.press(at);
        // A handle takes precedence over the inside, and it also answers outside the rectangle:
        // (99, 150) is left of the selection but starts a resize. A press on neither leaves state
        // 2.
        QCOMPARE(s.state(), code != 0 ? 6 : (rect.contains(at) ? 4 : 2));
    }

    void cursors_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("shape");
        QTest::newRow("inside") << QPoint(150, 150) << int(Qt::SizeAllCursor);
        // The three handle points lie outside the selection, so the resize cursor can only come
        // from the handle squares.
        QTest::newRow("top-right handle outside") << QPoint(301, 98) << int(Qt::SizeBDiagCursor);
        QTest::newRow("top-middle handle outside") << QPoint(199, 98) << int(Qt::SizeVerCursor);
        QTest::newRow("right-middle handle outside") << QPoint(302, 150) << int(Qt::SizeHorCursor);
        QTest::newRow("nowhere") << QPoint(600, 600) << int(Qt::ArrowCursor);
    }
    void cursors() {
        QFETCH(QPoint, at);
        QFETCH(int, shape);
        ScreenSelection s;
        s.setDesktopSize(kWidth, kHeight);
        s.reset();
        // With nothing selected yet the cross shows at every point of the table, including those
        // that later get another shape.
        QCOMPARE(s.cursorAt(at), Qt::CrossCursor);
        s = Selected(QPoint(100, 100), QPoint(300, 200));
        QCOMPARE(int(s.cursorAt(at)), shape);
    }

    // The box sits right of the selection, level with its top, and goes above only with more than 50
    // pixels of room.
    void infoBox_data() {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("box");
        QTest::addColumn<QString>("text");
        QTest::newRow("top 50 stays level")
            << QRect(10, 50, 30, 20) << QRect(40, 50, 100, 50) << " 坐标信息\n x:  10 y:  50\n w:  30 h:  20";
        QTest::newRow("top 51 goes above")
            << QRect(10, 51, 30, 20) << QRect(40, 1, 100, 50) << " 坐标信息\n x:  10 y:  51\n w:  30 h:  20";
        // Numbers are padded to four places and longer ones are not cut, so 10000 widens its line.
        // The box starts at 1234 + 10000 = 11234 and rises to 567 - 50 = 517.
        QTest::newRow("wide numbers") << QRect(1234, 567, 10000, 8) << QRect(11234, 517, 100, 50)
                                      << " 坐标信息\n x:1234 y: 567\n w:10000 h:   8";
    }
    void infoBox() {
        QFETCH(QRect, rect);
        QFETCH(QRect, box);
        QFETCH(QString, text);
        ScreenSelection s;
        s.setDesktopSize(20000, 20000);
        s.reset();
        s.press(rect.topLeft());
        s.move(rect.topLeft() + QPoint(rect.width(), rect.height()));
        // The button is never released here: the box and its text are ready during the first drag.
        s.paintStep();
        QCOMPARE(s.infoBoxRect(), box);
        QCOMPARE(s.infoText(), text);
        // The argument is taken off the right edge with no clamp at the desktop's border: for the
        // first row x is 40 - 244 = -204 and y is 70.
        QCOMPARE(s.toolBarPos(244), QPoint(rect.right() + 1 - 244, rect.bottom() + 1));
    }

    void saveAsName_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("name");
        QTest::newRow("no suffix") << "/tmp/shot"
                                   << "/tmp/shot.png";
        QTest::newRow("png") << "/tmp/shot.png"
                             << "/tmp/shot.png";
        // The rows agree on one rule: the suffix is added unless ".png" occurs somewhere in the
        // path, folder names included, and case counts.
        QTest::newRow(".png in the middle") << "/tmp/a.png.old"
                                            << "/tmp/a.png.old";
        QTest::newRow("in a folder name") << "/tmp/x.png/shot"
                                          << "/tmp/x.png/shot";
        QTest::newRow("upper case") << "/tmp/shot.PNG"
                                    << "/tmp/shot.PNG.png";
        QTest::newRow("other suffix") << "/tmp/shot.jpg"
                                      << "/tmp/shot.jpg.png";
    }
    void saveAsName() {
        QFETCH(QString, answer);
        QFETCH(QString, name);
        QCOMPARE(ScreenSelection::saveAsName(answer), name);
    }

    // Two confirms in one second get their own files.
    void confirmNamesDoNotCollide() {
        QTemporaryDir dir;
        const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
        const QString first = dir.filePath("ZQimage20260304050607.png");
        QCOMPARE(ScreenSelection::confirmPath(dir.path(), now), first);
        // confirmPath() picks its name by what exists on disk, so the test has to create each file
        // before asking for the next name. Opening for writing is enough to create it.
        QFile(first).open(QIODevice::WriteOnly);
        QCOMPARE(ScreenSelection::confirmPath(dir.path(), now), dir.filePath("ZQimage20260304050607-1.png"));
        QFile(dir.filePath("ZQimage20260304050607-1.png")).open(QIODevice::WriteOnly);
        QCOMPARE(ScreenSelection::confirmPath(dir.path(), now), dir.filePath("ZQimage20260304050607-2.png"));
        QCOMPARE(ScreenSelection::confirmPath(dir.path(), now.addSecs(1)),
                 dir.filePath("ZQimage20260304050608.png"));
    }
};

// Supplies a main() that makes no application object, which is enough while the tests handle only
// values and files. A test that needs a widget would need another main macro.
QTEST_APPLESS_MAIN(TestScreenSelection)
#include "test_screenselection.moc"
