#pragma once

#include <QList>
#include <list>

#include "basedialog.h"
#include "nim_sysmsg_def.h"
#include "nim_user_def.h"
#include "userinfo.h"

class QListWidgetItem;
class VeritfItem;

namespace Ui {
class MsgVeirfy;
}

// The friend-request box ("消息盒子"): one row per system message, in arrival order.
class MsgVeirfy : public BaseDialog {
    Q_OBJECT
public:
    explicit MsgVeirfy(QWidget* parent = nullptr);
    ~MsgVeirfy() override;

    void showSysMsgList(int unreadCount, std::list<nim::SysMessage> messages);
    // False for a message the box does not list (type 6: the sender removed the user from its friends).
    bool addSysMsgItem(nim::SysMessage msg);
    void clearList();
    QList<VeritfItem*> rows() const;

signals:
    void signal_changeItemRemark(UserInfo& info, QString remark);

public slots:
    void slot_deleteAllMsg();
    void slot_close();
    void slot_IMGetSenderUserNameCardCallBack(const std::list<nim::UserNameCard>& cards);

private:
    Ui::MsgVeirfy* ui;
    QList<QListWidgetItem*> m_items;
};
