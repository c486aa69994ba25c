#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QLabel;
class QTimer;
class MousePromptBox;
class SizePromptBox;

namespace Ui {
class selectArea;
}

// The area picker: a frozen picture of the desktop under a dark veil on which the teacher draws, moves and
// resizes the rectangle to share. The widget itself is the start/cancel bar; the overlay is made of
// further widgets in a full-screen window of its own.
class selectArea : public QWidget {
    Q_OBJECT
public:
    explicit selectArea(QWidget* parent = nullptr);
    ~selectArea() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The rectangle drawn last, and the one kept when the button was released (x + width exclusive).
    QRect selection() const { return m_selection; }
    QRect committed() const { return m_committed; }
    int paintMode() const { return m_paintMode; }
    QLabel* mask() const { return m_mask; }
    QWidget* container() const { return m_container; }
    SizePromptBox* sizeBox() const { return m_sizeBox; }

signals:
    void signal_cancal(bool);
    void signal_sendPos(uint x, uint y, uint Width, uint Height);

private slots:
    void slot_OK();
    void slot_closeSelectArea();
    void slot_timeOut();

private:
    bool hasSelection() const;
    void resetSelection();
    void updateCursor();
    // Brings the selection up to date with the mouse and repaints the veil.
    void refresh();
    void placeBar(const QRect& selection);
    void showSizePrompt(int width, int height);
    void paintMask();
    QSize screenSize() const { return QSize(m_screenWidth, m_screenHeight); }

    Ui::selectArea* ui;
    QLabel* m_mask = nullptr;
    QWidget* m_container = nullptr;
    QLabel* m_snapshot = nullptr;
    QPixmap m_desktop;
    SizePromptBox* m_sizeBox = nullptr;
    QTimer* m_keepOnTop = nullptr;
    MousePromptBox* m_hintBox = nullptr;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    QRect m_selection{QPoint(0, 0), QPoint(-1, -1)};
    bool m_pressed = false;
    int m_paintMode = 0;  // 0 committed, 1 drawing, 2 moving, 3 resizing, 4 just cleared
    QPoint m_press;
    QPoint m_current;
    QRect m_committed;  // all 0: no selection
    QRect m_working;
    bool m_closing = false;
};
