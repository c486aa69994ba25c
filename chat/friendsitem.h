#pragma once

#include "contactrow.h"

// A row of the friend list, also used for a friend found by the main window's search box.
class FriendsItem : public ContactRow {
    Q_OBJECT
public:
    FriendsItem(const UserInfo& info, QWidget* parent = nullptr);

    // A search-result row: smaller, the name as given (no cut), the avatar when a URL is given.
    void setSearchItem(QString name, QString url);
    // A search-result row for another friend: its record, signature and the given name; labels whose
    // text stays the same are left alone (a keystroke refills hundreds of rows).
    void setSearchRecord(const UserInfo& info, const QString& name);
    // A newer name card of the same friend: the record and what the row shows follow it.
    void setUserInfo(const UserInfo& info);

signals:
    void signal_ChangeAliasReq(UserInfo friendinfo);

public slots:
    void slot_changeRemarkPopFrom();
    void slot_receivedMsgRemind(bool r = true);

protected:
    void addFriendEntry(QMenu* menu) override;
};
