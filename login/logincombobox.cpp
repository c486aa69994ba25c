#include "logincombobox.h"

#include <QListWidget>

#include "loginnameitem.h"
#include "namepasswordinformation.h"
#include "nofocusdelegate.h"

LoginComboBox::LoginComboBox(QWidget* parent) : QComboBox(parent), accountListView(new QListWidget(this)) {
    setModel(accountListView->model());
    setView(accountListView);
    setEditable(true);
    // Rows come from the store only, never from what is typed into the box.
    setInsertPolicy(QComboBox::NoInsert);
    // The rows are widgets; the items below them only get the selection fill.
    accountListView->setItemDelegate(new NoFocusDelegate(accountListView, false, true));

    // Rows removed by clear() (or any other removal) leave the bookkeeping too, so no stale row is chosen.
    connect(accountListView->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { forgetRows(first, last); });
    // The items carry no text: a row chosen with the keyboard puts its account into the box as a click does.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (accountListView->item(index)) slot_setComboBoxText(accountAt(index));
    });
}

void LoginComboBox::addAccountItem(const QString& account) {
    auto* item = new QListWidgetItem;
    item->setSizeHint(QSize(212, 30));
    item->setData(kAccountRole, account);
    accountListView->addItem(item);
}

QString LoginComboBox::accountAt(int n) const {
    QListWidgetItem* item = accountListView->item(n);
    return item ? item->data(kAccountRole).toString() : QString();
}

LoginNameItem* LoginComboBox::rowAt(int n) {
    QListWidgetItem* item = accountListView->item(n);
    if (!item) return nullptr;
    if (LoginNameItem* row = rowByItem.value(item, nullptr)) return row;
    auto* row = new LoginNameItem;
    connect(row, &LoginNameItem::signal_deleteItem, this, &LoginComboBox::slot_removeNameItem);
    connect(row, &LoginNameItem::signal_itemText, this, &LoginComboBox::slot_setComboBoxText);
    row->setAccount(item->data(kAccountRole).toString());
    accountListView->setItemWidget(item, row);
    rowByItem.insert(item, row);
    return row;
}

void LoginComboBox::showPopup() {
    for (int i = 0; i < accountListView->count(); ++i) rowAt(i);
    QComboBox::showPopup();
}

void LoginComboBox::selectItem(int n) {
    if (!accountListView->item(n)) return;
    slot_setComboBoxText(accountAt(n));
}

void LoginComboBox::slot_setComboBoxText(const QString& text) {
    setEditText(text);
    hidePopup();
}

void LoginComboBox::slot_removeNameItem() {
    hidePopup();
    auto* row = qobject_cast<LoginNameItem*>(sender());
    if (!row) return;
    NamePasswordInformation::instance()->deleteData(row->getAccount());

    QListWidgetItem* item = rowByItem.key(row, nullptr);
    if (item) {
        accountListView->removeItemWidget(item);
        rowByItem.remove(item);
        delete item;
    }
    // Later: the row is inside its own button's click.
    row->hide();
    row->deleteLater();

    rowByItem.clear();
    emit signal_deleteItem();
    update();
}

void LoginComboBox::forgetRows(int first, int last) {
    for (int i = first; i <= last; ++i) rowByItem.remove(accountListView->item(i));
}
