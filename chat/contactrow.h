#pragma once

#include <QWidget>

#include "userinfo.h"

class QCheckBox;
class QLabel;
class QMenu;
class RecPicToRound;

namespace Ui {
class ContactRow;
}

// What a friend row and a session row share: one contact with avatar, name, signature and the unread
// marker, hover colour, double click to chat, and a context menu by relation. Every action leaves as a
// signal carrying the row's record; the receiver may delete the row meanwhile, so nothing of the row is
// touched after an emit or a modal loop.
class ContactRow : public QWidget {
    Q_OBJECT
public:
    ~ContactRow() override;

    const UserInfo& userInfo() const { return m_info; }
    bool unreadMarked() const;

signals:
    void signal_chatForm(UserInfo friendinfo);
    void signal_deleteFriendItem(UserInfo friendinfo);
    void signal_deleteFromList(UserInfo friendinfo);

public slots:
    void slot_sendMsg();
    void slot_deleteFriend();
    void slot_deleteFromList();
    // The remark changed: an empty one shows the nick whole.
    void slot_changeRemrk(UserInfo& friendinfo, QString remark);
    // A stranger's "加为好友": a modal add-friend dialog that sends the request itself.
    void slot_addFriend();

protected:
    ContactRow(const UserInfo& info, bool sessionRow, QWidget* parent);
    // The entry that differs between the rows: a friend row's "修改备注", a session row's "从列表中删除".
    virtual void addFriendEntry(QMenu* menu) = 0;
    // Name, signature and avatar of the stored record, long texts cut with the whole one as tool tip.
    void showRecord();
    // The signature label for the stored record, cut as in showRecord.
    void showSignature();

    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    Ui::ContactRow* ui;
    UserInfo m_info;
    // The form's widgets the rows fill.
    RecPicToRound* m_icon;
    QLabel* m_nick;
    QLabel* m_signature;
    QCheckBox* m_unread;
};

// The shared look of the rows' menus.
QMenu* makeRowMenu();
