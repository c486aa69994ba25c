/*
 * Drives a DrawingBoard by sending mouse events to the canvas it was built on and key events to
 * its text editor, then checks the list of shapes, the editor's state and the pixels of a rendered
 * image. The board gets no mouse events directly, so the tests also cover how it picks them up
 * from the canvas. init() builds a fresh canvas and board before a test and cleanup() drops them,
 * so shapes and modes do not carry over. The mode decides what a press means: 0 is off, 1 draws
 * with the pen, 2 places or commits text and 3 erases.
 */
#include <QTest>

#include <QImage>
#include <QTextEdit>

#include "drawingboard.h"

namespace {
// A white canvas, as the share frame's area is while drawing (the board paints onto it).
class Canvas : public QWidget {
public:
    Canvas() {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
        resize(400, 300);
    }
};
}  // namespace

class TestDrawingBoard : public QObject {
    Q_OBJECT
    Canvas* m_canvas = nullptr;
    DrawingBoard* m_board = nullptr;

    void press(const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(m_canvas, button, {}, at);
    }
    void release(const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(m_canvas, button, {}, at);
    }
    // Builds the event by hand because QTest::mouseMove() has no parameter for held buttons, and a
    // stroke needs the button reported as down. No button is named as the cause, since a move
    // changes none.
    void move(const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(QEvent::MouseMove, at, m_canvas->mapToGlobal(at), Qt::NoButton, buttons, {});
        QCoreApplication::sendEvent(m_canvas, &event);
    }
    // The first point is pressed and then moved to as well, so the number of moves equals the
    // number of points. The list must not be empty, as first() and last() need an element.
    void stroke(const QVector<QPoint>& points, Qt::MouseButton button = Qt::LeftButton) {
        press(points.first(), button);
        for (const QPoint& p : points) move(p, button);
        release(points.last(), button);
    }
    // The click opens the editor, so text mode must already be set. The keys go straight to the
    // editor widget, and the closing lone key release adds no character, since text comes from key
    // presses.
    void typeText(const QPoint& at, const QString& text) {
        press(at);
        release(at);
        QTest::keyClicks(m_board->textEditor(), text);
        QTest::keyRelease(m_board->textEditor(), Qt::Key_Space);
    }
    // The image has the canvas's current size, so pixel coordinates in the tests are canvas
    // coordinates, also after a resize.
    QImage render() {
        QImage image(m_canvas->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        m_canvas->render(&image);
        return image;
    }

private slots:
    void init() {
        m_canvas = new Canvas;
        m_board = new DrawingBoard(m_canvas);
        m_canvas->show();
        // The editor's isVisible() can be true only while the canvas itself is shown. A failure
        // here makes QtTest skip the test function.
        QVERIFY(QTest::qWaitForWindowExposed(m_canvas));
    }
    void cleanup() {
        // The board gets no delete of its own, as it was constructed on the canvas. Clearing both
        // pointers keeps the old pair out of the next test.
        delete m_canvas;
        m_canvas = nullptr;
        m_board = nullptr;
    }

    void defaults() {
        QCOMPARE(m_board->mode(), 0);
        QVERIFY(m_board->textEditor()->isHidden());
        QCOMPARE(m_board->textEditor()->font().pointSize(), 25);
        QCOMPARE(m_board->textEditor()->palette().color(QPalette::Text), QColor("#ff0000"));
        // Watching only: nothing happens off.
        stroke({QPoint(10, 10), QPoint(50, 50), QPoint(90, 90)});
        QVERIFY(m_board->shapes().isEmpty());
    }

    void clickWithoutMoveLeavesNoShape() {
        m_board->setMode(DrawingBoard::ModePen);
        // The press alone creates a shape that has no point yet. The release drops it again unless
        // at least two moves have added points.
        press(QPoint(20, 20));
        QCOMPARE(m_board->shapes().size(), 1);  // the stroke exists while the button is down
        release(QPoint(20, 20));
        QVERIFY(m_board->shapes().isEmpty());
        // One move is still not a line.
        stroke({QPoint(20, 20)});
        QVERIFY(m_board->shapes().isEmpty());
    }

    void strokeIsKeptAndPainted() {
        m_board->setMode(DrawingBoard::ModePen);
        m_board->setPenColor(QColor("#00ff00"));
        stroke({QPoint(50, 100), QPoint(150, 100), QPoint(250, 100)});
        QCOMPARE(m_board->shapes().size(), 1);
        const DrawingShape& shape = m_board->shapes().first();
        QCOMPARE(shape.shapeType, 1);
        // Three moves give three points: the press position is not recorded by itself.
        QCOMPARE(shape.points.size(), 3);
        QCOMPARE(shape.penColor, QColor("#00ff00"));
        QCOMPARE(shape.penWidth, 2);
        // The canvas size is kept with the shape, which gives later painting a reference to
        // stretch from.
        QCOMPARE(QSize(shape.canvasWidth, shape.canvasHeight), QSize(400, 300));
        const QImage image = render();
        QCOMPARE(image.pixelColor(200, 100), QColor("#00ff00"));
        QCOMPARE(image.pixelColor(200, 110), QColor(Qt::white));
    }

    // Shapes stretch with the canvas: points by each ratio, text by the mean of both.
    void paintingStretchesWithTheCanvas() {
        m_board->setMode(DrawingBoard::ModePen);
        m_board->setPenColor(QColor("#000000"));
        stroke({QPoint(100, 50), QPoint(300, 50)});
        m_canvas->resize(800, 450);
        // The window system may apply the new size to a shown window later, so the test waits for
        // it before rendering.
        QTRY_COMPARE(m_canvas->size(), QSize(800, 450));
        const QImage image = render();
        QCOMPARE(image.pixelColor(400, 75), QColor("#000000"));  // (200, 50) x (2, 1.5)
        // The line would be here if x were stretched and y were not.
        QCOMPARE(image.pixelColor(400, 50), QColor(Qt::white));
        QCOMPARE(image.pixelColor(150, 75), QColor(Qt::white));  // left of the stretched start
    }

    void textIsCommittedByTheNextClick() {
        m_board->setMode(DrawingBoard::ModeText);
        typeText(QPoint(40, 60), "hello");
        QTextEdit* editor = m_board->textEditor();
        QVERIFY(editor->isVisible());
        // The editor opens 2 px right of and below the click: (40, 60) gives (42, 62).
        QCOMPARE(editor->pos(), QPoint(42, 62));
        QVERIFY(m_board->shapes().isEmpty());
        // The next click, anywhere, commits.
        press(QPoint(300, 250));
        release(QPoint(300, 250));
        // The committing click hides the editor and does not open a new one at (300, 250).
        QVERIFY(editor->isHidden());
        QCOMPARE(m_board->shapes().size(), 1);
        const DrawingShape& text = m_board->shapes().first();
        QCOMPARE(text.shapeType, 2);
        QCOMPARE(text.text, QString("hello"));
        // The text starts another 4 px inside the editor: 42 + 4 = 46 and 62 + 4 = 66.
        QCOMPARE(text.textRect.topLeft(), QPoint(46, 66));
        QCOMPARE(text.textRect.height(), editor->height());
        QVERIFY(text.textRect.width() > 0);
        QCOMPARE(text.textColor, QColor("#ff0000"));
        QCOMPARE(text.fontPointSize, 25);
        // And the click after that places an empty editor again.
        press(QPoint(100, 100));
        QVERIFY(editor->isVisible());
        QVERIFY(editor->toPlainText().isEmpty());
    }

    void emptyEditorCommitsNothing() {
        m_board->setMode(DrawingBoard::ModeText);
        // Opening and closing the editor both happen on the press, so the releases can be left
        // out.
        press(QPoint(40, 60));
        press(QPoint(80, 60));
        QVERIFY(m_board->shapes().isEmpty());
        QVERIFY(m_board->textEditor()->isHidden());
    }

    void switchingToolsKeepsTheTextForLater() {
        m_board->setMode(DrawingBoard::ModeText);
        typeText(QPoint(40, 60), "later");
        m_board->setMode(DrawingBoard::ModePen);
        QVERIFY(m_board->textEditor()->isHidden());
        QVERIFY(m_board->shapes().isEmpty());
        m_board->setMode(DrawingBoard::ModeText);
        press(QPoint(300, 200));
        QCOMPARE(m_board->shapes().size(), 1);
        QCOMPARE(m_board->shapes().first().text, QString("later"));
        // The text lands where it was typed, not at the click that commits it: switching tools hid
        // the editor but kept its content and place.
        QCOMPARE(m_board->shapes().first().textRect.topLeft(), QPoint(46, 66));
    }

    void eraserRemovesTheTopmostShape() {
        m_board->setMode(DrawingBoard::ModePen);
        m_board->setPenColor(QColor("#ff0000"));
        stroke({QPoint(50, 100), QPoint(350, 100)});
        m_board->setPenColor(QColor("#0000ff"));
        stroke({QPoint(200, 20), QPoint(200, 280)});
        m_board->setMode(DrawingBoard::ModeEraser);
        // The lines cross at (200, 100), so a pointer one pixel below is within reach of both. The
        // later shape, index 1, wins as the topmost. Hovering needs no button.
        move(QPoint(200, 101), Qt::NoButton);
        QCOMPARE(m_board->hoverIndex(), 1);
        QCOMPARE(render().pixelColor(200, 150), QColor("#3affc5"));  // the hovered one lights up
        // This point lies on the red line alone, which keeps its colour while the other is
        // hovered.
        QCOMPARE(render().pixelColor(100, 100), QColor("#ff0000"));
        press(QPoint(200, 101));
        release(QPoint(200, 101));
        QCOMPARE(m_board->shapes().size(), 1);
        QCOMPARE(m_board->shapes().first().penColor, QColor("#ff0000"));
        // The release looks again: now the red line is under the eraser.
        QCOMPARE(m_board->hoverIndex(), 0);
        press(QPoint(200, 101));
        release(QPoint(200, 101));
        QVERIFY(m_board->shapes().isEmpty());
        QCOMPARE(m_board->hoverIndex(), -1);
    }

    void undoAndClear() {
        m_board->setMode(DrawingBoard::ModePen);
        stroke({QPoint(10, 10), QPoint(60, 10)});
        stroke({QPoint(10, 50), QPoint(60, 50)});
        stroke({QPoint(10, 90), QPoint(60, 90)});
        m_board->undo();
        QCOMPARE(m_board->shapes().size(), 2);
        QCOMPARE(m_board->shapes().last().points.first(), QPoint(10, 50));
        m_board->clear();
        QVERIFY(m_board->shapes().isEmpty());
        // Undo on an empty list is allowed and leaves it empty.
        m_board->undo();
        QVERIFY(m_board->shapes().isEmpty());
    }

    // A right-button stroke lasts while the button is held; undo then takes the stroke before it.
    void rightButtonStrokeIsTemporary() {
        m_board->setMode(DrawingBoard::ModePen);
        stroke({QPoint(10, 10), QPoint(60, 10)});
        press(QPoint(10, 50), Qt::RightButton);
        move(QPoint(40, 50), Qt::RightButton);
        move(QPoint(80, 50), Qt::RightButton);
        QCOMPARE(m_board->shapes().size(), 2);
        QCOMPARE(m_board->shapes().last().points.size(), 2);
        release(QPoint(80, 50), Qt::RightButton);
        QCOMPARE(m_board->shapes().size(), 1);
        m_board->undo();
        QVERIFY(m_board->shapes().isEmpty());
    }

    // A right click in any other mode takes nothing away.
    void rightClickOutsidePenModeKeepsTheStrokes_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("off") << 0;
        QTest::newRow("text") << 2;
        QTest::newRow("eraser") << 3;
    }
    void rightClickOutsidePenModeKeepsTheStrokes() {
        QFETCH(int, mode);
        m_board->setMode(DrawingBoard::ModePen);
        // The stroke is drawn before the mode changes, so there is something a right-button
        // release could wrongly take away.
        stroke({QPoint(10, 10), QPoint(60, 10)});
        m_board->setMode(mode);
        press(QPoint(200, 200), Qt::RightButton);
        release(QPoint(200, 200), Qt::RightButton);
        QCOMPARE(m_board->shapes().size(), 1);
    }

    void editorStaysInsideTheCanvas() {
        m_board->setMode(DrawingBoard::ModeText);
        press(QPoint(300, 250));
        QTextEdit* editor = m_board->textEditor();
        // The click at (300, 250) puts the editor at (302, 252), which leaves 98 x 48 px up to the
        // canvas's far corner.
        QCOMPARE(editor->maximumSize(), QSize(400 - 302, 300 - 252));
        QTest::keyClicks(editor, "a long line of text that does not fit");
        // right() is the last column inside the rectangle, so 399 is still within a canvas 400 px
        // wide.
        QVERIFY(editor->geometry().right() < 400);
        m_canvas->resize(500, 400);
        // The limit is worked out anew from the same editor position when the canvas grows: now
        // 198 x 148 px.
        QTRY_COMPARE(editor->maximumSize(), QSize(500 - 302, 400 - 252));
    }
};

QTEST_MAIN(TestDrawingBoard)
#include "test_drawingboard.moc"
