#pragma once

#include <QWidget>

// The level meter of the device tests: lit squares followed by unlit ones, 25 in all (more lit ones when
// a level runs over the volume it was scaled by).
class SoundsTestShow : public QWidget {
    Q_OBJECT
public:
    explicit SoundsTestShow(QWidget* parent = nullptr);

    // The caller repaints.
    void setValue(int value) { m_value = value; }
    int value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_value = 0;
};
