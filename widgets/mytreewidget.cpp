#include "mytreewidget.h"

#include <QScrollBar>

#include "mytreeitem.h"

myTreeWidget::myTreeWidget(QWidget* parent) : QListWidget(parent), m_lastValue(0), m_step(50) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    // A group can be taller than the list; scrolling by rows would leave its lower part unreachable.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    m_outerBar = new QScrollBar(Qt::Vertical, this);
    m_outerBar->setMinimumWidth(8);
    m_outerBar->hide();
    m_outerBar->setAttribute(Qt::WA_TranslucentBackground, false);
    m_outerBar->setGeometry(width() - 10, 0, 8, height());

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &myTreeWidget::slot_setValue);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &myTreeWidget::slot_setRang);
    connect(m_outerBar, &QScrollBar::valueChanged, this, &myTreeWidget::slot_setVerValue);
}

void myTreeWidget::addTreeItem(myTreeItem* item) {
    connect(item, &myTreeItem::signal_adjustItemHint, this, &myTreeWidget::slot_adjustItemHint,
            Qt::DirectConnection);
    QListWidgetItem* listItem = item->m_listItem;
    emit item->signal_adjustItemHint(listItem);
    if (!listItem) return;
    listItem->setSizeHint(item->size());
    setItemWidget(listItem, item);
    m_listItems.append(listItem);
    m_step = 3 * item->height();
    // The new group counts now, not only at its next change.
    updateOuterBar();
}

void myTreeWidget::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    // The bar sits on the right edge; a resized list needs it moved and the fit checked again.
    updateOuterBar();
}

void myTreeWidget::slot_adjustItemHint(QListWidgetItem* item) {
    if (!item) return;
    auto* group = qobject_cast<myTreeItem*>(sender());
    if (!group) group = qobject_cast<myTreeItem*>(itemWidget(item));
    if (group) item->setSizeHint(group->size());
    updateOuterBar();
}

void myTreeWidget::updateOuterBar() {
    int total = 0;
    for (QListWidgetItem* kept : m_listItems) total += kept->sizeHint().height();
    if (height() < total) {
        m_outerBar->setGeometry(width() - 10, 1, 8, height() - 2);
        m_outerBar->show();
    } else {
        m_outerBar->hide();
    }
}

void myTreeWidget::slot_setValue(int value) {
    // The list moved on its own (wheel, keys, scrollTo): that is the new base for the next bar move.
    m_lastValue = value;
    m_outerBar->setValue(value);
}

void myTreeWidget::slot_setRang(int min, int max) { m_outerBar->setRange(min, max); }

void myTreeWidget::slot_setVerValue(int value) {
    // One move of the outer bar scrolls the list by at most one step.
    const int d = m_lastValue - value;
    if (d > m_step)
        value = m_lastValue - m_step;
    else if (d < -m_step)
        value = m_lastValue + m_step;
    m_lastValue = value;
    verticalScrollBar()->setValue(value);
}
