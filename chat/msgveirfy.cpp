#include "msgveirfy.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "contactcard.h"
#include "dialogframe.h"
#include "dialoglooks.h"
#include "friendmodule.h"
#include "sysmsgmodule.h"
#include "sysmsgtext.h"
#include "usercallback.h"
#include "usermodule.h"
#include "veritfitem.h"

MsgVeirfy::MsgVeirfy(QWidget* parent) : BaseDialog(parent) {
    setObjectName("MsgVeirfy");
    setWindowTitle(QStringLiteral("消息盒子"));
    setWindowIcon(QIcon(":/LoginForm/Resources/LoginForm/online.png"));
    resize(452, 389);
    setMinimumSize(452, 259);
    setMaximumWidth(452);
    QWidget* body = DialogFrame::body(this,
                                      "QWidget#widget{background:#fdfdfd;font-size:12px;color:#000000;"
                                      "font-family:\"微软雅黑\";border-radius:6px;}");
    body->setMinimumSize(430, 237);
    body->setMaximumWidth(430);
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    const DialogFrame::TitleBar top = DialogFrame::titleBar(
        body, "label_MsgVerify", QStringLiteral("未读消息(0)"), true, QMargins(26, 0, 10, 0));
    top.bar->setFixedWidth(430);
    m_unread = top.title;
    QPushButton* closeButton = top.close;

    m_list = new QListWidget(body);
    m_list->setObjectName("listWidget");
    m_list->setMaximumWidth(430);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_list, 1);

    auto* bottom = new QWidget(body);
    bottom->setObjectName("widget_3");
    bottom->setFixedSize(430, 37);
    bottom->setAttribute(Qt::WA_StyledBackground);
    bottom->setStyleSheet(
        "QWidget#widget_3{background:#f4f4f4;border-top:1px solid #dcdcdc;"
        "border-bottom-left-radius:6px;border-bottom-right-radius:6px;}");
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(23, 0, 0, 0);
    auto* deleteAll = new QPushButton(QStringLiteral(" 全部删除"), bottom);
    deleteAll->setObjectName("pushButton_delete");
    deleteAll->setMinimumSize(82, 26);
    deleteAll->setIcon(QIcon(":/FindForm/Resources/FindForm/delete.png"));
    deleteAll->setStyleSheet(DialogLooks::lightButton());
    bottomRow->addWidget(deleteAll);
    bottomRow->addStretch();
    column->addWidget(bottom);

    connect(closeButton, &QPushButton::clicked, this, &MsgVeirfy::slot_close);
    connect(deleteAll, &QPushButton::clicked, this, &MsgVeirfy::slot_deleteAllMsg);
    connect(nim_zelquor::UserCallback::GetInstance(),
            &nim_zelquor::UserCallback::signal_GetSysMsgSenderUserCardCallBack, this,
            &MsgVeirfy::slot_IMGetSenderUserNameCardCallBack, Qt::BlockingQueuedConnection);
}

MsgVeirfy::~MsgVeirfy() { clearList(); }

void MsgVeirfy::showSysMsgList(int unreadCount, std::list<nim::SysMessage> messages) {
    clearList();
    m_unread->setText(QStringLiteral("未读消息(%1)").arg(unreadCount));
    for (const nim::SysMessage& msg : messages) addSysMsgItem(msg);
}

bool MsgVeirfy::addSysMsgItem(nim::SysMessage msg) {
    if (msg.type_ == SysMsgText::kTypeFriendDeleted) return false;
    auto* item = new QListWidgetItem(m_list);
    auto* row = new VeritfItem(nullptr);
    connect(row, &VeritfItem::signal_changeItemRemark, this, &MsgVeirfy::signal_changeItemRemark);
    row->setSysMessage(msg);
    row->showStatus(msg.status_);
    item->setSizeHint(QSize(m_list->width(), row->height()));
    m_list->setItemWidget(item, row);
    m_items.append(item);
    UserModule::GetSysMsgSenderCard(msg.sender_accid_);
    return true;
}

QList<VeritfItem*> MsgVeirfy::rows() const {
    QList<VeritfItem*> list;
    for (QListWidgetItem* item : m_items)
        if (auto* row = qobject_cast<VeritfItem*>(m_list->itemWidget(item))) list.append(row);
    return list;
}

void MsgVeirfy::clearList() {
    while (!m_items.isEmpty()) {
        QListWidgetItem* item = m_items.takeFirst();
        QWidget* row = m_list->itemWidget(item);
        if (row) {
            // A row may be running its profile window: it goes once that returns, not with the list.
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
    m_list->clear();
}

void MsgVeirfy::slot_deleteAllMsg() {
    SysMsgModule::DeleteAll();
    clearList();
}

void MsgVeirfy::slot_close() { close(); }

void MsgVeirfy::slot_IMGetSenderUserNameCardCallBack(const std::list<nim::UserNameCard>& cards) {
    for (const nim::UserNameCard& card : cards) {
        const UserInfo info = contactFromCard(card);
        for (VeritfItem* row : rows())
            if (row->sysMessage().sender_accid_ == card.GetAccId()) row->setUserInfo(info);
    }
}
