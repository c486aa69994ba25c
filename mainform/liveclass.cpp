/*
 * Keeps a list of live classes and a matching set of cards in a flow layout, with ClassID as the
 * key that ties the two together. addClass and removeClass change both within one call, so they
 * stay in step. A double click travels from the card's signal through a relay slot to the window's
 * own signal. The visible scroll bar is a separate widget, tied to the scroll area's own bar by
 * three slots.
 */
#include "liveclass.h"

#include <QScrollBar>

#include "flowlayout.h"
#include "liveclassitem.h"
#include "ui_liveclass.h"

LiveClass::LiveClass(QWidget* parent) : BaseDialog(parent), ui(new Ui::LiveClass) {
    ui->setupUi(this);
    connect(ui->pushButton_min, &QPushButton::clicked, this, &LiveClass::showMinimized);
    connect(ui->pushButton_close, &QPushButton::clicked, this, &LiveClass::hide);
    connect(ui->scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &LiveClass::slot_setValue);
    connect(ui->scrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LiveClass::slot_setRang);
    connect(ui->verticalScrollBar, &QScrollBar::valueChanged, this, &LiveClass::slot_setVerValue);

    ui->pushButton_min->setStyleSheet(
        "QPushButton{border:none;background:transparent;"
        "border-image:url(:/ClassRoom/Resources/ClassRoom/minimize_default.png);}"
        "QPushButton:pressed{border-image:url(:/ClassRoom/Resources/ClassRoom/minimize_pressed.png);}");
    ui->pushButton_close->setStyleSheet(
        "QPushButton{border:none;background:transparent;"
        "border-image:url(:/ClassRoom/Resources/ClassRoom/closed_default.png);}"
        "QPushButton:pressed{border-image:url(:/ClassRoom/Resources/ClassRoom/closed_pressed.png);}");

    setMouseTracking(false);
    flowLayout = new FlowLayout(-1, -1, -1);
    flowLayout->setSpacing(0);
    flowLayout->setMargin(0);
    ui->scrollAreaWidgetContents->setLayout(flowLayout);
    setAttribute(Qt::WA_TranslucentBackground);
}

// takeAt(0) returns null once the layout is empty, which ends the loop. Deleting a layout item
// leaves its widget alive, so the card is fetched first and deleted separately.
LiveClass::~LiveClass() {
    while (QLayoutItem* item = flowLayout->takeAt(0)) {
        QWidget* card = item->widget();
        delete item;
        if (card) {
            card->setParent(nullptr);
            delete card;
        }
    }
    liveList.clear();
    delete flowLayout;
    delete ui;
}

// A class already listed keeps the info and the card of its first addition, even if its other
// fields have changed since.
void LiveClass::addClass(const zq_mainform::ClassItemInfo& info) {
    for (const zq_mainform::ClassItemInfo& shown : liveList)
        if (shown.ClassID == info.ClassID) return;
    liveList.append(info);
    auto* card = new LiveClassItem(info, ui->scrollAreaWidgetContents);
    connect(card, &LiveClassItem::signal_liveClassShow, this, &LiveClass::slot_sendliveClassShow);
    card->setFixedSize(225, 160);
    flowLayout->addWidget(card);
    flowLayout->setSpacing(0);
    flowLayout->setMargin(0);
}

// The list entry goes before the card, so info must not refer to an element of classes(): its
// ClassID is read again after removeAt.
void LiveClass::removeClass(const zq_mainform::ClassItemInfo& info) {
    for (int i = 0; i < liveList.size(); ++i) {
        if (liveList[i].ClassID == info.ClassID) {
            liveList.removeAt(i);
            break;
        }
    }
    for (int i = 0; i < flowLayout->count(); ++i) {
        auto* card = qobject_cast<LiveClassItem*>(flowLayout->itemAt(i)->widget());
        if (!card || card->classInfo().ClassID != info.ClassID) continue;
        delete flowLayout->takeAt(i);
        delete card;
        break;
    }
    flowLayout->setSpacing(0);
    flowLayout->setMargin(0);
}

void LiveClass::slot_sendliveClassShow(zq_mainform::ClassItemInfo info) {
    emit signal_sendliveClassShow(info);
}

// setValue emits only on a change, which ends the two-way echo: a drag to 120 sets the inner bar
// to 120, which sets this one to 120 again and stops there.
void LiveClass::slot_setValue(int value) { ui->verticalScrollBar->setValue(value); }

void LiveClass::slot_setRang(int min, int max) { ui->verticalScrollBar->setRange(min, max); }

void LiveClass::slot_setVerValue(int value) { ui->scrollArea->verticalScrollBar()->setValue(value); }
