#pragma once

#include <QList>
#include <QString>

#include "basedialog.h"
#include "classcatalog.h"
#include "classheartbeatinfo.h"
#include "classiteminfo.h"
#include "classlistpager.h"
#include "heartbeatlatch.h"
#include "nim_client_def.h"

class ClassHallLauncher;
class ClassItem;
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

signals:
    void signal_switchAccount();
    void signal_Eixt();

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
    void slot_SendMyClassRequest();
    void slot_SendPubliclassRequest();
    void slot_OnRequestMyClassList(int page, QList<zq_mainform::ClassItemInfo>& list);
    void slot_OnRequestPublicClassList(int page, QList<zq_mainform::ClassItemInfo>& list);
    void slot_OnRequestClassListFailure();
    void slot_OnRequestHeartBeatClassStatus(QList<zq_mainform::ClassHeartBeatInfo>& list);
    void slot_OnJoinMyClass(zq_mainform::ClassItemInfo info);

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
    myTreeItem* addGroup(myTreeWidget* list, const QString& title);
    void addClassCard(const zq_mainform::ClassItemInfo& info, myTreeItem* group);
    QString trayTitle() const;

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

    QTimer* heartbeatTimer = nullptr;
    QTimer* myClassTimer = nullptr;
    QTimer* publicClassTimer = nullptr;
    QTimer* spareTimer = nullptr;
    // A failed IM login is tried again after a pause, a limited number of times.
    QTimer* imRetryTimer = nullptr;
    int imLoginRetries = 0;
    // Set by the teardown: answers still arriving change nothing.
    bool releasedChildren = false;
};
