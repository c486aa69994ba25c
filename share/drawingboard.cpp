/*
 * Turns mouse, key, resize and paint events of the canvas into annotations kept in a list whose
 * order is both the drawing order and the undo order. A press fills in the reusable m_current and,
 * for a stroke, appends a copy that mouse moves then extend; a note is appended once its editor is
 * committed. Shapes keep the coordinates and canvas size of their creation, and painting and hit
 * testing apply the same scaling, so the eraser finds a shape where it is drawn after a resize.
 */
#include "drawingboard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

namespace {
const char* const kFontFamily = "微软雅黑";
const char* const kEditorStyle =
    "QTextEdit \n{\nborder: none;\nbackground:transparent;\n}\nQTextEdit:hover\n{\nborder: 1px dashed "
    "black;\nbackground:transparent;\n}\nQTextEdit:focus \n{\nborder: 1px dashed "
    "black;\nbackground:transparent;\n}";

struct Scale {
    double x = 1.0;
    double y = 1.0;
};

// Both recorded sizes must be non-zero, as they are divisors. A shape made on a 400x300 canvas and
// shown on 800x300 gets x = 2 and y = 1.
Scale ScaleOf(const DrawingShape& shape, const QSize& canvas) {
    Scale scale;
    scale.x = double(canvas.width()) / shape.canvasWidth;
    scale.y = double(canvas.height()) / shape.canvasHeight;
    return scale;
}

QPoint Scaled(const QPoint& p, const Scale& scale) {
    return QPoint(int(p.x() * scale.x), int(p.y() * scale.y));
}

float Length(const QPoint& a, const QPoint& b) {
    const float dx = float(a.x() - b.x()), dy = float(a.y() - b.y());
    return std::sqrt(dx * dx + dy * dy);
}
}  // namespace

// The editor is a child of the canvas, so Qt deletes it with the canvas. Without a canvas there is
// no editor either, which is why the setters test m_editor.
DrawingBoard::DrawingBoard(QWidget* canvas) : QWidget(canvas), m_canvas(canvas) {
    if (m_canvas) {
        m_canvas->installEventFilter(this);
        // Without tracking, moves arrive only while a button is held, and the eraser could not
        // highlight what it hovers over.
        m_canvas->setMouseTracking(true);
        show();
        m_editor = new QTextEdit(m_canvas);
        m_editor->installEventFilter(this);
        m_editor->setAcceptRichText(false);
        m_editor->setContextMenuPolicy(Qt::NoContextMenu);
        m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->setStyleSheet(kEditorStyle);
        m_editor->hide();
        connect(m_editor->document(), &QTextDocument::contentsChanged, this, &DrawingBoard::textAreaChanged);
    }
    setFontSize(m_fontSize);
    setTextColor(m_textColor);
}

void DrawingBoard::setMode(int mode) {
    // Dropping the index keeps an old highlight from showing when the eraser is chosen again,
    // until a mouse move finds a new one.
    m_hoverIndex = -1;
    // The text stays in the hidden editor: the next text-mode click commits it.
    if (m_editor && m_editor->isVisible()) m_editor->hide();
    m_mode = mode;
}

void DrawingBoard::setPenColor(const QColor& color) { m_penColor = color; }

// The editor's palette carries the colour to commitText(), so a change while a note is open
// recolours the whole note. Committed notes keep their own colour.
void DrawingBoard::setTextColor(const QColor& color) {
    m_textColor = color;
    if (!m_editor) return;
    QPalette palette = m_editor->palette();
    palette.setBrush(QPalette::All, QPalette::Text, QBrush(color));
    m_editor->setPalette(palette);
}

void DrawingBoard::setFontSize(int size) {
    m_fontSize = size;
    if (m_editor) m_editor->setFont(QFont(kFontFamily, size));
}

// Neither this nor clear() requests a repaint, so the canvas shows the change the next time it
// paints.
void DrawingBoard::undo() {
    if (!m_shapes.isEmpty()) m_shapes.removeLast();
}

void DrawingBoard::clear() { m_shapes.clear(); }

// Stamps m_current with the canvas size that later scaling divides by. A note is stamped again by
// the click that commits it, so its size matches the editor position read at that moment. Points
// go to the copy in m_shapes, so m_current.points stays empty and each stroke starts without
// points.
void DrawingBoard::startShape() {
    m_current.shapeType = m_mode;
    m_current.canvasWidth = m_canvas->width();
    m_current.canvasHeight = m_canvas->height();
}

// Limits the editor to the space right of and below its corner: at x = 102 on an 800 px canvas it
// may grow to 698 px. It has to follow a move, since it reads the editor's position.
void DrawingBoard::boundEditor() {
    m_editor->setMaximumSize(qMax(0, m_canvas->width() - m_editor->x()),
                             qMax(0, m_canvas->height() - m_editor->y()));
}

void DrawingBoard::placeEditor(const QPoint& at) {
    m_editor->move(at.x() + 2, at.y() + 2);
    boundEditor();
    m_editor->setFocus();
    m_editor->show();
    // Emptying the document also emits contentsChanged, through which textAreaChanged() shrinks
    // the editor from the size of the previous note.
    m_editor->clear();
    m_editorReady = false;
}

