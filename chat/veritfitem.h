#pragma once

#include <QWidget>

#include "nim_sysmsg_def.h"
#include "userinfo.h"

namespace Ui {
class VeritfItem;
}

// One row of the friend-request box: the sender, what happened and when, and for an open request the
// agree and refuse buttons.
class VeritfItem : public QWidget {
    Q_OBJECT
public:
    explicit VeritfItem(QWidget* parent = nullptr);
    ~VeritfItem() override;

    void setSysMessage(nim::SysMessage msg);
    void showStatus(int status);
    void setUserInfo(UserInfo info);
    const nim::SysMessage& sysMessage() const { return m_msg; }
    const UserInfo& userInfo() const { return m_info; }

signals:
    void signal_changeItemRemark(UserInfo& info, QString remark);

public slots:
    void slot_aggreeAdd();
    void slot_refuse();
    void slot_changeItemAlias(QString alias);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void decide(int verifyType, int status);

    nim::SysMessage m_msg;
    UserInfo m_info;
    Ui::VeritfItem* ui;
};
