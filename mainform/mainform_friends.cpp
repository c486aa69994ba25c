// The main window's friends, recent sessions, one-to-one chats, system messages, search box and tray
// clicks. The rules live in window-free classes (FriendCardBatches, ChatRouting, TrayQueue,
// FriendSearch); this file wires them to the rows and windows.
#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QListWidgetItem>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "addfriend.h"
#include "chatform.h"
#include "classhalllauncher.h"
#include "classitem.h"
#include "contactcard.h"
#include "findform.h"
#include "friendcallback.h"
#include "friendmodule.h"
#include "friendsearch.h"
#include "friendsitem.h"
#include "lazyrows.h"
#include "log.h"
#include "mainform.h"
#include "msgveirfy.h"
#include "mytreeitem.h"
#include "mytreewidget.h"
#include "remarkhint.h"
#include "sessioncallback.h"
#include "sessionitem.h"
#include "sessionmodule.h"
#include "sysmsgcallback.h"
#include "talkcallback.h"
#include "traymenuwidget.h"
#include "traynotifier.h"
#include "ui_mainform.h"
#include "usercallback.h"
#include "usermodule.h"

namespace {
// Time between two icon swaps in slot_BlingBling, so one full on and off cycle takes 600 ms.
constexpr int kBlinkMs = 300;
// How long the session query waits for card answers the IM layer may never deliver.
constexpr int kSessionWaitMs = 5000;
// How long messages wait for a friend list that does not come.
constexpr int kFriendListWaitMs = 15000;
// Height of a session row in pixels. The width is taken from the list when the row is made.
constexpr int kRowHeight = 60;

// A friend from its card; an empty cached alias leaves the record without one.
UserInfo friendFromCard(const nim::UserNameCard& card) {
    // The relation values this file writes are 1 for a friend and 2 for a stranger. AddSessionRow
    // picks a row's connections by them.
    UserInfo u = contactFromCard(card);
    u.relation = 1;
    return u;
}

// Returns null for a null item and for an item whose widget is not a SessionItem, so callers test
// the result. The item must already be in a list, because listWidget() is used without a check.
SessionItem* sessionRowOf(QListWidgetItem* item) {
    return item ? qobject_cast<SessionItem*>(item->listWidget()->itemWidget(item)) : nullptr;
}
}  // namespace

// With a blocking queued connection the emitting thread waits until the slot has returned, so the
// lists and messages passed by reference stay alive while a slot reads them. The signals must come
// from a thread other than the window's, as Qt deadlocks otherwise, and a slot that takes long
// holds up the callback thread.
void MainForm::ConnectFriendSignals() {
    const auto blocking = Qt::BlockingQueuedConnection;
    connect(nim_zelquor::FriendCallback::GetInstance(), &nim_zelquor::FriendCallback::signal_GetAllFriendList,
            this, &MainForm::slot_IMGetFriendListCallBack, blocking);
    auto* user = nim_zelquor::UserCallback::GetInstance();
    connect(user, &nim_zelquor::UserCallback::signal_GetUserNameCardCallBack, this,
            &MainForm::slot_IMGetUserNameCardCallBack, blocking);
    connect(user, &nim_zelquor::UserCallback::signal_GetStrangerUserCardCallBack, this,
            &MainForm::slot_IMGetStrangerUserCardCallBack, blocking);
    auto* sysmsg = nim_zelquor::SysMsgCallback::GetInstance();
    connect(sysmsg, &nim_zelquor::SysMsgCallback::signal_ReceiveSysmsgCallBack, this,
            &MainForm::slot_IMRecviceSysMsgCallBack, blocking);
    connect(sysmsg, &nim_zelquor::SysMsgCallback::signal_QueryMsgCallBack, this,
            &MainForm::slot_IMQuerySysMsgCallBack, blocking);
    connect(nim_zelquor::TalkCallback::GetInstance(),
            &nim_zelquor::TalkCallback::signal_ReceiveMsgAckCallBack, this,
            &MainForm::slot_IMReceiveMsgAckCallBack, blocking);
    connect(nim_zelquor::SessionCallback::GetInstance(),
            &nim_zelquor::SessionCallback::signal_QueryAllRecentSessionAsyncCallBack, this,
            &MainForm::slot_IMQueryAllRecentSessionAsyncCallBack, blocking);
}

