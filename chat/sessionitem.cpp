/*
 * Adapts a contact row to the session list: its record can be replaced in place, and its menu gets
 * an entry that triggers slot_deleteFromList.
 */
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

void SessionItem::addFriendEntry(QMenu* menu) {
    connect(menu->addAction(QStringLiteral("从列表中删除")), &QAction::triggered, this,
            &SessionItem::slot_deleteFromList);
}
