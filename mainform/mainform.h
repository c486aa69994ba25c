#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <list>
#include <string>

#include "addfriend.h"
#include "basedialog.h"
#include "classcatalog.h"
#include "classheartbeatinfo.h"
#include "classiteminfo.h"
#include "classlistpager.h"
#include "heartbeatlatch.h"
#include "chatrouting.h"
#include "friendcardbatches.h"
#include "nim_client_def.h"
#include "nim_session_def.h"
#include "nim_sysmsg_def.h"
#include "nim_talk_def.h"
#include "nim_user_def.h"
#include "remarkhint.h"
#include "userinfo.h"

class AddFriend;
class ChatForm;
class ClassHallLauncher;
class ClassItem;
class FindForm;
class FriendsItem;
class MsgVeirfy;
class QListWidgetItem;
class RemarkHint;
class SessionItem;
class TrayMenuWidget;
class LazyRows;
class LiveClass;
class MenuList;
class PersonalDataForm;
class QTimer;
class TrayNotifier;
class myTreeItem;
class myTreeWidget;

namespace Ui {
class MainForm;
}

// The window of a logged-in user: own profile at the top, the class lists, friends and recent sessions,
// the heartbeat to the business server and the tray icon. The login window creates it after a successful
// login and deletes it on logout, account switch and quit.
class MainForm : public BaseDialog {
    Q_OBJECT
public:
    MainForm(QWidget* parent, QString version);
    ~MainForm() override;

    // From the heartbeat and from the login window's link events.
    void ShowNetworkWarning();
    void ShowNetworkRestored();

    TrayNotifier* trayNotifier() const { return trayIcon; }
    LiveClass* liveClassForm() const { return liveClass; }
    MenuList* menuList() const { return menu; }
    PersonalDataForm* personalDataForm() const { return personalData; }
    const QList<ClassItem*>& classItems() const { return classCards; }
    const ClassCatalog& classCatalog() const { return classMap; }
    const ClassListPager& classPager() const { return pager; }
    int missedHeartbeatCount() const { return heartbeat.missed(); }
    int imLoginRetryCount() const { return imLoginRetries; }
    // Friends, sessions and chats, for the tests.
    const QList<FriendsItem*>& friendRowList() const { return friendRows; }
    QList<SessionItem*> sessionRowList() const;
    const QMap<std::string, ChatForm*>& chatWindowMap() const { return chatWindows; }
    const TrayQueue& trayQueue() const { return waiting; }
    TrayMenuWidget* trayMenuWidget() const { return trayMenu; }
    // The search result's rows in view (rows are made as they scroll in), and the result's sizes.
    QList<FriendsItem*> searchFriendRowList() const;
    QList<ClassItem*> searchClassRowList() const;
    int searchFriendCount() const { return searchFriends.size(); }
    int searchClassCount() const { return searchClasses.size(); }
    MsgVeirfy* msgVeirfyForm() const { return msgVeirfy; }
    FindForm* findForm() const { return findUser; }  // null until first shown
    AddFriend* addFriendForm() const { return addFriend; }
    QTimer* blinkTimerOf() const { return blinkTimer; }

signals:
    void signal_switchAccount();
    void signal_Eixt();
    // The services no longer know this sign-in (`code`: what the IM service answered): only signing in
    // again helps.
    void signal_signInLost(int code);

public slots:
    void slot_Close();
    void slot_Min();
    void slot_Exit();
    void slot_ShowMenuList();
    void slot_ShowPersonalDataForm();
    void slot_ShowTabOfPage(int index);
    void slot_ShowMoreClassInfo();
    void slot_setMainTop(bool top);
    void slot_switchAccountWarinning();
    void slot_ChangeNickAndSignature(QString nick, QString signature);
    void slot_ChangeHeadImage(QString& url);
    void slot_LoginIMRequest();
    void slot_IMLoginCallback(nim::NIMResCode code);
    void slot_IMKickoutCallback(const nim::KickoutRes& res);
    void slot_classHallClose();
    void slot_ShowLiveClassForm();

    void slot_SendHeartBeat();
    void slot_IMSignInLost(nim::NIMResCode code);
    void slot_BusinessSignInLost(int code);
    void slot_SendMyClassRequest();
    void slot_SendPubliclassRequest();
    void slot_OnRequestMyClassList(int page, QList<zq_mainform::ClassItemInfo>& list);
    void slot_OnRequestPublicClassList(int page, QList<zq_mainform::ClassItemInfo>& list);
    void slot_OnRequestClassListFailure();
    void slot_OnRequestHeartBeatClassStatus(QList<zq_mainform::ClassHeartBeatInfo>& list);
    void slot_OnJoinMyClass(zq_mainform::ClassItemInfo info);

