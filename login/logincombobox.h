#pragma once

#include <QComboBox>
#include <QList>
#include <QMap>

class QListWidget;
class QListWidgetItem;
class LoginNameItem;

// The login window's editable account box: its drop-down shows one LoginNameItem per remembered account.
class LoginComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit LoginComboBox(QWidget* parent = nullptr);

    void addAccountItem(const QString& account);
    void selectItem(int n);

    QListWidget* listView() const { return accountListView; }
    LoginNameItem* rowAt(int n) const;

public slots:
    void slot_removeNameItem();
    void slot_setComboBoxText(const QString& text);

signals:
    void signal_deleteItem();

private:
    void forgetRows(int first, int last);

    QListWidget* accountListView;
    QList<LoginNameItem*> accountRows;
    QMap<QListWidgetItem*, LoginNameItem*> rowByItem;
};
