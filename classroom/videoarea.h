#pragma once

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

// The student's video area. While the player draws the stream into its X window (paint on screen) nobody
// paints it and it has no paint engine to offer; otherwise it paints its style sheet (the waiting picture).
class VideoArea : public QWidget {
public:
    using QWidget::QWidget;

    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (testAttribute(Qt::WA_PaintOnScreen)) return;
        QStyleOption option;
        option.initFrom(this);
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
};