    // Friends, sessions, one-to-one messages and system messages.
    void slot_IMGetFriendListCallBack(nim::NIMResCode code, std::list<std::string>& accounts);
    void slot_IMGetUserNameCardCallBack(const std::list<nim::UserNameCard>& cards);
    void slot_IMQueryAllRecentSessionAsyncCallBack(const std::list<nim::SessionData>& sessions);
    void slot_IMGetStrangerUserCardCallBack(const std::list<nim::UserNameCard>& cards);
    void slot_IMReceiveMsgAckCallBack(const nim::IMMessage& msg);
    void slot_IMQuerySysMsgCallBack(int unreadCount, const std::list<nim::SysMessage>& messages);
    void slot_IMRecviceSysMsgCallBack(const nim::SysMessage& msg);
    void slot_OpenchatForm(UserInfo u);
    void slot_CloseChatFrom(QString accid);
    void slot_DeleteFriendItem(UserInfo u);
    void slot_DeleteSessionItem(UserInfo u);
    void slot_ShowReMarkAliasForm(UserInfo u);
    void slot_ChangeFriendAlias(UserInfo& u, QString remark);
    void slot_ShowAddFriendForm(UserInfo& u);
    void slot_SearchTextChanged();
    void slot_CloseSearchWidget();
    void slot_ShowFindForm();
    void slot_ShowMsgVeirfyForm();
    void AddSessionRow(const UserInfo& u);

    // The tray icon: clicks open what waits, blinking while something does.
    void onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason);
    void slot_TrayMenuAction(int action);
    void slot_BlingBling();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitPrivateInfo();
    void ConnectIMSignals();
    void ConnectUserSelfSignals();
    void InitUI(const QString& version);
    void ReleaseChildren();
    // Close without exit and minimise: into the tray where there is one, else minimised.
    void putAway();

    void makeMenu();
    void fillMyUserNameCard();
    void retryIMLogin();
    void loginIM();
    myTreeItem* addGroup(myTreeWidget* list, const QString& title);
    void addClassCard(const zq_mainform::ClassItemInfo& info, myTreeItem* group);
    QString trayTitle() const;
    void ConnectFriendSignals();
    void InitFriendWindows();
    void ReleaseFriends();
    void askSessions();
    // The friend list is known (or will not come): the messages that waited for it are routed.
    void openFriendListGate();
    void removeFriendRow(FriendsItem* row);
    void startBlinking();
    void makeSearchBodies();
    void clearSearchRows();
    void showSearchResult(const QList<UserInfo>& friends, const QList<zq_mainform::ClassItemInfo>& classes);
    void showMainWindow();
    void showTrayMenu();

    Ui::MainForm* ui;
    QString version;
    TrayNotifier* trayIcon = nullptr;
    ClassHallLauncher* classHallLauncher = nullptr;
    LiveClass* liveClass = nullptr;
    MenuList* menu = nullptr;
    PersonalDataForm* personalData = nullptr;

    myTreeItem* myFriendsGroup = nullptr;
    myTreeItem* myCoursesGroup = nullptr;
    myTreeItem* myTeachingGroup = nullptr;
    myTreeItem* publicCoursesGroup = nullptr;
    myTreeItem* searchFriendsGroup = nullptr;
    myTreeItem* searchClassesGroup = nullptr;

    ClassCatalog classMap;
    QList<ClassItem*> classCards;
    ClassListPager pager;
    HeartbeatLatch heartbeat;
    // The business link is dropped and made again; a tip when that does not help.
    void remakeBusinessLink();
    // A service refused the session's sign-in: the session ends at the login window, once, whichever
    // service said it first.
    void endLostSignIn(const char* what, int code);
    bool signInLost = false;
    void showNetworkRestoredNotice();

    QTimer* heartbeatTimer = nullptr;
    QTimer* myClassTimer = nullptr;
    QTimer* publicClassTimer = nullptr;
    QTimer* spareTimer = nullptr;
    // A failed IM login is tried again after a pause, a limited number of times.
    QTimer* imRetryTimer = nullptr;
    int imLoginRetries = 0;
    // Friends and sessions.
    QList<FriendsItem*> friendRows;
    QMap<std::string, UserInfo> friendsMap;
    QList<QListWidgetItem*> sessionItems;
    QMap<std::string, ChatForm*> chatWindows;
    TrayQueue waiting;  // unread chats and the pending system message
    FriendListGate friendListGate;
    // The current search result; the group bodies make rows only for the part of it in view.
    QList<UserInfo> searchFriends;
    QList<zq_mainform::ClassItemInfo> searchClasses;
    LazyRows* searchFriendBody = nullptr;
    LazyRows* searchClassBody = nullptr;
    FriendCardBatches cardBatches;
    // The sessions are asked after the friends' cards; an answer the IM layer drops must not hold them.
    QTimer* sessionWaitTimer = nullptr;
    FindForm* findUser = nullptr;
    QPointer<AddFriend> addFriend;
    MsgVeirfy* msgVeirfy = nullptr;
    QPointer<RemarkHint> remarkHint;
    QTimer* blinkTimer = nullptr;
    TrayMenuWidget* trayMenu = nullptr;
    // Set by the teardown: answers still arriving change nothing.
    bool releasedChildren = false;
};
