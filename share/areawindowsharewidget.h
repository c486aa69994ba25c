#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class DrawingBoard;
class watermark;

namespace Ui {
class AreaWindowShareWidget;
}

// The frame around a shared screen area or window: a 2 px blue border around what is captured, a move
// handle above it (area shares), the annotation tools and the close-share button below it, the drawing
// board inside it and the watermark beside it. The screen-share controller creates it, tells it where the
// shared region is, and deletes it when the share ends.
class AreaWindowShareWidget : public QWidget {
    Q_OBJECT
public:
    explicit AreaWindowShareWidget(QWidget* parent = nullptr);
    ~AreaWindowShareWidget() override;

    // 1: an area share, dragged and resized by the teacher; 0: a window share, which only follows its window.
    void setMovable(int movable);

    DrawingBoard* drawingBoard() const { return m_board; }
    watermark* watermarkWindow() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // Frames the screen rectangle: the captured region grown by 5 px on every side.
    void slot_setGlobalPos(QRect rect);

signals:
    // The capture rectangle after the teacher moved or resized the frame.
    void signal_sendPos(uint x, uint y, uint Width, uint Height);
    // The teacher pressed the close-share button.
    void signal_closeBoard();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void on_pushButton_Drawingboard_clicked();
    void on_pushButton_closeDrawingboard_clicked();
    void on_pushButton_closeShare_clicked();
    void on_radioButton_pen_clicked();
    void on_radioButton_text_clicked();
    void on_radioButton_rubber_clicked();
    void on_radioButton_clear_clicked();
    void on_toolButton_revoke_clicked();
    void slot_penColor(int color);
    void slot_TextColor(int color);

private:
    QRect areaGlobal() const;
    void placeWatermark(int areaWidth, int areaHeight);
    void sendPos();
    void setDrawing(bool on);
    void edgeResize(QEvent* event);
    // Where the frame is see-through, clicks reach the windows below it.
    void updateInputMask();

    Ui::AreaWindowShareWidget* ui;
    int m_movable = 1;
    QString m_penColorName;
    QString m_textColorName;
    QStringList m_colors;
    QButtonGroup* m_penGroup = nullptr;
    QButtonGroup* m_textGroup = nullptr;

    // Move handle drag.
    bool m_dragging = false;
    QPoint m_lastPos;
    QPoint m_currentPos;

    // Edge resize.
    int m_edges = 0;       // edges under the press, which a drag moves
    int m_hoverEdges = 0;  // edges under the mouse, for the cursor
    bool m_resizePressed = false;
    bool m_cursorSet = false;

    bool m_drawing = false;
    DrawingBoard* m_board = nullptr;
    QPointer<watermark> m_watermark;
};