void MainForm::InitFriendWindows() {
    blinkTimer = new QTimer(this);
    blinkTimer->setObjectName("blinkTimer");
    connect(blinkTimer, &QTimer::timeout, this, &MainForm::slot_BlingBling);
    // Fallback for card answers that stay out: slot_IMGetFriendListCallBack starts it and
    // askSessions stops it. The handler asks takeSessionsDue first, as the query may have been
    // made already when the timer fires.
    sessionWaitTimer = new QTimer(this);
    sessionWaitTimer->setSingleShot(true);
    connect(sessionWaitTimer, &QTimer::timeout, this, [this] {
        if (cardBatches.takeSessionsDue()) askSessions();
    });

    // The dialogs made here have no Qt parent, so the window's destruction does not take them
    // along: ReleaseFriends deletes them.
    addFriend = new AddFriend(nullptr);
    connect(addFriend, &AddFriend::signal_changeItemRemark, this, &MainForm::slot_ChangeFriendAlias);
    msgVeirfy = new MsgVeirfy(nullptr);
    connect(msgVeirfy, &MsgVeirfy::signal_changeItemRemark, this, &MainForm::slot_ChangeFriendAlias);

    if (trayIcon)
        connect(trayIcon->trayIcon(), &QSystemTrayIcon::activated, this, &MainForm::onSystemTrayIconClicked);
    connect(ui->pushButton_find, &QPushButton::clicked, this, &MainForm::slot_ShowFindForm);
    connect(ui->pushButton_verify, &QPushButton::clicked, this, &MainForm::slot_ShowMsgVeirfyForm);
    connect(ui->toolButton_clear, &QToolButton::clicked, this, &MainForm::slot_CloseSearchWidget);
    connect(ui->lineEdit_search, &QLineEdit::textChanged, this, &MainForm::slot_SearchTextChanged);
    if (classHallLauncher) {
        connect(classHallLauncher, &ClassHallLauncher::signal_AddFriend, this,
                &MainForm::slot_ShowAddFriendForm);
        connect(classHallLauncher, &ClassHallLauncher::signal_chatForm, this, &MainForm::slot_OpenchatForm);
    }
}

