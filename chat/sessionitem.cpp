#include "sessionitem.h"

#include <QLabel>
#include <QMenu>

#include "recpictoround.h"

SessionItem::SessionItem(const UserInfo& info, QWidget* parent) : ContactRow(info, true, parent) {}

void SessionItem::setUserInfo(const UserInfo& info) {
    m_info = info;
    m_icon->setHeadImage(m_info.icon, false);
    m_nick->setText(m_info.nick);
    m_signature->setText(m_info.signature);
}

void SessionItem::addMenuEntries(QMenu* menu) {
    if (m_info.relation == 1) {
        connect(menu->addAction(QStringLiteral("发送消息")), &QAction::triggered, this,
                &SessionItem::slot_sendMsg);
        connect(menu->addAction(QStringLiteral("删除好友")), &QAction::triggered, this,
                &SessionItem::slot_deleteFriend);
        connect(menu->addAction(QStringLiteral("从列表中删除")), &QAction::triggered, this,
                &SessionItem::slot_deleteFromList);
    } else if (m_info.relation == 2) {
        connect(menu->addAction(QStringLiteral("加为好友")), &QAction::triggered, this,
                &SessionItem::slot_addFriend);
        connect(menu->addAction(QStringLiteral("发送消息")), &QAction::triggered, this,
                &SessionItem::slot_sendMsg);
        connect(menu->addAction(QStringLiteral("从列表中删除")), &QAction::triggered, this,
                &SessionItem::slot_deleteFromList);
    }
}
