#pragma once

#include <QList>

#include "basedialog.h"
#include "classiteminfo.h"

class FlowLayout;

namespace Ui {
class LiveClass;
}

// The live-now window: one large card per class whose lesson the heartbeat reports live, in a wrapping
// grid. The main window feeds it from each heartbeat answer; a double click on a card enters that class.
// Closing it only hides it, with its cards.
class LiveClass : public BaseDialog {
    Q_OBJECT
public:
    explicit LiveClass(QWidget* parent = nullptr);
    ~LiveClass() override;

    // At most one card per class id; adding a shown class or removing one not shown changes nothing.
    void addClass(const zq_mainform::ClassItemInfo& info);
    void removeClass(const zq_mainform::ClassItemInfo& info);
    const QList<zq_mainform::ClassItemInfo>& classes() const { return liveList; }

signals:
    void signal_sendliveClassShow(zq_mainform::ClassItemInfo classroomidentify);

public slots:
    void slot_sendliveClassShow(zq_mainform::ClassItemInfo info);
    // The separate scroll bar mirrors the card area's own, both ways.
    void slot_setValue(int value);
    void slot_setRang(int min, int max);
    void slot_setVerValue(int value);

private:
    Ui::LiveClass* ui;
    QList<zq_mainform::ClassItemInfo> liveList;
    FlowLayout* flowLayout;
};