// Turns the editor's content into a shape; an empty editor is just hidden. Either way the next
// text click places the editor again. The 4 px added here follow the 2 px of placeEditor(): a
// click at (100, 50) puts the editor at (102, 52) and the text box at (106, 56).
void DrawingBoard::commitText() {
    m_editor->hide();
    QTextDocument* document = m_editor->document();
    if (!document->isEmpty()) {
        m_current.textRect =
            QRect(m_editor->x() + 4, m_editor->y() + 4, int(document->idealWidth()), m_editor->height());
        m_current.text = m_editor->toPlainText();
        m_current.textColor = m_editor->palette().color(QPalette::Text);
        m_current.fontPointSize = m_fontSize;
        m_shapes.append(m_current);
        m_canvas->update();
    }
    m_editorReady = true;
}

// Fits the editor to its text, with 90 px of spare width; the maximum set by boundEditor() still
// caps the result. Wrapping goes back on after the measurement if the Backspace handling had
// switched it off.
void DrawingBoard::textAreaChanged() {
    if (!m_editor || m_sizing) return;
    // Resizing reflows the text, which can ask for another size: one pass at a time.
    m_sizing = true;
    QTextDocument* document = m_editor->document();
    m_editor->resize(int(document->idealWidth()) + 90, int(document->size().height()));
    if (m_editor->wordWrapMode() == QTextOption::NoWrap) m_editor->setWordWrapMode(QTextOption::WrapAnywhere);
    m_sizing = false;
}

