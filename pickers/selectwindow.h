#pragma once

#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

#include "windowlist.h"

class QLabel;
class QTimer;
class MousePromptBox;
class SizePromptBox;

namespace Ui {
class SelectWindow;
}

// The window picker: follows the mouse over the desktop's top-level windows, dims the one under it and
// marks its corners; a click locks the choice, a double-click or the start button shares it. The widget
// itself is the start/cancel bar; the overlay is a full-screen window of its own.
class SelectWindow : public QWidget {
    Q_OBJECT
public:
    enum State { Following = 1, Locked = 2, Accepted = 3 };

    explicit SelectWindow(QWidget* parent = nullptr);
    ~SelectWindow() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    WId chosenWindow() const { return m_chosen; }
    QRect hoveredRect() const { return m_hovered; }
    int state() const { return m_state; }
    QWidget* container() const { return m_container; }
    QLabel* dimLabel() const { return m_dim; }
    SizePromptBox* sizeBox() const { return m_sizeBox; }
    MousePromptBox* hintBox() const { return m_hintBox; }

signals:
    void signal_cancal(bool);
    void signal_sendWindow(WId hwnd);

private slots:
    void slot_selectWindow();
    void slot_OK();
    void slot_closeSelectWindow();
    void slot_getMousePos();

private:
    QSize screenSize() const { return QSize(m_screenWidth, m_screenHeight); }
    bool acceptable() const;
    void paintBrackets();
    void findOwnWindows();

    Ui::SelectWindow* ui;
    QTimer* m_poll = nullptr;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    WId m_chosen = 0;
    QRect m_hovered;  // the chosen window within the screen
    int m_state = Following;
    std::unique_ptr<kvos::WindowList> m_windowList;
    std::vector<kvos::WindowEntry> m_windows;
    WId m_ownContainer = 0;  // the overlay's own windows, never chosen
    WId m_ownHint = 0;
    QWidget* m_container = nullptr;
    QLabel* m_dim = nullptr;
    SizePromptBox* m_sizeBox = nullptr;
    MousePromptBox* m_hintBox = nullptr;
};
