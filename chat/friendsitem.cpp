/*
 * Fills a ContactRow as a friend row, either from a full record or as a search result, and adds
 * the remark entry to its menu.
 */
#include "friendsitem.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>

#include "recpictoround.h"

FriendsItem::FriendsItem(const UserInfo& info, QWidget* parent) : ContactRow(info, false, parent) {}

void FriendsItem::setSearchRecord(const UserInfo& info, const QString& name) {
    // Stored first, because showSignature reads m_info. showRecord is avoided here: it would cut
    // the name and load the avatar again.
    m_info = info;
    showSignature();
    m_nick->setText(name);
}

// Changes only what is shown; the record that the row's signals carry stays the same.
void FriendsItem::setSearchItem(QString name, QString url) {
    resize(297, 35);
    if (!url.isEmpty()) m_icon->setHeadImage(url, false);
    m_nick->setText(name);
}

void FriendsItem::setUserInfo(const UserInfo& info) {
    m_info = info;
    showRecord();
}

void FriendsItem::slot_changeRemarkPopFrom() { emit signal_ChangeAliasReq(m_info); }

void FriendsItem::slot_receivedMsgRemind(bool r) { m_unread->setChecked(r); }

void FriendsItem::addFriendEntry(QMenu* menu) {
    connect(menu->addAction(QStringLiteral("修改备注")), &QAction::triggered, this,
            &FriendsItem::slot_changeRemarkPopFrom);
}
