// The classroom's member list: the member answers and notifications, avatars, arrival and departure lines,
// and the popup on a member with mute, kick, add friend and private chat.
#include <QApplication>
#include <QCursor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "basetipwidget.h"
#include "chatroomcallback.h"
#include "chatroommodule.h"
#include "classhallform.h"
#include "classmembericonload.h"
#include "log.h"
#include "memberdelegate.h"
#include "memberlistitemmodel.h"
#include "membersortproxymodel.h"
#include "personneloperatform.h"
#include "systeminformation.h"
#include "ui_classhallform.h"
#include "userself.h"

namespace {
const char kDefaultAvatar[] = ":/OverallControl/Resources/OverallControl/touxiang.png";
}

// The view works on the sorted proxy, while the rest of the window's code looks rows up in
// m_memberModel. An index that comes from the view is therefore a proxy index and has to go
// through mapToSource, as slot_memberListRightMouseClick does; an index built from rowOfAccount is
// already a source index.
void ClassHallForm::createMemberList() {
    m_memberModel = new MemberListItemModel(this);
    m_memberProxy = new MemberSortProxyModel(this);
    m_memberProxy->setSourceModel(m_memberModel);
    ui->listView_member->setModel(m_memberProxy);
    ui->listView_member->setItemDelegate(new MemberDelegate(ui->listView_member));
    ui->listView_member->setMouseTracking(true);
    connect(ui->listView_member, &QListView::pressed, this, &ClassHallForm::slot_memberListDo);
    m_inputLock.role = m_classInfo.role;
}

void ClassHallForm::connectMembers() {
    // With a blocking queued connection the emitting thread stands still until the slot has
    // returned. The signals must therefore come from a thread other than the window's, or Qt
    // deadlocks, and the slots must not wait for the user.
    const auto blocking = Qt::BlockingQueuedConnection;
    auto* room = nim_zelquor::ChatRoomCallback::GetInstance();
    connect(room, &nim_zelquor::ChatRoomCallback::signal_ChatRoomMembersCallBack, this,
            &ClassHallForm::slot_GetChatRoomMemberCallBack, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_ChatRoomNotifyCallBack, this,
            &ClassHallForm::slot_ChatRoomNotifyCallBack, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_ChatRoomMembEnterCallBack, this,
            &ClassHallForm::slot_ChatRoomMembEnterCallBack, blocking);
}

// The number comes from the source model, so this has to run again after rows were added or
// removed; the callers below do it right after the change.
void ClassHallForm::updateMemberCount() {
    ui->label_num->setText(QString("(%1)").arg(m_memberModel->rowCount()));
}

// The class's teacher id is enough by itself, even while that account is not listed. Anybody else
// needs a row of manager type with staffConfirmed set, so a manager type that a member merely
// claimed on entry gives false. An unset teacherId matches nobody.
bool ClassHallForm::confirmedStaff(const QString& account) const {
    if (account.isEmpty()) return false;
    if (!m_classInfo.teacherId.isEmpty() && account == m_classInfo.teacherId) return true;
    const MemberItemInfo* member = m_memberModel->member(account);
    return member && member->staffConfirmed && member->type == nim_chatroom::kNIMChatRoomMemberTypeManager;
}

void ClassHallForm::slot_GetChatRoomMemberCallBack(int64_t room_id,
                                                   const std::list<nim_chatroom::ChatRoomMemberInfo>& infos) {
    // The answer may arrive after the window was left, or belong to another room; its rows must
    // not get into this list.
    if (m_left || room_id != roomId()) return;
    LogWrite(LOG_DEBUG, "Get online user list");
    const QPixmap avatar(kDefaultAvatar);
    const QFont font = MemberRules::rowFont();
    QList<MemberItemInfo> rows;
    std::list<nim::UserNameCard> cards;
    QStringList staff;
    for (const nim_chatroom::ChatRoomMemberInfo& info : infos) {
        // Entries with another state_ get no row. The MemberEntered case below fills in the same 1
        // for somebody who has just come in.
        if (info.state_ != 1) continue;
        // The third argument is true because the service itself answers here; the entry
        // notification passes false, since its type is only claimed.
        MemberItemInfo row = MemberRules::memberRow(info, m_classInfo.teacherId, true, avatar, font);
        if (row.account.isEmpty()) continue;
        if (row.type == nim_chatroom::kNIMChatRoomMemberTypeManager) staff << row.account;
        rows << row;
        nim::UserNameCard card(info.account_id_);
        card.SetIconUrl(info.avatar_);
        cards.push_back(card);
    }
    m_memberModel->addMembers(rows);
    // A member first listed from its own entry extension is confirmed by the service's answer.
    for (const QString& account : staff) m_memberModel->confirmStaff(account);
    updateMemberCount();
    // An answer without usable entries ends here, so neither the avatar loader nor the room-wide
    // mute is touched. Otherwise the mute is applied last, when the new rows are in the model.
    if (cards.empty()) return;
    slot_GetChatRoomUserCardCallBack(cards);
    applyRoomMute(m_classInfo.muteAll);
}

