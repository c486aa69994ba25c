#pragma once

#include <QWidget>

namespace Ui {
class MyAbout;
}

// The about box: product, version line, publisher, the service's home page and a description. Frameless,
// dragged by its body; it frees itself when closed.
class MyAbout : public QWidget {
    Q_OBJECT
public:
    explicit MyAbout(QWidget* parent = nullptr);
    ~MyAbout() override;

public slots:
    void slot_setValue(int value);
    void slot_setRang(int min, int max);
    void slot_RegisteredAccount();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void dragTo(const QPoint& globalPos);

    Ui::MyAbout* ui;
    int dragX = 0;
    int dragY = 0;
};
