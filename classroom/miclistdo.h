#pragma once

#include "basewidget.h"

class QPushButton;

// The teacher's popup on a queue row: put the student on the microphone or take them off.
class MicListDo : public BaseWidget {
    Q_OBJECT
public:
    explicit MicListDo(QWidget* parent = nullptr);

    QPushButton* topButton() const { return m_top; }
    QPushButton* bottomButton() const { return m_bottom; }

signals:
    void signal_bottom();
    void signal_top();

private:
    QPushButton* m_top;
    QPushButton* m_bottom;
};