// Hands the avatar addresses to a loader thread that is created on first use and kept for later
// calls. Its signals are queued, so the pixmaps reach the model in the window's thread. Cards
// without an address are skipped.
void ClassHallForm::slot_GetChatRoomUserCardCallBack(const std::list<nim::UserNameCard>& list) {
    if (!m_iconLoader) {
        m_iconLoader = new ClassMemberIconLoad(this);
        connect(m_iconLoader, &ClassMemberIconLoad::signal_finished, this, &ClassHallForm::slot_finishedIcon,
                Qt::QueuedConnection);
        connect(m_iconLoader, &QThread::finished, this, &ClassHallForm::slot_DownLoadIconFinished,
                Qt::QueuedConnection);
    }
    bool any = false;
    for (const nim::UserNameCard& card : list) {
        if (card.GetIconUrl().empty()) continue;
        m_iconLoader->addTask(QString::fromStdString(card.GetAccId()),
                              QString::fromStdString(card.GetIconUrl()));
        any = true;
    }
    // The tasks are added first and the thread is started once for the whole batch; a batch
    // without addresses starts nothing.
    if (any) m_iconLoader->startIfIdle();
}

// The row is looked up when the picture arrives, not when it was ordered: rows may have moved
// meanwhile, and for a member who has left the picture is dropped.
void ClassHallForm::slot_finishedIcon(QString accid, QPixmap pixmap) {
    const auto row = m_memberModel->rowOfAccount(accid);
    if (!row) return;
    m_memberModel->setData(m_memberModel->index(*row), pixmap, MemberListItemModel::AvatarRole);
}

void ClassHallForm::slot_DownLoadIconFinished() { LogWrite(LOG_DEBUG, "Head Icon is DownLoad Finished!!"); }

// ---- notifications ----------------------------------------------------------------------------------------

