#pragma once

#include <QWidget>

namespace Ui {
class mySoundsContrl;
}

// A classroom volume control: a 50 px mute check box that widens to 220 px and shows its volume slider
// while the mouse is over it. Mode 0 microphone, 1 speaker.
class mySoundsContrl : public QWidget {
    Q_OBJECT
public:
    mySoundsContrl(int mode, QWidget* parent);
    ~mySoundsContrl() override;

    int mode() const { return m_mode; }
    int value() const;
    void setValue(int value);
    void setChecked(bool checked);
    bool isChecked() const;
    void setSliderEnabled(bool enabled);
    bool isSliderEnabled() const;

signals:
    void signal_checked(bool checked);
    void signal_VolValueChanged(int value);
    void signal_position();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Ui::mySoundsContrl* ui;
    int m_mode;
};
