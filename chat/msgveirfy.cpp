/*
 * Lists system messages, one row widget per message, and completes the rows as their senders' name
 * cards arrive. addSysMsgItem creates the row, files its list item in m_items and requests the
 * sender's card; the answer comes back through UserCallback's signal and is matched to rows by
 * account id. m_items is the shared record that rows() and clearList go through.
 */
#include "msgveirfy.h"

#include <QListWidget>
#include <QPushButton>

#include "contactcard.h"
#include "dialogframe.h"
#include "friendmodule.h"
#include "sysmsgmodule.h"
#include "sysmsgtext.h"
#include "usercallback.h"
#include "usermodule.h"
#include "veritfitem.h"
#include "ui_msgveirfy.h"

MsgVeirfy::MsgVeirfy(QWidget* parent) : BaseDialog(parent), ui(new Ui::MsgVeirfy) {
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    for (QWidget* styled : {ui->widget, ui->widget_3}) styled->setAttribute(Qt::WA_StyledBackground);
    DialogFrame::applyLooks(ui->widget_top, ui->pushButton_close, nullptr, ui->pushButton_delete);

    connect(ui->pushButton_close, &QPushButton::clicked, this, &MsgVeirfy::slot_close);
    connect(ui->pushButton_delete, &QPushButton::clicked, this, &MsgVeirfy::slot_deleteAllMsg);
    // Blocking delivery makes the emitting thread wait for the slot, so the signal must come from
    // a thread other than this window's, or both would hang.
    connect(nim_zelquor::UserCallback::GetInstance(),
            &nim_zelquor::UserCallback::signal_GetSysMsgSenderUserCardCallBack, this,
            &MsgVeirfy::slot_IMGetSenderUserNameCardCallBack, Qt::BlockingQueuedConnection);
}

MsgVeirfy::~MsgVeirfy() {
    // Has to run before ui is deleted, since it reaches the rows through ui->listWidget.
    clearList();
    delete ui;
}

void MsgVeirfy::showSysMsgList(int unreadCount, std::list<nim::SysMessage> messages) {
    clearList();
    // The number is the caller's count and is not derived from the rows, which leave out
    // friend-deleted notices.
    ui->label_MsgVerify->setText(QStringLiteral("未读消息(%1)").arg(unreadCount));
    for (const nim::SysMessage& msg : messages) addSysMsgItem(msg);
}

// Returns false, adding no row, for a friend-deleted notice. A remark change in a row is passed on
// as this window's own signal.
bool MsgVeirfy::addSysMsgItem(nim::SysMessage msg) {
    if (msg.type_ == SysMsgText::kTypeFriendDeleted) return false;
    auto* item = new QListWidgetItem(ui->listWidget);
    auto* row = new VeritfItem(nullptr);
    connect(row, &VeritfItem::signal_changeItemRemark, this, &MsgVeirfy::signal_changeItemRemark);
    row->setSysMessage(msg);
    row->showStatus(msg.status_);
    // The list does not take an item's height from its widget, so the row's height is handed over
    // as the size hint.
    item->setSizeHint(QSize(ui->listWidget->width(), row->height()));
    ui->listWidget->setItemWidget(item, row);
    m_items.append(item);
    // Requested once the row is listed, because the answer searches the listed rows for the
    // sender.
    UserModule::GetSysMsgSenderCard(msg.sender_accid_);
    return true;
}

QList<VeritfItem*> MsgVeirfy::rows() const {
    QList<VeritfItem*> list;
    for (QListWidgetItem* item : m_items)
        if (auto* row = qobject_cast<VeritfItem*>(ui->listWidget->itemWidget(item))) list.append(row);
    return list;
}

void MsgVeirfy::clearList() {
    while (!m_items.isEmpty()) {
        QListWidgetItem* item = m_items.takeFirst();
        QWidget* row = ui->listWidget->itemWidget(item);
        if (row) {
            // A row may be running its profile window: it goes once that returns, not with the list.
            row->setParent(nullptr);
            row->deleteLater();
        }
        // Deleting the item also takes it out of the list widget; takeFirst has already removed it
        // from m_items, so no dangling pointer stays there.
        delete item;
    }
    ui->listWidget->clear();
}

void MsgVeirfy::slot_deleteAllMsg() {
    SysMsgModule::DeleteAll();
    clearList();
}

void MsgVeirfy::slot_close() { close(); }

void MsgVeirfy::slot_IMGetSenderUserNameCardCallBack(const std::list<nim::UserNameCard>& cards) {
    for (const nim::UserNameCard& card : cards) {
        const UserInfo info = contactFromCard(card);
        // There is no break after a match: one sender may have several messages listed, and all
        // their rows get the card.
        for (VeritfItem* row : rows())
            if (row->sysMessage().sender_accid_ == card.GetAccId()) row->setUserInfo(info);
    }
}
