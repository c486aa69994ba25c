#pragma once

#include "contactrow.h"

// A row of the recent-session list: a friend or a stranger the user has talked with.
class SessionItem : public ContactRow {
    Q_OBJECT
public:
    SessionItem(const UserInfo& info, QWidget* parent = nullptr);

    // A stranger's name card arrived: the whole record is replaced, name and signature shown whole.
    void setUserInfo(const UserInfo& info);

protected:
    void addFriendEntry(QMenu* menu) override;
};