// Ends what belongs to the current account: timers first, then dialogs, rows, chat windows and the
// waiting queue. Rows and the tray menu go through deleteLater because one of their own handlers
// may be on the call stack. The maps and lists are emptied here too, so no pointer to a dying row
// stays behind.
void MainForm::ReleaseFriends() {
    // The blink timer would tick on into a deleted tray icon.
    if (blinkTimer) blinkTimer->stop();
    if (sessionWaitTimer) sessionWaitTimer->stop();
    delete msgVeirfy;
    msgVeirfy = nullptr;
    if (trayMenu) {
        // The teardown may run from the menu's own exit button.
        trayMenu->hide();
        trayMenu->deleteLater();
        trayMenu = nullptr;
    }
    delete findUser;
    findUser = nullptr;
    // A kept add-friend dialog would send as the next account.
    delete addFriend.data();
    // A running alias dialog ends; its slot deletes it.
    if (remarkHint) remarkHint->reject();

    myFriendsGroup->clearWidgets();
    for (FriendsItem* row : friendRows) {
        row->hide();
        row->deleteLater();
    }
    friendRows.clear();
    friendsMap.clear();
    for (QListWidgetItem* item : sessionItems) {
        // The row leaves the list before its item is deleted, so its end is left to deleteLater.
        // Deleting the item then also removes it from the list widget.
        if (SessionItem* row = sessionRowOf(item)) {
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
    sessionItems.clear();
    // The map is emptied before the windows are deleted. Should a window report its close while it
    // dies, slot_CloseChatFrom finds no entry and does not schedule a second deletion.
    const QList<ChatForm*> windows = chatWindows.values();
    chatWindows.clear();
    qDeleteAll(windows);
    clearSearchRows();
    waiting.clear();
}

// ---- Friend list and sessions ----

void MainForm::slot_IMGetFriendListCallBack(nim::NIMResCode code, std::list<std::string>& accounts) {
    // This check opens the slots that outside events can reach after ReleaseFriends: the rows,
    // dialogs and windows they would use are gone by then.
    if (releasedChildren) return;
    if (code != nim::kNIMResSuccess) {
        // No friend list to wait for: what waited is routed as things stand.
        openFriendListGate();
        return;
    }
    // The list is rebuilt from nothing: old rows leave the group before they are deleted.
    // friendsMap is kept, so a friend can be in the map without having a row until its card
    // arrives again.
    myFriendsGroup->clearWidgets();
    for (FriendsItem* row : friendRows) {
        row->hide();
        row->deleteLater();
    }
    friendRows.clear();
    // The accounts are asked for in batches, and the answers come to
    // slot_IMGetUserNameCardCallBack, which makes the rows. The session query waits for them,
    // because a session row takes its name and icon from friendsMap.
    const auto batches = cardBatches.start(accounts);
    for (const auto& batch : batches) UserModule::GetUserCards(batch);
    // An empty friend list gives no batches, so no card answer would ever trigger the session
    // query: it is made at once. Otherwise the timer bounds the wait to 5 seconds.
    if (batches.empty()) {
        if (cardBatches.takeSessionsDue()) askSessions();
    } else {
        sessionWaitTimer->start(kSessionWaitMs);
    }
}

// Reached from three places: an empty friend list, the card answer that completes the batches, and
// the wait timer. Stopping the timer first keeps it from firing after the cards have arrived in
// time.
void MainForm::askSessions() {
    sessionWaitTimer->stop();
    myFriendsGroup->expandItem();
    // The friend rows are made: messages that came before them are routed now.
    openFriendListGate();
    SessionModule::QueryAllRecentSession();
}

void MainForm::openFriendListGate() {
    // The held messages go through the normal slot again. This relies on hold() refusing them once
    // open() has been called, or they would be put back to wait.
    const std::vector<nim::IMMessage> held = friendListGate.open();
    if (!held.empty())
        LogWrite(LOG_DEBUG, "%d messages waited for the friend list", static_cast<int>(held.size()));
    for (const nim::IMMessage& msg : held) {
        // Tested before each message and not once, so a teardown during the loop stops the
        // routing.
        if (releasedChildren) return;
        slot_IMReceiveMsgAckCallBack(msg);
    }
}

void MainForm::slot_IMGetUserNameCardCallBack(const std::list<nim::UserNameCard>& cards) {
    if (releasedChildren) return;
    std::vector<std::string> answered;
    QList<QWidget*> added;
    for (const nim::UserNameCard& card : cards) {
        // Each card counts as answered, including one that only refreshes a row. Otherwise the
        // batch count would not close and the session query would wait for the timer.
        answered.push_back(card.GetAccId());
        const UserInfo u = friendFromCard(card);
        // Must be read before the insert below, after which the account is in the map in any case.
        const bool known = friendsMap.contains(card.GetAccId());
        friendsMap.insert(card.GetAccId(), u);
        // A newer card of a friend with a row refreshes that row.
        FriendsItem* existing = nullptr;
        // The rows are searched only for accounts seen before, which spares a first load the scan
        // for each card. A known account may still have no row, after a rebuild of the list, and
        // then gets a new one below.
        if (known)
            for (FriendsItem* row : friendRows)
                if (row->userInfo().accid == u.accid) existing = row;
        if (existing) {
            existing->setUserInfo(u);
            continue;
        }
        auto* row = new FriendsItem(u, this);
        connect(row, &FriendsItem::signal_chatForm, this, &MainForm::slot_OpenchatForm);
        connect(row, &FriendsItem::signal_deleteFriendItem, this, &MainForm::slot_DeleteFriendItem);
        connect(row, &FriendsItem::signal_ChangeAliasReq, this, &MainForm::slot_ShowReMarkAliasForm);
        // New rows are collected and handed to the group in one call instead of one by one.
        added.append(row);
        friendRows.append(row);
    }
    if (!added.isEmpty()) myFriendsGroup->addWidgets(added);
    // cardBatches decides whether this answer settles the pending query; only then are the
    // sessions asked for.
    if (cardBatches.answered(answered)) askSessions();
}

void MainForm::slot_IMQueryAllRecentSessionAsyncCallBack(const std::list<nim::SessionData>& sessions) {
    if (releasedChildren) return;
    LogWrite(LOG_DEBUG, "slot_QueryAllRecentSessionAsyncCallBack Get Session List CallBack Begin");
    // Each row goes on top: oldest first, so the newest conversation ends on top whatever order the
    // service answers in.
    std::vector<nim::SessionData> oldestFirst(sessions.begin(), sessions.end());
    // With times 10, 30, 20 the rows are added as 10, 20, 30, each at position 0, and the list
    // reads 30, 20, 10 from the top. The stable sort keeps sessions of equal time in the order the
    // service gave.
    std::stable_sort(
        oldestFirst.begin(), oldestFirst.end(),
        [](const nim::SessionData& a, const nim::SessionData& b) { return a.msg_timetag_ < b.msg_timetag_; });
    for (const nim::SessionData& session : oldestFirst) {
        UserInfo u;
        u.accid = QString::fromStdString(session.id_);
        // Until something better is known the account id serves as name. A friend's record
        // replaces it just below; for a stranger AddSessionRow asks for the card, and its answer
        // fills the row later.
        u.nick = u.accid;
        u.relation = 2;
        if (friendsMap.contains(session.id_)) {
            const UserInfo& f = friendsMap[session.id_];
            u.relation = 1;
            u.icon = f.icon;
            u.nick = f.nick;
            u.alias = f.alias;
            u.signature = f.signature;
        }
        AddSessionRow(u);
    }
}

// Rows in the order of sessionItems, which is the order they were added and not the order on
// screen. Items without a session row are left out.
QList<SessionItem*> MainForm::sessionRowList() const {
    QList<SessionItem*> rows;
    for (QListWidgetItem* item : sessionItems)
        if (SessionItem* row = sessionRowOf(item)) rows.append(row);
    return rows;
}

// Puts the account's conversation on top and keeps one row per account: an existing row is removed
// and a new one made from u. Unlike slot_DeleteSessionItem it leaves the session itself with the
// service untouched.
void MainForm::AddSessionRow(const UserInfo& u) {
    for (int i = 0; i < sessionItems.size(); ++i) {
        QListWidgetItem* item = sessionItems[i];
        SessionItem* row = sessionRowOf(item);
        if (!row || row->userInfo().accid != u.accid) continue;
        // The row may be the one whose double click or menu got here: it goes once its call returns.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
        // The removal shifts the indexes, so the loop ends right after it. One match is enough,
        // since there is at most one row per account.
        sessionItems.removeAt(i);
        delete item;
        break;
    }
    auto* row = new SessionItem(u, nullptr);
    connect(row, &SessionItem::signal_chatForm, this, &MainForm::slot_OpenchatForm);
    connect(row, &SessionItem::signal_deleteFromList, this, &MainForm::slot_DeleteSessionItem);
    // A friend's row can also delete the friend. For a stranger the card is requested instead, and
    // slot_IMGetStrangerUserCardCallBack puts it into the row made here, found by its account.
    if (u.relation == 1)
        connect(row, &SessionItem::signal_deleteFriendItem, this, &MainForm::slot_DeleteFriendItem);
    else
        UserModule::GetStrangerCard(u.accid.toStdString());
    auto* item = new QListWidgetItem;
    // The item must be in the list before setItemWidget, which has no effect for an item outside
    // it. From then on the list owns the row widget.
    ui->listWidget_chatList->insertItem(0, item);
    item->setSizeHint(QSize(ui->listWidget_chatList->width(), kRowHeight));
    ui->listWidget_chatList->setItemWidget(item, row);
    // Appended here although the item is shown at the top: sessionItems is only a lookup and does
    // not mirror the visible order.
    sessionItems.append(item);
}

void MainForm::slot_IMGetStrangerUserCardCallBack(const std::list<nim::UserNameCard>& cards) {
    if (releasedChildren || cards.empty()) return;
    // Only the first card is used, as AddSessionRow requests one account at a time.
    const nim::UserNameCard& card = cards.front();
    for (SessionItem* row : sessionRowList()) {
        if (row->userInfo().accid.toStdString() != card.GetAccId()) continue;
        UserInfo u = contactFromCard(card);
        // A stranger has no remark, and its signature line is replaced by a fixed text that marks
        // it as one. The row is refreshed in place and does not move up. If it was deleted in the
        // meantime, the card is dropped.
        u.alias.clear();
        u.signature = QStringLiteral("来自：陌生人");
        u.relation = 2;
        row->setUserInfo(u);
        return;
    }
}

// ---- Incoming messages and chat windows ----

void MainForm::slot_IMReceiveMsgAckCallBack(const nim::IMMessage& msg) {
    if (releasedChildren) return;
    // The order of the two tests matters, because hold() stores the message when it returns true.
    // A message for an open window needs no friend list and must not end up in the gate.
    if (!chatWindows.contains(msg.sender_accid_) && friendListGate.hold(msg)) {
        // The friend list may never answer: what waits is routed after a while all the same.
        if (friendListGate.waitingCount() == 1)
            QTimer::singleShot(kFriendListWaitMs, this, [this] {
                if (!releasedChildren) openFriendListGate();
            });
        return;
    }
    FriendsItem* friendRow = nullptr;
    for (FriendsItem* row : friendRows)
        if (row->userInfo().accid.toStdString() == msg.sender_accid_) friendRow = row;
    // The choice rests on three facts besides the message: whether a chat window is open, whether
    // the sender has a friend row, and whether a chat with it already waits for a tray click.
    const ChatRouting::Route route =
        ChatRouting::route(msg, chatWindows.contains(msg.sender_accid_), friendRow != nullptr,
                           waiting.hasChat(msg.sender_accid_));
    const QString nick = QString::fromStdString(msg.readonly_sender_nickname_);
    switch (route) {
        case ChatRouting::Route::Ignore:
            LogWrite(LOG_NOTE, "message of session type %d not shown: only one-to-one messages are",
                     int(msg.session_type_));
            return;
        case ChatRouting::Route::Window: {
            ChatForm* window = chatWindows.value(msg.sender_accid_);
            if (msg.type_ == nim::kNIMMessageTypeText) {
                ChatContent content;
                content.text = QString::fromStdString(msg.content_);
                // The time tag is in milliseconds and Qt wants seconds here: 90500 becomes 90. The
                // text shows local time.
                window->appendTextMessage(
                    nick, QDateTime::fromSecsSinceEpoch(msg.timetag_ / 1000).toString("yyyy-MM-dd hh:mm:ss"),
                    content);
            } else if (msg.type_ == nim::kNIMMessageTypeImage) {
                window->showImageMessage(msg, nick, false);
            }
            return;
        }
        // The stranger already has its session row and its place in the queue, so only the
        // blinking is made sure of.
        case ChatRouting::Route::StrangerWaiting:
            startBlinking();
            return;
        // Both cases continue after the switch and differ only in where the contact's record comes
        // from: the friend row, or the message itself.
        case ChatRouting::Route::Friend:
        case ChatRouting::Route::Stranger:
            break;
    }
    startBlinking();
    UserInfo u;
    if (friendRow) {
        friendRow->slot_receivedMsgRemind(true);
        u = friendRow->userInfo();
    } else {
        u = ChatRouting::strangerRecord(msg);
    }
    AddSessionRow(u);
    // The record queued here is what a later tray click gets back from waiting.click() and passes
    // to slot_OpenchatForm.
    waiting.addChat(u);
}

// Opens at most one window per account: a second request shows the existing one and changes
// nothing else.
void MainForm::slot_OpenchatForm(UserInfo u) {
    if (releasedChildren) return;
    activateWindow();
    const std::string accid = u.accid.toStdString();
    if (ChatForm* window = chatWindows.value(accid)) {
        window->show();
        return;
    }
    // The record in friendsMap wins over the caller's copy, because slot_ChangeFriendAlias keeps
    // the alias current there. Somebody outside the friend list is shown as passed in.
    const UserInfo record = friendsMap.contains(accid) ? friendsMap.value(accid) : u;
    for (FriendsItem* row : friendRows)
        if (row->userInfo().accid == u.accid) row->slot_receivedMsgRemind(false);
    auto* window = new ChatForm(record, nullptr);
    // From here on messages of this account go straight to the window and no longer cause
    // blinking.
    chatWindows.insert(accid, window);
    window->showNormal();
    connect(window, &ChatForm::signal_close, this, &MainForm::slot_CloseChatFrom);
    connect(window, &ChatForm::signal_changeItemRemark, this, &MainForm::slot_ChangeFriendAlias);
    // Moves the conversation to the top. This may replace the very row whose double click led
    // here, which is why AddSessionRow only schedules its deletion.
    AddSessionRow(record);
}

void MainForm::slot_CloseChatFrom(QString accid) {
    // Taking the window out of the map also sends later messages of this account back to the
    // session list and the blinking icon.
    activateWindow();
    // Called from the window's own close: it goes once that returns.
    if (ChatForm* window = chatWindows.take(accid.toStdString())) window->deleteLater();
}

// ---- Deleting and remarks ----

void MainForm::removeFriendRow(FriendsItem* row) {
    myFriendsGroup->removeWidget(row);
    // This changes friendRows, so a caller looping over the list must leave the loop right after
    // the call, as both callers do.
    friendRows.removeOne(row);
    row->hide();
    row->deleteLater();
}

void MainForm::slot_DeleteFriendItem(UserInfo u) {
    for (FriendsItem* row : friendRows) {
        if (row->userInfo().accid != u.accid) continue;
        // The friend is deleted at the service, then in friendsMap, then on screen. The session
        // row goes after the loop, so it is removed even when no friend row matched.
        FriendModule::DeleteFriend(u.accid.toStdString());
        friendsMap.remove(u.accid.toStdString());
        removeFriendRow(row);
        break;
    }
    slot_DeleteSessionItem(u);
}

void MainForm::slot_DeleteSessionItem(UserInfo u) {
    for (int i = 0; i < sessionItems.size(); ++i) {
        SessionItem* row = sessionRowOf(sessionItems[i]);
        if (!row || row->userInfo().accid != u.accid) continue;
        // Deletes the session at the service as well, and only when a row for the account exists.
        SessionModule::DeleteRecentSession(0, u.accid.toStdString());
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
        delete sessionItems.takeAt(i);
        return;
    }
}

void MainForm::slot_ShowReMarkAliasForm(UserInfo u) {
    // The window may be torn down while the dialog runs (a kick-out): nothing of it is touched after.
    QPointer<RemarkHint> dialog = new RemarkHint(u, nullptr);
    // Stored so that ReleaseFriends can end the dialog while exec() below is still running.
    remarkHint = dialog;
    connect(dialog, &RemarkHint::signal_sendchangeRemark, this, &MainForm::slot_ChangeFriendAlias);
    // exec() runs its own event loop, so IM callbacks and even the teardown can happen before it
    // returns. The local QPointer is null if the dialog is already gone, and deleting null does
    // nothing.
    dialog->exec();
    delete dialog.data();
}

void MainForm::slot_ChangeFriendAlias(UserInfo& u, QString remark) {
    if (releasedChildren) return;
    const std::string accid = u.accid.toStdString();
    for (FriendsItem* row : friendRows) {
        if (row->userInfo().accid != u.accid) continue;
        row->slot_changeRemrk(u, remark);
        // Kept in step with the row, since the search and newly opened chat windows read the alias
        // from the map.
        if (friendsMap.contains(accid)) friendsMap[accid].alias = remark;
    }
    for (SessionItem* row : sessionRowList())
        if (row->userInfo().accid == u.accid) row->slot_changeRemrk(u, remark);
    // Without a cached friend profile only the rows on screen change. With one, the cache is
    // updated first and the service is told afterwards.
    if (auto profile = FriendModule::FindCachedFriend(accid)) {
        profile->SetAlias(remark.toStdString());
        FriendModule::UpdateCachedFriend(*profile);
        FriendModule::UpdateFriend(*profile);
    }
}

void MainForm::slot_ShowAddFriendForm(UserInfo& u) {
    if (releasedChildren) return;
    // ReleaseFriends deletes this dialog and thereby empties its pointer, so it is made again with
    // the same connection when needed.
    if (!addFriend) {
        addFriend = new AddFriend(nullptr);
        connect(addFriend, &AddFriend::signal_changeItemRemark, this, &MainForm::slot_ChangeFriendAlias);
    }
    addFriend->setTargetName(u.nick);
    addFriend->setTargetAccid(u.accid);
    // The cached friend list decides which form the dialog takes, not the relation in the record
    // passed in.
    if (const auto profile = FriendModule::FindCachedFriend(u.accid.toStdString()))
        addFriend->setIsFriend(profile);
    else
        addFriend->setIsStranger();
    addFriend->show();
}

// ---- System messages ----

void MainForm::slot_IMQuerySysMsgCallBack(int unreadCount, const std::list<nim::SysMessage>& messages) {
    if (releasedChildren || !msgVeirfy) return;
    msgVeirfy->showSysMsgList(unreadCount, messages);
}

void MainForm::slot_IMRecviceSysMsgCallBack(const nim::SysMessage& msg) {
    if (releasedChildren || !msgVeirfy) return;
    // True means the form took the message as an entry, which then waits for the user. False leads
    // to the removal of a friend below.
    if (msgVeirfy->addSysMsgItem(msg)) {
        waiting.setSysMsgPending(true);
        startBlinking();
        return;
    }
    // Type 6: the sender removed the user from its friends.
    for (FriendsItem* row : friendRows) {
        if (row->userInfo().accid.toStdString() != msg.sender_accid_) continue;
        // A copy, because the row it comes from is removed a few lines on. DeleteFriend is not
        // called here: the other side ended the friendship, so only the local map, session and row
        // follow.
        const UserInfo u = row->userInfo();
        friendsMap.remove(msg.sender_accid_);
        slot_DeleteSessionItem(u);
        removeFriendRow(row);
        return;
    }
}

void MainForm::slot_ShowMsgVeirfyForm() {
    // Cleared even when the form is already open, so the next tray click does not treat the
    // requests as unseen.
    waiting.setSysMsgPending(false);
    if (msgVeirfy && msgVeirfy->isHidden()) msgVeirfy->show();
}

void MainForm::slot_ShowFindForm() {
    // Made at its first showing: its pictures (a 0.9 MB background) and widgets cost a class nothing.
    if (!findUser) {
        findUser = new FindForm(nullptr);
        connect(findUser, &FindForm::signal_AddFriend, this, &MainForm::slot_ShowAddFriendForm);
    }
    findUser->show();
}

// ---- Search box ----

void MainForm::makeSearchBodies() {
    // LazyRows gets one function that makes a blank row and one that fills it for an index. The
    // fill function reads searchFriends at the time of the call, so that list and the count given
    // to setCount must agree.
    searchFriendBody = new LazyRows(
        ui->listWidget_search,
        [this] {
            auto* row = new FriendsItem(UserInfo(), nullptr);
            connect(row, &FriendsItem::signal_chatForm, this, &MainForm::slot_OpenchatForm);
            row->setSearchItem(QString(), QString());
            return row;
        },
        [this](QWidget* row, int i) {
            static_cast<FriendsItem*>(row)->setSearchRecord(searchFriends[i],
                                                            FriendSearch::rowName(searchFriends[i]));
        });
    // A search row is smaller than a friend row: it keeps the size setSearchItem gives it.
    searchFriendBody->setRowsKeepTheirSize(true);
    searchFriendsGroup->addWidget(searchFriendBody);
    searchClassBody = new LazyRows(
        ui->listWidget_search,
        [this] {
            auto* row = new ClassItem(zq_mainform::ClassItemInfo());
            connect(row, &ClassItem::signal_CheckInClassRoom, this, &MainForm::slot_OnJoinMyClass);
            return row;
        },
        [this](QWidget* row, int i) { static_cast<ClassItem*>(row)->setClassInfo(searchClasses[i]); });
    searchClassesGroup->addWidget(searchClassBody);
}

namespace {
// The cast is unchecked: Row must be the type the body's own make function creates. The result
// covers the rows in view, not all hits, and is empty before the bodies exist.
template <typename Row>
QList<Row*> rowsOf(const LazyRows* body) {
    QList<Row*> rows;
    if (body)
        for (QWidget* row : body->rowsInView()) rows.append(static_cast<Row*>(row));
    return rows;
}
}  // namespace

QList<FriendsItem*> MainForm::searchFriendRowList() const { return rowsOf<FriendsItem>(searchFriendBody); }

QList<ClassItem*> MainForm::searchClassRowList() const { return rowsOf<ClassItem>(searchClassBody); }

void MainForm::clearSearchRows() { showSearchResult({}, {}); }

void MainForm::showSearchResult(const QList<UserInfo>& friends,
                                const QList<zq_mainform::ClassItemInfo>& classes) {
    // The records are replaced before the counts are set, because the fill functions index into
    // these lists.
    searchFriends = friends;
    searchClasses = classes;
    // One test covers both bodies, as makeSearchBodies creates them together. Without them the
    // result is stored but nothing is drawn.
    if (!searchFriendBody) return;
    searchFriendBody->setCount(friends.size());
    searchClassBody->setCount(classes.size());
    searchFriendsGroup->slot_adjustSize();
    searchClassesGroup->slot_adjustSize();
}

void MainForm::slot_SearchTextChanged() {
    const QString text = ui->lineEdit_search->text();
    if (text.isEmpty()) {
        slot_CloseSearchWidget();
        return;
    }
    // Text that does not qualify for a search leaves the previous result on screen.
    if (!FriendSearch::isSearchText(text)) return;
    ui->toolButton_clear->show();
    // Folded while the result changes: the rows in view are then placed once, as the groups unfold.
    searchFriendsGroup->collapseItem();
    searchClassesGroup->collapseItem();
    ui->stackedWidget->setCurrentIndex(1);

    const QList<UserInfo> friends = FriendSearch::friends(text, friendsMap);
    const auto classes = FriendSearch::classes(text, classMap.classes());
    showSearchResult(friends, classes);
    // A group without hits stays folded.
    if (!friends.isEmpty()) searchFriendsGroup->expandItem();
    if (!classes.isEmpty()) searchClassesGroup->expandItem();
}

void MainForm::slot_CloseSearchWidget() {
    // Clearing a filled box emits textChanged, which enters this slot once more through
    // slot_SearchTextChanged. The box is empty by then, clear() emits nothing, and the nesting
    // ends there.
    ui->lineEdit_search->clear();
    ui->listWidget_classList->show();
    ui->toolButton_clear->hide();
    ui->stackedWidget->setCurrentIndex(0);
}

// ---- Tray ----

void MainForm::startBlinking() {
    // A running timer is left alone: start() would begin the interval again, and messages arriving
    // faster than every 300 ms would keep the icon from ever changing.
    if (blinkTimer && !blinkTimer->isActive()) blinkTimer->start(kBlinkMs);
}

void MainForm::slot_BlingBling() {
    // Even counts show the normal icon and odd ones the empty one. The count lives on between
    // blinking periods, so a new period may begin with either.
    static int blinkCount = 0;
    if (!trayIcon) return;
    trayIcon->setIconState(blinkCount % 2 == 0 ? TrayNotifier::IconState::Online
                                               : TrayNotifier::IconState::Empty);
    ++blinkCount;
}

void MainForm::showMainWindow() {
    show();
    raise();
    activateWindow();
}

void MainForm::onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason) {
    if (releasedChildren) return;
    if (reason == QSystemTrayIcon::Context) {
        showTrayMenu();
        return;
    }
    // Other activations, such as a middle click, are ignored and leave the queue as it is.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
    const TrayQueue::Click click = waiting.click();
    switch (click.action) {
        case TrayQueue::Action::OpenChat:
            slot_OpenchatForm(click.contact);
            break;
        case TrayQueue::Action::ShowRequests:
            slot_ShowMsgVeirfyForm();
            break;
        case TrayQueue::Action::ShowMain:
            showMainWindow();
            break;
    }
    // The queue says whether anything still waits; if so, the blinking goes on for the next click.
    // After a stop the icon is set explicitly, since the last tick may have left it empty.
    if (click.stopBlink && blinkTimer && blinkTimer->isActive()) {
        blinkTimer->stop();
        if (trayIcon) trayIcon->setIconState(TrayNotifier::IconState::Online);
    }
}

void MainForm::slot_TrayMenuAction(int action) {
    if (action == 0) {
        showMainWindow();
    } else if (action == 1) {
        // The teardown comes before the signal, so its receivers find this account's windows
        // released. The menu that sent the action survives the call because ReleaseFriends only
        // schedules its deletion.
        ReleaseChildren();
        emit signal_Eixt();
    }
}

void MainForm::showTrayMenu() {
    // The menu is built at the first right click and reused, at the same place, until
    // ReleaseFriends drops it.
    if (!trayMenu) {
        auto* menu = new TrayMenuWidget(nullptr);
        connect(menu, &TrayMenuWidget::signal_trayAction, this,
                [this](TrayMenuWidget::en_trayAction action) { slot_TrayMenuAction(action); });
        // Placed once, at the icon as the system reports it.
        const QRect icon = trayIcon ? trayIcon->trayIcon()->geometry() : QRect();
        const QScreen* screen = QGuiApplication::screenAt(icon.center());
        // If no screen contains the icon's centre, the primary screen is used, and an empty
        // rectangle stands in when there is none at all.
        if (!screen) screen = QGuiApplication::primaryScreen();
        menu->move(TrayMenuWidget::placement(icon, menu->size(), screen ? screen->geometry() : QRect()));
        trayMenu = menu;
    }
    trayMenu->show();
    // Called at each showing, also for a menu kept from before.
    trayMenu->installMouseHook();
}
