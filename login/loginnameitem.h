#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class LoginNameItem;
}

// One remembered account in the account picker's drop-down: lights up under the mouse and offers a delete
// button; a click chooses it.
class LoginNameItem : public QWidget {
    Q_OBJECT
public:
    explicit LoginNameItem(QWidget* parent = nullptr);
    ~LoginNameItem() override;

    void setAccount(const QString& text);
    QString getAccount() const { return account; }

signals:
    void signal_deleteItem();
    void signal_itemText(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Ui::LoginNameItem* ui;
    bool pressed = false;
    QString account;
};
