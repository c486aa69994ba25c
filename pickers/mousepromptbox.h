#pragma once

#include <QWidget>

namespace Ui {
class MousePromptBox;
}

class QLabel;

// The hint at the mouse while a picker is open: how to draw an area (mode 0) or pick a window (mode 1).
class MousePromptBox : public QWidget {
    Q_OBJECT
public:
    MousePromptBox(int mode, QWidget* parent = nullptr);
    ~MousePromptBox() override;

    // The area hint, which the area selector paints at the cursor itself.
    QLabel* getPromptWidget() const;
    // Puts the box at the point, on the other side of it near the right or bottom screen edge.
    void moveFollow(uint x, uint y);

private:
    Ui::MousePromptBox* ui;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
};