// Acts on events of the canvas and the editor, then hands them to the base filter, which returns
// false, so the watched widget still handles them itself.
bool DrawingBoard::eventFilter(QObject* watched, QEvent* event) {
    if (!m_canvas || (watched != m_canvas && watched != m_editor))
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Whichever button goes down first owns the gesture, and the other is ignored until it
            // is released. Two strokes therefore cannot compete for the last place in m_shapes.
            if (mouse->button() == Qt::LeftButton && !m_rightPressed) {
                m_leftPressed = true;
                startShape();
                if (m_mode == ModePen) {
                    m_current.penColor = m_penColor;
                    m_current.penWidth = m_penWidth;
                    m_shapes.append(m_current);
                } else if (m_mode == ModeText) {
                    if (m_editorReady)
                        placeEditor(mouse->pos());
                    else
                        commitText();
                }
            } else if (mouse->button() == Qt::RightButton && !m_leftPressed) {
                m_rightPressed = true;
                // A right-button stroke is drawn only while the button is held.
                if (m_mode == ModePen) {
                    startShape();
                    m_current.penColor = m_penColor;
                    m_current.penWidth = m_penWidth;
                    m_shapes.append(m_current);
                    m_rightStroke = true;
                }
            }
            break;
        }
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The first press of the double-click has already placed or committed the editor. This
            // second one opens an empty editor at the point in both cases.
            if (mouse->button() == Qt::LeftButton && m_mode == ModeText) placeEditor(mouse->pos());
            break;
        }
        case QEvent::MouseMove: {
            // A pen press has already appended its shape, so an empty list means there is nothing
            // to extend or to hover over.
            if (m_shapes.isEmpty()) break;
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (m_mode == ModePen && (m_leftPressed || m_rightPressed)) {
                m_shapes.last().points.append(mouse->pos());
                m_canvas->update();
            } else if (m_mode == ModeEraser) {
                m_hoverIndex = hitTest(m_shapes, m_canvas->size(), mouse->pos());
                m_canvas->update();
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && m_leftPressed) {
                m_leftPressed = false;
                if (!m_shapes.isEmpty()) {
                    if (m_mode == ModePen) {
                        // The press position is not stored, only moves are. A click or a single
                        // move leaves fewer than two points, which make no segment to draw or hit,
                        // so the shape is dropped.
                        if (m_shapes.last().points.size() < 2) m_shapes.removeLast();
                    } else if (m_mode == ModeEraser) {
                        // The index dates from the last mouse move, and undo() or clear() may have
                        // shortened the list since, hence the range check.
                        if (m_hoverIndex >= 0 && m_hoverIndex < m_shapes.size())
                            m_shapes.remove(m_hoverIndex);
                        // Removing a shape shifts the indexes after it, so the hover is looked up
                        // afresh for what now lies under the mouse.
                        m_hoverIndex = hitTest(m_shapes, m_canvas->size(), mouse->pos());
                        m_canvas->update();
                        break;
                    }
                }
                m_canvas->update();
            } else if (mouse->button() == Qt::RightButton && m_rightPressed) {
                m_rightPressed = false;
                // Only the stroke this button drew goes; a right click in another mode leaves the shapes.
                if (m_rightStroke && !m_shapes.isEmpty() && m_shapes.last().shapeType == ModePen)
                    m_shapes.removeLast();
                m_rightStroke = false;
                m_canvas->update();
            }
            break;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (watched == m_editor && key->key() == Qt::Key_Backspace &&
                m_editor->width() < m_editor->maximumWidth()) {
                // Measured without wrapping, the ideal width is that of the longest full line, so
                // the box can follow the text after a deletion. An editor already at its maximum
                // width keeps wrapping.
                m_editor->setWordWrapMode(QTextOption::NoWrap);
                textAreaChanged();
            }
            break;
        }
        case QEvent::Resize:
            if (m_mode == ModeText) {
                boundEditor();
                textAreaChanged();
            }
            break;
        // The filter runs before the canvas handles the event, so anything the canvas paints
        // itself lands on top of the shapes. The painter must be finished by then, which its scope
        // in paintShapes() ensures.
        case QEvent::Paint:
            if (watched == m_canvas) paintShapes();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void DrawingBoard::paintShapes() {
    if (m_shapes.isEmpty()) return;
    QPainter painter(m_canvas);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    const QSize canvas = m_canvas->size();
    for (int i = 0; i < m_shapes.size(); ++i) {
        const DrawingShape& shape = m_shapes[i];
        const Scale scale = ScaleOf(shape, canvas);
        const bool hovered = m_mode == ModeEraser && i == m_hoverIndex;
        if (shape.shapeType == ModePen) {
            painter.setPen(QPen(QBrush(hovered ? shape.highlight : shape.penColor), shape.penWidth,
                                Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            for (int p = 1; p < shape.points.size(); ++p)
                painter.drawLine(Scaled(shape.points[p - 1], scale), Scaled(shape.points[p], scale));
        } else if (shape.shapeType == ModeText) {
            // Letters cannot stretch differently in each direction, so the font and box size use
            // the mean of both scales while the position uses each one. With scales 2 and 1 the
            // mean is 1.5, and 25 pt becomes 37.
            const double fontScale = (scale.x + scale.y) * 0.5;
            painter.setPen(hovered ? shape.highlight : shape.textColor);
            // A point size of 0 is no font at all; the canvas never shrinks that far, but stay drawable.
            painter.setFont(QFont(kFontFamily, qMax(1, int(shape.fontPointSize * fontScale))));
            const QRect box(int(shape.textRect.left() * scale.x), int(shape.textRect.top() * scale.y),
                            int(shape.textRect.width() * fontScale),
                            int(shape.textRect.height() * fontScale));
            painter.drawText(box, Qt::TextWrapAnywhere | Qt::TextDontClip, shape.text);
        }
    }
}

// When the angle at an end point is right or obtuse, that end is the nearest point. Otherwise
// Heron's formula gives the triangle's area, and the height over e1-e2 is twice the area divided
// by c. For p (3, 4), e1 (0, 0) and e2 (6, 0): a = b = 5, c = 6, s = 8, product 144, distance 2 *
// 12 / 6 = 4.
float DrawingBoard::distanceToSegment(const QPoint& p, const QPoint& e1, const QPoint& e2) {
    const float a = Length(p, e2), b = Length(p, e1), c = Length(e1, e2);
    if (a <= 0.00001f || b <= 0.00001f) return 0.0f;
    if (c <= 0.00001f) return a;
    if (a * a >= b * b + c * c) return b;
    if (b * b >= a * a + c * c) return a;
    const float s = (a + b + c) * 0.5f;
    // Rounding makes the product slightly negative for a point on the segment; its distance is 0.
    const float product = std::max(0.0f, (s - a) * s * (s - b) * (s - c));
    return 2.0f * std::sqrt(product) / c;
}

int DrawingBoard::hitTest(const QVector<DrawingShape>& shapes, const QSize& canvas, const QPoint& p) {
    // Later shapes are painted over earlier ones, so searching from the end finds the topmost
    // first.
    for (int i = shapes.size() - 1; i >= 0; --i) {
        const DrawingShape& shape = shapes[i];
        const Scale scale = ScaleOf(shape, canvas);
        if (shape.shapeType == ModePen) {
            // A 2 px pen gives a tolerance of 2. The distance is cut to a whole number first, so
            // anything below 3 px counts as a hit.
            const int tolerance = shape.penWidth / 2 + 1;
            for (int k = 1; k < shape.points.size(); ++k) {
                const int distance = int(
                    distanceToSegment(p, Scaled(shape.points[k - 1], scale), Scaled(shape.points[k], scale)));
                if (distance >= 0 && distance <= tolerance) return i;
            }
        } else if (shape.shapeType == ModeText) {
            const double fontScale = (scale.x + scale.y) / 2;
            // QRect::right() is left + width - 1, so the box tested is 5 px narrower and lower
            // than textRect before scaling: a width of 105 gives 100.
            const QRect box(int(shape.textRect.left() * scale.x), int(shape.textRect.top() * scale.y),
                            int((shape.textRect.right() - shape.textRect.left() - 4) * fontScale),
                            int((shape.textRect.bottom() - shape.textRect.top() - 4) * fontScale));
            if (box.contains(p)) return i;
        }
    }
    return -1;
}