void ClassHallForm::slot_ChatRoomNotifyCallBack(int64_t room_id,
                                                const nim_chatroom::ChatRoomNotification& n) {
    if (m_left || room_id != roomId()) return;
    const QString own = UserSelf::Instance()->userIdText;
    // Applies a mute change to each named account. For the own account the input is locked or
    // freed only if the state changes: with ownMuted false, a mute sets it to true and calls
    // applyInputLock(false), and a repeated mute leaves the input alone. The row's mark is set
    // separately, so the own lock works even when the account has no row.
    const auto markTargets = [&](bool muted) {
        for (const std::string& target : n.target_ids_) {
            const QString account = QString::fromStdString(target);
            if (account == own && m_inputLock.ownMuted != muted) {
                m_inputLock.ownMuted = muted;
                applyInputLock(!muted);
            }
            if (const auto row = m_memberModel->rowOfAccount(account))
                m_memberModel->setData(m_memberModel->index(*row), muted, MemberListItemModel::MutedRole);
        }
    };
    bool kickedSelf = false;
    switch (MemberRules::effectOf(n.id_)) {
        case MemberRules::Effect::MemberEntered: {
            // The own entry adds no row here, and without an operator there is no account to add.
            if (n.operator_id_.empty() || QString::fromStdString(n.operator_id_) == own) break;
            nim_chatroom::ChatRoomMemberInfo member;
            member.room_id_ = room_id;
            member.account_id_ = n.operator_id_;
            member.nick_ = n.operator_nick_;
            member.state_ = 1;
            member.is_muted_ = n.muted_;
            if (!n.ext_.empty()) {
                // Text that is not a JSON object gives an empty object: the avatar becomes an
                // empty string and the type 0, and the member is still listed.
                const QJsonObject ext = QJsonDocument::fromJson(QByteArray::fromStdString(n.ext_)).object();
                member.avatar_ = ext.value("headicon").toString().toStdString();
                member.type_ = ext.value("type").toInt();
            }
            // The type is the member's own claim: it draws the mark only.
            const QString account = QString::fromStdString(member.account_id_);
            // Has to be asked before addMember puts the account into the list. For a member
            // already known, the avatar load and the room-wide mute below are skipped.
            const bool known = m_memberModel->rowOfAccount(account).has_value();
            const MemberItemInfo row =
                MemberRules::memberRow(member, m_classInfo.teacherId, false, QPixmap(kDefaultAvatar));
            m_memberModel->addMember(row);
            updateMemberCount();
            if (!known) {
                nim::UserNameCard card(member.account_id_);
                card.SetIconUrl(member.avatar_);
                slot_GetChatRoomUserCardCallBack({card});
                applyRoomMute(m_classInfo.muteAll);
            }
            break;
        }
        case MemberRules::Effect::MemberLeft:
            // Only the list changes here. The hand-raising queue and the microphone are dealt with
            // by the departure message, through memberDeparted.
            m_memberModel->removeMember(QString::fromStdString(n.operator_id_));
            updateMemberCount();
            break;
        case MemberRules::Effect::Muted:
            markTargets(true);
            break;
        case MemberRules::Effect::Unmuted:
            markTargets(false);
            break;
        case MemberRules::Effect::Kicked:
            for (const std::string& target : n.target_ids_) {
                const QString account = QString::fromStdString(target);
                m_memberModel->removeMember(account);
                // Only noted here, because the count and the grey lines still have to be done
                // before the window goes.
                if (account == own) kickedSelf = true;
            }
            updateMemberCount();
            break;
        case MemberRules::Effect::None:
            break;
    }
    for (const QString& text : MemberRules::greyTexts(n)) appendChatHtml(MemberRules::greyLine(text));
    // Last: the window closes at its end.
    if (kickedSelf) showKickedAndClose();
}

void ClassHallForm::showKickedAndClose() {
    // A second kick notification finds m_kicked set and opens no second tip.
    if (m_kicked || m_left) return;
    m_kicked = true;
    m_inChatRoom = false;
    hide();
    stopRequestTimers();
    // The tip waits for the user; the IM thread that brought the kick waits for this slot. So the tip
    // and the close follow once the slot has returned.
    QTimer::singleShot(0, this, [this] {
        // The window may have been left between the slot's return and this call.
        if (m_left) return;
        BaseTipWidget* tip = newTip(QString::fromUtf8("您已被管理员踢出教室！"), false);
        tip->ui->pushButton_ok->hide();
        tip->ui->pushButton_cancel->show();
        tip->setCancelButtonText(QString::fromUtf8("确定"));
        if (!runTip(tip)) return;
        close();
    });
}

// ---- arrival and departure --------------------------------------------------------------------------------

void ClassHallForm::slot_ChatRoomMembEnterCallBack(int64_t, bool status, const std::string& accid,
                                                   const std::string& nick, const std::string& sender_id) {
    if (m_left) return;
    // The message names its subject and its sender, and the pair is checked before anything else,
    // because a departure also takes the student off the microphone and out of the queue.
    if (!MemberRules::arrivalSenderEntitled(sender_id, accid)) {
        LogWrite(LOG_WARMING, "arrival message for %s from %s ignored", accid.c_str(), sender_id.c_str());
        return;
    }
    if (SystemInformation::Instance()->NotifySwitch && (m_classInfo.role == 1 || m_classInfo.role == 2))
        appendChatHtml(MemberRules::arrivalLine(QString::fromStdString(nick), status));
    // Only departures go on. The notify switch and the role decide whether the line is shown, not
    // whether the departure is handled.
    if (status) return;
    memberDeparted(MemberRules::leadingId(QString::fromStdString(accid)));
}

void ClassHallForm::memberDeparted(qint64 userId) {
    LogWrite(LOG_DEBUG, "member %lld left the class", static_cast<long long>(userId));
    stopOnMicForDeparted(userId);
}

// ---- the popup on a member --------------------------------------------------------------------------------

void ClassHallForm::slot_memberListDo(const QModelIndex& index) {
    // The pressed signal comes while the button is still down, so the current button state tells
    // which one it was. The comparison wants the right button alone; left and right together open
    // nothing.
    if (QApplication::mouseButtons() == Qt::RightButton) slot_memberListRightMouseClick(index);
}

