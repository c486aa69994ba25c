#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;

namespace Ui {
class watermark;
}

// The badge over the top-right corner of a shared area, so that it is part of the picture the students
// see. A click-through, top-most window of its own; the share frame places, shows and deletes it.
class watermark : public QWidget {
    Q_OBJECT
public:
    explicit watermark(QWidget* parent = nullptr);
    ~watermark() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Ui::watermark* ui;
    QGraphicsOpacityEffect* m_opacity;
};
