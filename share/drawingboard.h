#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QVector>
#include <QWidget>

#include "drawingshape.h"

class QTextEdit;

// Annotations over a canvas widget: strokes, text notes, an eraser that removes whole shapes, undo and
// clear. It has no surface of its own: it watches the canvas's events and paints the shapes onto the canvas
// whenever the canvas repaints. The shapes live in memory only.
class DrawingBoard : public QWidget {
    Q_OBJECT
public:
    enum Mode { ModeOff = 0, ModePen = 1, ModeText = 2, ModeEraser = 3 };

    explicit DrawingBoard(QWidget* canvas);

    void setMode(int mode);
    void setPenColor(const QColor& color);
    void setTextColor(const QColor& color);
    void setFontSize(int size);
    void undo();
    void clear();

    int mode() const { return m_mode; }
    const QVector<DrawingShape>& shapes() const { return m_shapes; }
    QTextEdit* textEditor() const { return m_editor; }
    int hoverIndex() const { return m_hoverIndex; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Distance from p to the segment e1-e2 (single precision, never NaN).
    static float distanceToSegment(const QPoint& p, const QPoint& e1, const QPoint& e2);
    // The topmost shape under p on a canvas of the given size, -1 when none.
    static int hitTest(const QVector<DrawingShape>& shapes, const QSize& canvas, const QPoint& p);

private slots:
    void textAreaChanged();

private:
    void startShape();
    void placeEditor(const QPoint& at);
    void commitText();
    void boundEditor();
    void paintShapes();

    QWidget* m_canvas = nullptr;
    DrawingShape m_current;
    QVector<DrawingShape> m_shapes;
    QTextEdit* m_editor = nullptr;
    int m_hoverIndex = -1;
    bool m_leftPressed = false;
    bool m_rightPressed = false;
    bool m_rightStroke = false;  // the right button drew the last stroke
    bool m_sizing = false;
    bool m_editorReady = true;  // the next text click places the editor rather than committing it
    int m_mode = ModeOff;
    QColor m_penColor{"#ff0000"};
    int m_penWidth = 2;
    QColor m_textColor{"#ff0000"};
    int m_fontSize = 25;
};
