/*
 * Shows a header button over a body that can be folded away, and keeps the list row that hosts it
 * informed of its height. Changes follow one order: alter the body, let the body and then the
 * group adjust their size, then emit signal_adjustItemHint. The receiving list reads the group's
 * size at that moment, so emitting earlier would pass on the old height. The list item is only
 * referred to here, not deleted.
 */
#include "mytreeitem.h"

#include <QListWidgetItem>
#include <QTransform>
#include <QVBoxLayout>

#include "ui_mytreeitem.h"

myTreeItem::myTreeItem(QListWidgetItem* item, QPixmap arrow, QString title, QWidget* parent)
    : QWidget(parent), ui(new Ui::myTreeItem), m_contentLayout(nullptr), m_arrow(arrow), m_listItem(item) {
    ui->setupUi(this);
    // A group starts folded.
    ui->widget_list->hide();
    // With the body hidden this is the header's height alone, which the list takes as the first
    // row height.
    adjustSize();

    ui->toolButton->setIcon(foldedArrow());
    ui->toolButton->setText(title);
    connect(ui->toolButton, &QToolButton::clicked, this, &myTreeItem::slot_widgetItemShow);

    m_contentLayout = new QVBoxLayout(ui->widget_list);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
}

myTreeItem::~myTreeItem() { delete ui; }

QPixmap myTreeItem::foldedArrow() const {
    // The given arrow points down (unfolded); turned by -90 degrees it points right.
    QTransform turn;
    turn.rotate(-90);
    return m_arrow.transformed(turn, Qt::FastTransformation);
}

// The layout makes the row a child of the body, so a row still inside is deleted along with the
// group.
void myTreeItem::addWidget(QWidget* row) {
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_contentLayout->addWidget(row);
    ui->widget_list->adjustSize();
    adjustSize();
    // A folded group keeps its height; the rows count once it unfolds.
    if (ui->widget_list->isVisibleTo(this)) emit signal_adjustItemHint(m_listItem);
}

void myTreeItem::addWidgets(const QList<QWidget*>& rows) {
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    for (QWidget* row : rows) m_contentLayout->addWidget(row);
    ui->widget_list->adjustSize();
    adjustSize();
    if (ui->widget_list->isVisibleTo(this)) emit signal_adjustItemHint(m_listItem);
}

// The row stays a child of the body and is not hidden; the caller decides what becomes of it.
void myTreeItem::removeWidget(QWidget* row) {
    m_contentLayout->removeWidget(row);
    ui->widget_list->adjustSize();
    adjustSize();
    emit signal_adjustItemHint(m_listItem);
}

// Neither measures nor signals, so the old height stays until a later call such as addWidgets on
// an unfolded group, or slot_adjustSize.
void myTreeItem::clearWidgets() {
    while (m_contentLayout->count() > 0) {
        QLayoutItem* first = m_contentLayout->itemAt(0);
        if (QWidget* row = first->widget()) {
            m_contentLayout->removeWidget(row);
        } else {
            delete m_contentLayout->takeAt(0);
        }
    }
}

void myTreeItem::expandItem() {
    // isVisibleTo asks whether the body is unfolded within the group, even while the group itself
    // is not on screen; isVisible would then answer false.
    if (!ui->widget_list->isVisibleTo(this)) {
        ui->widget_list->show();
        ui->toolButton->setIcon(m_arrow);
    }
    adjustSize();
    emit signal_adjustItemHint(m_listItem);
}

void myTreeItem::collapseItem() {
    if (ui->widget_list->isVisibleTo(this)) {
        ui->widget_list->hide();
        ui->toolButton->setIcon(foldedArrow());
    }
    adjustSize();
    emit signal_adjustItemHint(m_listItem);
}

void myTreeItem::slot_widgetItemShow() {
    if (ui->widget_list->isVisibleTo(this))
        collapseItem();
    else
        expandItem();
}

void myTreeItem::slot_adjustSize() {
    ui->widget_list->adjustSize();
    adjustSize();
    emit signal_adjustItemHint(m_listItem);
}