void ClassHallForm::slot_memberListRightMouseClick(const QModelIndex& index) {
    const QPoint at = QCursor::pos();
    const QModelIndex source = m_memberProxy->mapToSource(index);
    if (!source.isValid()) return;
    const QString member = source.data(MemberListItemModel::AccountRole).toString();
    const MemberItemInfo* info = m_memberModel->member(member);
    if (!info) return;
    // The popup's slot and the kick confirmation both take their target from here.
    m_popupAccount = member;

    const QString own = UserSelf::Instance()->userIdText;
    const int role = m_classInfo.role;
    // A claimed staff type spares nobody from the actions; only a confirmed one does.
    const int type =
        (info->type == nim_chatroom::kNIMChatRoomMemberTypeManager && !info->staffConfirmed) ? 0 : info->type;
    const bool staff = role == 1 || role == 2;
    // With role 0, another member gets the reduced popup. With role 1 or 2, another member of type
    // 0 gets the full one and one of type 2 the reduced one; an unconfirmed manager counts as type
    // 0 and so gets the full one. The own row gives no popup, and neither do other types when
    // staff press on them.
    const bool reduced = member != own && (role == 0 || (staff && type == 2));
    const bool full = staff && member != own && type == 0;
    if (!reduced && !full) return;

    // Its own click may still be on the stack.
    if (m_memberPopup) m_memberPopup->deleteLater();
    auto* popup = new PersonnelOperatForm(nullptr);
    if (reduced) {
        popup->reduceToAddFriend();
    } else {
        popup->setMuteButtonText(info->muted ? QString::fromUtf8("      解除禁言")
                                             : QString::fromUtf8("禁言"));
    }
    connect(popup, &PersonnelOperatForm::signal_buttonClicked, this,
            &ClassHallForm::slot_PersonnelOperatForm);
    popup->move(at - QPoint(8, 8));
    popup->show();
    m_memberPopup = popup;
}

// The id is the popup's button: 0 mutes or unmutes, 1 kicks after a question, 2 adds a friend, 3
// opens a private chat. Other values do nothing.
void ClassHallForm::slot_PersonnelOperatForm(int id) {
    if (m_left) return;
    // The row is found again: the list may have changed under the open popup.
    const MemberItemInfo* info = m_memberModel->member(m_popupAccount);
    if (!info) {
        if (m_memberPopup) m_memberPopup->close();
        return;
    }
    switch (id) {
        // The request carries the opposite of the row's mark at the time of the click: a muted
        // member gives false, an unmuted one true.
        case 0:
            // Marked when the service's 305/306 comes back, to this window too.
            ChatRoomModule::SetMemberMuted(roomId(), m_popupAccount.toStdString(), !info->muted);
            if (m_memberPopup) m_memberPopup->close();
            break;
        case 1: {
            if (m_memberPopup) m_memberPopup->close();
            auto* tip = new BaseTipWidget(nullptr);
            tip->setCancelButtonText(QString::fromUtf8("再忍忍"));
            tip->setMessageText(QString::fromUtf8("确定要把%1的踢出教室吗？").arg(info->displayText));
            // The kick goes out only from the tip's OK, and the slot then reads the account from
            // m_popupAccount.
            connect(tip, &BaseTipWidget::signal_okClicked, this, &ClassHallForm::slot_KickMemberInClass);
            runTip(tip);
            break;
        }
        case 2: {
            UserInfo user;
            user.accid = m_popupAccount;
            user.nick = info->displayText;
            if (m_memberPopup) m_memberPopup->close();
            emit signal_AddFriend(user);
            break;
        }
        case 3: {
            // The values are copied out of the row first, since info points into the model and the
            // signal's receivers may do anything.
            UserInfo user;
            user.accid = m_popupAccount;
            user.nick = info->displayText;
            user.icon = info->avatarUrl;
            user.signature =
                QString::fromUtf8("来自：%1%2班").arg(m_classInfo.courseName, m_classInfo.className);
            if (m_memberPopup) m_memberPopup->close();
            emit signal_chatForm(user);
            break;
        }
        default:
            break;
    }
}

void ClassHallForm::slot_KickMemberInClass() {
    // The list is not changed here; the member's row goes when a kicked notification names the
    // account.
    if (m_left || m_popupAccount.isEmpty()) return;
    ChatRoomModule::KickMember(roomId(), m_popupAccount.toStdString(), std::string());
}
