#pragma once

#include <QComboBox>
#include <QList>
#include <QMap>

class QListWidget;
class QListWidgetItem;
class LoginNameItem;

// The login window's editable account box: its drop-down shows one LoginNameItem per remembered account.
// The rows are made when the drop-down first shows them: each cost the login window two milliseconds
// before it showed, for a list the user may never open.
class LoginComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit LoginComboBox(QWidget* parent = nullptr);

    void addAccountItem(const QString& account);
    void selectItem(int n);
    void showPopup() override;

    QListWidget* listView() const { return accountListView; }
    // The row of the n-th account, made now if the drop-down has not shown it yet; null out of range.
    LoginNameItem* rowAt(int n);

public slots:
    void slot_removeNameItem();
    void slot_setComboBoxText(const QString& text);

signals:
    void signal_deleteItem();

private:
    // The account of each item, which shows no text of its own.
    static constexpr int kAccountRole = Qt::UserRole;

    QString accountAt(int n) const;
    void forgetRows(int first, int last);

    QListWidget* accountListView;
    // The rows made so far.
    QMap<QListWidgetItem*, LoginNameItem*> rowByItem;
};
