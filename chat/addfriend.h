#pragma once

#include <optional>

#include "basedialog.h"
#include "nim_friend_def.h"
#include "userinfo.h"

namespace Ui {
class AddFriend;
}

// The add-friend dialog: for a stranger it sends a friend request with a verification message, for a
// friend it saves a new remark instead.
class AddFriend : public BaseDialog {
    Q_OBJECT
public:
    explicit AddFriend(QWidget* parent = nullptr);
    ~AddFriend() override;

    void setTargetName(QString name);
    void setTargetAccid(QString accid);
    bool isFriendMode() const { return m_friendMode; }

signals:
    // A friend's new remark; only `accid` of the record is filled.
    void signal_changeItemRemark(UserInfo& info, QString remark);

public slots:
    void setIsStranger();
    // The friend cache's copy of the profile; none changes nothing.
    void setIsFriend(const std::optional<nim::FriendProfile>& profile);
    void slot_Friendsend();
    void slot_cancel();

private:
    Ui::AddFriend* ui;
    QString m_targetName;
    QString m_targetAccid;
    bool m_friendMode = false;
    QString m_friendAccid;
    QString m_friendAlias;
};
