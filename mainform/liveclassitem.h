#pragma once

#include <QWidget>

#include "classiteminfo.h"

namespace Ui {
class LiveClassItem;
}

// One card of the live-now list: the class's picture and its name; a double click enters the class.
class LiveClassItem : public QWidget {
    Q_OBJECT
public:
    explicit LiveClassItem(const zq_mainform::ClassItemInfo& info, QWidget* parent = nullptr);
    ~LiveClassItem() override;

    const zq_mainform::ClassItemInfo& classInfo() const { return m_info; }

signals:
    void signal_liveClassShow(zq_mainform::ClassItemInfo classroomIdentify);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Ui::LiveClassItem* ui;
    zq_mainform::ClassItemInfo m_info;
};
