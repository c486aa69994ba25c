/*
 * Turns the answers of two services, IM and the business server, into class cards, tray messages
 * and session state. Both answer on their own threads through blocking signals, so a slot here
 * holds up its sender until it returns. Construction connects the signals and builds the groups
 * before any timer starts; page timers then load the user's own classes, followed by the public
 * ones, while the heartbeat reports the classes gathered so far and moves them in and out of the
 * live window. ReleaseChildren sets releasedChildren, which makes late answers return at once.
 */
#include "mainform.h"

#include "classhalllauncher.h"
#include "liveclass.h"
#include "menulist.h"
#include "personaldataform.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QListWidgetItem>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <mutex>

#include "basetipwidget.h"
#include "classitem.h"
#include "immodules.h"
#include "log.h"
#include "logincallback.h"
#include "mytreeitem.h"
#include "mytreewidget.h"
#include "myusernamecard.h"
#include "nofocusdelegate.h"
#include "systeminformation.h"
#include "traynotifier.h"
#include "ui_mainform.h"
#include "userself.h"
#include "webpage.h"

namespace {

// The notice in remakeBusinessLink speaks of about 30 seconds, which is three beats at this
// interval, so a change here must be matched in that text.
constexpr int kHeartbeatMs = 10000;
// The class page timers repeat at this interval: a page is asked for again until its answer moves
// the pager on or the load stops.
constexpr int kPageResendMs = 300;
constexpr int kIMLoginDelayMs = 300;
constexpr int kTrayMessageMs = 5000;
// A failed IM login waits this long before the next try, and gives up after so many tries.
constexpr int kIMLoginRetryMs = 3000;
constexpr int kIMLoginRetryLimit = 5;

// Each kept length plus the three dots equals its limit, 6 + 3 = 9 and 11 + 3 = 14, so a shortened
// text is never longer than the longest one shown whole.
constexpr int kLongNick = 9;
constexpr int kShortNick = 6;
constexpr int kLongSignature = 14;
constexpr int kShortSignature = 11;

const char kGroupArrow[] = ":/MainFormN/Resources/MainFormN/triangle_pressed.png";

// The rules find their widgets by object name, so renaming one in the form silently drops its
// style. Some resource paths run across two adjacent literals: a space or line break added at such
// a join would break the path.
const char kWindowStyle[] =
    "QWidget#widget_main{background:#ffffff;border-radius:4px;}"
    "QWidget#widget_top{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #125ccf,stop:1 #3d9af5);"
    "border-top-left-radius:4px;border-top-right-radius:4px;}"
    "QPushButton#pushButton_min{border:none;image:url(:/LoginForm/Resources/LoginForm/min.png);}"
    "QPushButton#pushButton_close{border:none;image:url(:/LoginForm/Resources/LoginForm/close.png);}"
    "QToolButton#toolButton_apply{border:none;image:url(:/MainFormN/Resources/MainFormN/apply.png);}"
    "QPushButton#pushButton_verify{border:none;image:url(:/MainFormN/Resources/MainFormN/verify.png);}"
    "QWidget#widget_search{background:rgba(255,255,255,40);}"
    "QLineEdit#lineEdit_search{background:transparent;border:none;color:#ffffff;font-family:\"微软雅黑\";"
    "font-size:12px;}"
    "QToolButton#toolButton_search{border:none;image:url(:/MainFormN/Resources/MainFormN/search.png);}"
    "QToolButton#toolButton_clear{border:none;image:url(:/MainFormN/Resources/MainFormN/clear.png);}"
    "QRadioButton{background:#f4f6f9;border-bottom:1px solid #dde7e3;}"
    "QRadioButton::indicator{width:96px;height:32px;}"
    "QRadioButton#radioButton_class::indicator{image:url(:/MainFormN/Resources/MainFormN/tab_class.png);}"
    "QRadioButton#radioButton_class::indicator:checked{image:url(:/MainFormN/Resources/MainFormN/"
    "tab_class_checked.png);}"
    "QRadioButton#radioButton_friend::indicator{image:url(:/MainFormN/Resources/MainFormN/tab_friend.png);}"
    "QRadioButton#radioButton_friend::indicator:checked{image:url(:/MainFormN/Resources/MainFormN/"
    "tab_friend_checked.png);}"
    "QRadioButton#radioButton_history::indicator{image:url(:/MainFormN/Resources/MainFormN/tab_history.png);}"
    "QRadioButton#radioButton_history::indicator:checked{image:url(:/MainFormN/Resources/MainFormN/"
    "tab_history_checked.png);}"
    "QListWidget{background:#ffffff;border:none;}"
    "QWidget#widget_bottom{background:#f4f6f9;border-top:1px solid #dde7e3;border-bottom-left-radius:4px;"
    "border-bottom-right-radius:4px;}"
    "QPushButton#pushButton_setting{border:none;image:url(:/MainFormN/Resources/MainFormN/setting.png);}"
    "QPushButton#pushButton_find{border:none;image:url(:/MainFormN/Resources/MainFormN/find.png);}"
    "QPushButton#pushButton_live{border:none;border-radius:4px;background:#1a6fe3;color:#ffffff;"
    "font-family:\"微软雅黑\";font-size:12px;text-align:left;"
    "background-image:url(:/MainFormN/Resources/MainFormN/live_small.png);background-repeat:no-repeat;"
    "background-position:left center;}";

// A text of exactly `longer` characters stays whole. With 9 and 6, a nick of 10 characters becomes
// its first 6 plus the dots. Length is counted in UTF-16 units, so a character outside the basic
// plane counts as two.
QString shortened(const QString& text, int longer, int keep) {
    return text.size() > longer ? text.left(keep) + "..." : text;
}

// The match is exact and case-sensitive: "m" gives 1, "f" gives 2, and anything else, "F"
// included, gives 0.
int genderCode(const QString& sex) {
    if (sex == "f") return 2;
    if (sex == "m") return 1;
    return 0;
}

}  // namespace

// The order matters: the signals are connected and the groups exist before InitPrivateInfo starts
// the timers whose answers need both. The member version is set early because the tray title shown
// at the end reads it.
MainForm::MainForm(QWidget* parent, QString version) : BaseDialog(parent), ui(new Ui::MainForm) {
    LogWrite(LOG_DEBUG, "Mainform Construction Begin...with Version=%s", version.toUtf8().constData());
    this->version = version;
    ui->setupUi(this);

    InitIMModules();

    ConnectIMSignals();
    ConnectUserSelfSignals();
    InitUI(version);
    InitPrivateInfo();
}

// The teardown comes before the IM logout, so the timers, the chats and an open classroom are
// dealt with while the session still stands. After an exit path it finds cleared pointers and has
// little left to do.
MainForm::~MainForm() {
    LogWrite(LOG_DEBUG, "Mainform Destruction Begin...");
    ReleaseChildren();
    ClientModule::Logout(1);
    delete ui;
}

// A blocking queued connection deadlocks if the signal is emitted on the receiver's own thread, so
// none of these may be emitted from the GUI thread.
void MainForm::ConnectIMSignals() {
    // Emitted on the IM SDK thread, which waits until the slot has run.
    auto* login = nim_zelquor::LoginCallback::GetInstance();
    connect(login, &nim_zelquor::LoginCallback::signal_LoginCallback, this, &MainForm::slot_IMLoginCallback,
            Qt::BlockingQueuedConnection);
    connect(login, &nim_zelquor::LoginCallback::signal_KickoutCallback, this,
            &MainForm::slot_IMKickoutCallback, Qt::BlockingQueuedConnection);
    connect(login, &nim_zelquor::LoginCallback::signal_SignInLost, this, &MainForm::slot_IMSignInLost,
            Qt::BlockingQueuedConnection);
    ConnectFriendSignals();
}

// Qt hands the arguments of a blocking queued signal over without copying them, which is what lets
// the list slots take the emitter's list by reference: it stays alive until the slot returns.
void MainForm::ConnectUserSelfSignals() {
    // Emitted on the business link's io thread, which waits until the slot has run.
    UserSelf* self = UserSelf::Instance();
    connect(self, &UserSelf::signal_GetMyClassFailureCallBack, this,
            &MainForm::slot_OnRequestClassListFailure, Qt::BlockingQueuedConnection);
    connect(self, &UserSelf::signal_RequestMyClassList, this, &MainForm::slot_OnRequestMyClassList,
            Qt::BlockingQueuedConnection);
    connect(self, &UserSelf::signal_RequestPublicClassList, this, &MainForm::slot_OnRequestPublicClassList,
            Qt::BlockingQueuedConnection);
    connect(self, &UserSelf::signal_GetHeartBeatClassStatus, this,
            &MainForm::slot_OnRequestHeartBeatClassStatus, Qt::BlockingQueuedConnection);
    connect(self, &UserSelf::signal_SignInLost, this, &MainForm::slot_BusinessSignInLost,
            Qt::BlockingQueuedConnection);
}

// Constructing the row with the list as its parent already appends it, so the order of the
// addGroup calls is the order of the groups on screen.
myTreeItem* MainForm::addGroup(myTreeWidget* list, const QString& title) {
    auto* row = new QListWidgetItem(list);
    auto* group = new myTreeItem(row, QPixmap(kGroupArrow), title, list);
    list->addTreeItem(group);
    return group;
}

void MainForm::InitUI(const QString& version) {
    Q_UNUSED(version);
    LogWrite(LOG_DEBUG, "MainForm UI Init...");
    setStyleSheet(QString::fromUtf8(kWindowStyle));
    ui->toolButton_clear->hide();
    setAttribute(Qt::WA_TranslucentBackground);
    ui->stackedWidget_content->setCurrentIndex(0);
    ui->lineEdit_search->setFocus(Qt::OtherFocusReason);
    setMouseTracking(false);
    ui->stackedWidget->setCurrentIndex(0);

    myFriendsGroup = addGroup(ui->listWidget_friendList, QStringLiteral("我的好友"));
    myCoursesGroup = addGroup(ui->listWidget_classList, QStringLiteral("我的课程"));
    myTeachingGroup = addGroup(ui->listWidget_classList, QStringLiteral("我的授课"));
    publicCoursesGroup = addGroup(ui->listWidget_classList, QStringLiteral("免费公开课"));
    searchFriendsGroup = addGroup(ui->listWidget_search, QStringLiteral("好友"));
    searchClassesGroup = addGroup(ui->listWidget_search, QStringLiteral("课程"));
    makeSearchBodies();

    ui->lineEdit_search->setPlaceholderText(QStringLiteral("搜索：课程、教室"));
    // Each list gets a delegate of its own: a view does not take ownership of its delegate, and Qt
    // advises against sharing one between views.
    for (myTreeWidget* list : {ui->listWidget_search, ui->listWidget_classList, ui->listWidget_friendList,
                               ui->listWidget_chatList})
        list->setItemDelegate(new NoFocusDelegate(this, true, false));
    ui->label_nick->setContextMenuPolicy(Qt::NoContextMenu);
    ui->lineEdit_search->setContextMenuPolicy(Qt::NoContextMenu);
    ui->label_signature->setContextMenuPolicy(Qt::NoContextMenu);
    // The user's own texts, typed in the profile window: never markup.
    ui->label_nick->setTextFormat(Qt::PlainText);
    ui->label_signature->setTextFormat(Qt::PlainText);
    ui->lineEdit_search->installEventFilter(this);

    UserSelf* self = UserSelf::Instance();
    // Shown until the user's own picture is there, and for a user without one.
    ui->label_headImage->setStyleSheet(
        QStringLiteral("border-image: url(:/MainFormN/Resources/MainFormN/head_default.png);"));
    ui->label_headImage->setHeadImage(self->icon);
    // The tool tip carries the full text only where the label had to cut it, so short nicks and
    // signatures get none.
    ui->label_nick->setText(shortened(self->nick, kLongNick, kShortNick));
    if (self->nick.size() > kLongNick) ui->label_nick->setToolTip(self->nick);
    ui->label_signature->setText(shortened(self->signature, kLongSignature, kShortSignature));
    if (self->signature.size() > kLongSignature) ui->label_signature->setToolTip(self->signature);
    ui->label_signature->adjustSize();

    // Not bypassing the window manager as well: on X11 that would leave the window without keyboard input.
    // Task bars leave tool windows out: without a tray the task bar is the only way back to this window.
    Qt::WindowFlags flags = Qt::FramelessWindowHint;
    if (QSystemTrayIcon::isSystemTrayAvailable()) flags |= Qt::Tool;
    if (SystemInformation::Instance()->OnPop) flags |= Qt::WindowStaysOnTopHint;
    // This replaces the whole flag set, which is why the flags are gathered first. It also hides a
    // visible window, which does not matter here as the window has not been shown yet.
    setWindowFlags(flags);

    connect(ui->pushButton_close, &QPushButton::clicked, this, &MainForm::slot_Close);
    connect(ui->pushButton_min, &QPushButton::clicked, this, &MainForm::slot_Min);
    connect(ui->toolButton_apply, &QToolButton::clicked, this, &MainForm::slot_ShowMoreClassInfo);
    connect(ui->pushButton_live, &QPushButton::clicked, this, &MainForm::slot_ShowLiveClassForm);
    connect(ui->pushButton_setting, &QPushButton::clicked, this, &MainForm::slot_ShowMenuList);
    connect(ui->label_headImage, &RecPicToRound::signal_clicked, this, &MainForm::slot_ShowPersonalDataForm);
    // The button ids are the page indexes of stackedWidget_content, so both must keep the same
    // order. idClicked comes from clicks only: checking a button in code does not turn the page.
    auto* tabs = new QButtonGroup(this);
    tabs->addButton(ui->radioButton_class, 0);
    tabs->addButton(ui->radioButton_friend, 1);
    tabs->addButton(ui->radioButton_history, 2);
    connect(tabs, &QButtonGroup::idClicked, this, &MainForm::slot_ShowTabOfPage);
}

void MainForm::InitPrivateInfo() {
    classHallLauncher = new ClassHallLauncher(this, this);
    // Builds the live window through the slot that also connects it, then hides it again. It has
    // to exist from the start because the heartbeat fills it while it is hidden.
    slot_ShowLiveClassForm();
    liveClass->hide();
    LogWrite(LOG_DEBUG, "MainForm PrivateInfo Init...");
    imLoginRetries = 0;

    heartbeatTimer = new QTimer(this);
    heartbeatTimer->setObjectName("heartbeatTimer");
    connect(heartbeatTimer, &QTimer::timeout, this, &MainForm::slot_SendHeartBeat);
    heartbeatTimer->start(kHeartbeatMs);
    myClassTimer = new QTimer(this);
    connect(myClassTimer, &QTimer::timeout, this, &MainForm::slot_SendMyClassRequest);
    myClassTimer->start(kPageResendMs);
    // Connected but not started: the last page of the user's own classes starts it, so the two
    // lists load one after the other.
    publicClassTimer = new QTimer(this);
    connect(publicClassTimer, &QTimer::timeout, this, &MainForm::slot_SendPubliclassRequest);
    spareTimer = new QTimer(this);
    // The window is the context object, so the delayed login is dropped if the window is destroyed
    // first.
    QTimer::singleShot(kIMLoginDelayMs, this, &MainForm::slot_LoginIMRequest);
    imRetryTimer = new QTimer(this);
    imRetryTimer->setObjectName("imRetryTimer");
    // One firing per start: slot_IMLoginCallback arms it again for each failure that still has a
    // retry left.
    imRetryTimer->setSingleShot(true);
    connect(imRetryTimer, &QTimer::timeout, this, &MainForm::retryIMLogin);
    makeMenu();

    UserSelf* self = UserSelf::Instance();
    trayIcon = new TrayNotifier;
    trayIcon->setToolTip(QStringLiteral("Kelvora：%1(%2)").arg(self->nick, self->account));
    trayIcon->showMessage(trayTitle(), QStringLiteral("Kelvora"), kTrayMessageMs);
    InitFriendWindows();
}

QString MainForm::trayTitle() const { return QStringLiteral("Kelvora") + version; }

// The flag goes up before anything is deleted, so an answer handled from here on finds it set and
// leaves the half-released window alone.
void MainForm::ReleaseChildren() {
    // Runs from the exit paths and again from the destructor: every pointer is cleared after use.
    releasedChildren = true;
    ReleaseFriends();
    delete personalData;
    personalData = nullptr;
    // The menu's own exit click runs this teardown: it goes once that click has returned.
    if (menu) menu->deleteLater();
    menu = nullptr;
    delete trayIcon;
    trayIcon = nullptr;

    for (QTimer** timer : {&myClassTimer, &heartbeatTimer, &publicClassTimer, &spareTimer, &imRetryTimer}) {
        if (!*timer) continue;
        (*timer)->stop();
        (*timer)->deleteLater();
        *timer = nullptr;
    }

    // The list must be emptied along with the cards, or the second run from the destructor would
    // delete them again.
    qDeleteAll(classCards);
    classCards.clear();

    // An open classroom leaves its class now.
    delete classHallLauncher;
    classHallLauncher = nullptr;
    // The live window was created without a parent, so nothing else deletes it.
    delete liveClass;
    liveClass = nullptr;
}

// With IsExit set, closing ends the program; otherwise it only puts the window away. The setting
// is read at each click, so a change takes effect at once. On the exit path the signal comes last,
// because its receiver may delete this window: no member may be touched after it.
void MainForm::slot_Close() {
    if (SystemInformation::Instance()->IsExit) {
        ReleaseChildren();
        emit signal_Eixt();
        return;
    }
    putAway();
}

void MainForm::slot_Min() { putAway(); }

void MainForm::putAway() {
    // Asked each time: a tray that starts later still docks the icon. Hidden with no tray, the window
    // could never be brought back.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void MainForm::slot_Exit() {
    ReleaseChildren();
    emit signal_Eixt();
}

void MainForm::slot_ShowTabOfPage(int index) { ui->stackedWidget_content->setCurrentIndex(index); }

void MainForm::slot_ShowMoreClassInfo() { WebPage::open("CourseWebPage"); }

void MainForm::slot_setMainTop(bool top) {
    // Changing the flags hides a shown window; it stays where the user sees it.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, top);
    if (shown) show();
}

// OK raises the switch signal while exec is still running, and the switch may delete this window.
// After exec only the local tip is therefore used, and it has no parent that could have deleted it
// already.
void MainForm::slot_switchAccountWarinning() {
    auto* tip = new BaseTipWidget(nullptr);
    tip->setCancelButtonText(QStringLiteral("取消"));
    tip->setMessageText(QStringLiteral("您是否确认切换账号？"));
    connect(tip, &BaseTipWidget::signal_okClicked, this, &MainForm::signal_switchAccount);
    tip->exec();
    delete tip;
}

// The labels and the tray take the arguments, but the IM card is filled from UserSelf, so UserSelf
// must hold the new nick and signature before this is called. The tray icon is null after the
// teardown.
void MainForm::slot_ChangeNickAndSignature(QString nick, QString signature) {
    ui->label_nick->setText(nick);
    ui->label_signature->setText(signature);
    if (trayIcon)
        trayIcon->setToolTip(QStringLiteral("Kelvora：%1(%2)").arg(nick, UserSelf::Instance()->account));
    fillMyUserNameCard();
    UserModule::UpdateMyUserNameCard(MyUserNameCard());
}

void MainForm::slot_ChangeHeadImage(QString& url) { ui->label_headImage->setHeadImage(url); }

// The lock is held over all the setters, so a reader that takes the same lock never sees a card
// with old and new fields mixed. Texts go to the SDK as UTF-8.
void MainForm::fillMyUserNameCard() {
    UserSelf* self = UserSelf::Instance();
    std::lock_guard<std::recursive_mutex> lock(MyUserNameCardLock());
    nim::UserNameCard& card = MyUserNameCard();
    card.SetName(self->nick.toUtf8().toStdString());
    card.SetEmail(self->email.toUtf8().toStdString());
    card.SetMobile(self->phone.toUtf8().toStdString());
    card.SetSignature(self->signature.toUtf8().toStdString());
    card.SetIconUrl(self->icon.toUtf8().toStdString());
    card.SetGender(genderCode(self->sex));
}

// Only this first login fills the name card; the retries go straight to loginIM and use the card
// as it stands.
void MainForm::slot_LoginIMRequest() {
    fillMyUserNameCard();
    loginIM();
}

void MainForm::retryIMLogin() {
    if (releasedChildren) return;
    loginIM();
}

void MainForm::loginIM() {
    // The sign-in's token is the IM password: the service takes it for this account only.
    const UserSelf* self = UserSelf::Instance();
    // Leaving here means no login is sent, so no callback comes and no retry is armed.
    if (self->token.isEmpty()) {
        LogWrite(LOG_ERROR, "IM login refused: the session has no sign-in token");
        return;
    }
    ClientModule::Login(self->userIdText.toStdString(), self->token.toStdString());
}

// Sorts the login results into four paths: success loads the friends and system messages, an
// account or password error asks for a registration, a connection error is left alone, and
// anything else is tried again after a pause.
void MainForm::slot_IMLoginCallback(nim::NIMResCode code) {
    if (releasedChildren) return;
    switch (code) {
        case nim::kNIMResSuccess:
            LogWrite(LOG_DEBUG, "Login IM Service kNIMResSuccess");
            // A fresh count gives a later failure its full five retries again.
            imLoginRetries = 0;
            FriendModule::GetFriendList();
            SysMsgModule::ReadAll();
            SysMsgModule::QueryMsg(20, 0);
            return;
        case nim::kNIMResUidPassError: {
            UserSelf* self = UserSelf::Instance();
            // Only the low 32 bits of the user id are sent: 0x100000005 becomes 5. This path
            // returns without arming the retry timer.
            self->SendRegistNeteaseRequest(self->userId & 0xffffffffLL, self->nick);
            LogWrite(LOG_ERROR, "LoginForm::slot_LoginCallback kNIMResUidPassError");
            return;
        }
        // Uses up no retry and arms no timer. ShowNetworkRestored asks for a new login once
        // another link is back.
        case nim::kNIMResConnectionError:
            return;
        default:
            break;
    }
    LogWrite(LOG_ERROR, "Login IM Service, Error code != kNIMResConnectionError %d", code);
    // A second failure during the 3 second wait neither restarts the timer nor counts as a try.
    if (imRetryTimer->isActive()) return;  // a retry is already waiting
    // The first try is not counted as a retry. After it and five failed retries the counter stands
    // at 5, so the sixth failure logs 6 and stops.
    if (imLoginRetries >= kIMLoginRetryLimit) {
        LogWrite(LOG_ERROR, "IM login failed %d times, no further try", imLoginRetries + 1);
        return;
    }
    ++imLoginRetries;
    imRetryTimer->start(kIMLoginRetryMs);
}

void MainForm::slot_IMKickoutCallback(const nim::KickoutRes& res) { Q_UNUSED(res); }

void MainForm::slot_IMSignInLost(nim::NIMResCode code) {
    endLostSignIn("the IM service refused the sign-in's token", code);
}

void MainForm::slot_BusinessSignInLost(int code) {
    endLostSignIn("the business server refused the session", code);
}

// Both services can report the same lost sign-in. The flag is set before the signal is queued, so
// a second report in between adds nothing and the first code is the one sent. The teardown may
// also run before the queued call, which is why releasedChildren is tested again inside it.
void MainForm::endLostSignIn(const char* what, int code) {
    if (releasedChildren || signInLost) return;
    signInLost = true;
    LogWrite(LOG_WARMING, "%s (%d): the services no longer know this sign-in", what, code);
    // The session ends once the calling thread is let go: it waits for this slot.
    QTimer::singleShot(0, this, [this, code] {
        if (!releasedChildren) emit signal_signInLost(code);
    });
}

void MainForm::slot_classHallClose() {
    if (classHallLauncher) classHallLauncher->slot_classHallClose();
}

// Double clicks in the live window and the check-in signal of the class list cards both end here.
// The launcher is null after the teardown, and the request is then dropped.
void MainForm::slot_OnJoinMyClass(zq_mainform::ClassItemInfo info) {
    if (classHallLauncher) classHallLauncher->slot_OnJoinMyClass(info);
}

// Built once and then reused: the live window's close button only hides it, so the pointer stays
// valid and its cards are still there on the next show.
void MainForm::slot_ShowLiveClassForm() {
    if (!liveClass) {
        liveClass = new LiveClass;
        connect(liveClass, &LiveClass::signal_sendliveClassShow, this, &MainForm::slot_OnJoinMyClass);
    }
    liveClass->show();
}

// Returning true swallows the event: the search box never receives Return, Enter or a mouse press.
// Everything else goes on to the base class.
bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->lineEdit_search) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
        } else if (event->type() == QEvent::MouseButtonPress) {
            return true;
        }
    }
    return BaseDialog::eventFilter(watched, event);
}

// ---- Class lists and heartbeat ----

void MainForm::addClassCard(const zq_mainform::ClassItemInfo& info, myTreeItem* group) {
    auto* card = new ClassItem(info);
    connect(card, &ClassItem::signal_CheckInClassRoom, this, &MainForm::slot_OnJoinMyClass);
    group->addWidget(card);
    // This list is how the heartbeat finds the cards to update and how the teardown finds them to
    // delete; a card left out would get neither.
    classCards.append(card);
}

// The timer repeats, and the page number changes only when an answer moves the pager on, so a lost
// answer is made up for by the next tick asking for the same page.
void MainForm::slot_SendMyClassRequest() {
    UserSelf::Instance()->SendMyClassListRequest(pager.myClassPage(), ClassListPager::kPageSize);
}

void MainForm::slot_SendPubliclassRequest() {
    UserSelf::Instance()->SendPublicCourseClassRequest(pager.publicClassPage(), ClassListPager::kPageSize);
}

// The pager judges the answer first: with repeated requests the same page can arrive more than
// once, and an answer it tells to ignore must not draw cards a second time.
void MainForm::slot_OnRequestMyClassList(int page, QList<zq_mainform::ClassItemInfo>& list) {
    if (releasedChildren) return;
    const ClassListPager::Step step = pager.onMyClassPage(page, list.size());
    if (step == ClassListPager::Step::Ignore) return;
    // The timers change over before the cards are drawn: no further page of the user's own classes
    // is asked for, and the first public request follows 300 ms later.
    if (step == ClassListPager::Step::LastPage) {
        myClassTimer->stop();
        publicClassTimer->start(kPageResendMs);
    }
    LogWrite(LOG_DEBUG, "Draw MyClass List PageIndex = %d, ListSize=%d", page, int(list.size()));
    for (const zq_mainform::ClassItemInfo& info : list) {
        // A card is made only when the merge returns true. Otherwise a card made earlier stays as
        // it was, even if the stored record has changed.
        if (!classMap.mergeMyClass(info)) continue;
        switch (ClassCatalog::groupFor(info.power)) {
            case ClassCatalog::Group::MyTeaching:
                addClassCard(info, myTeachingGroup);
                break;
            case ClassCatalog::Group::MyCourses:
                addClassCard(info, myCoursesGroup);
                break;
            // Such a class gets no card, but the merge above has already taken it in.
            case ClassCatalog::Group::None:
                break;
        }
    }
    // Waits for the last page so that the group opens with all its cards in place.
    if (step == ClassListPager::Step::LastPage) {
        ui->radioButton_class->setChecked(true);
        myCoursesGroup->expandItem();
    }
}

void MainForm::slot_OnRequestPublicClassList(int page, QList<zq_mainform::ClassItemInfo>& list) {
    if (releasedChildren) return;
    const ClassListPager::Step step = pager.onPublicClassPage(page, list.size());
    if (step == ClassListPager::Step::Ignore) return;
    LogWrite(LOG_DEBUG, "Draw PublicClass List PageIndex = %d, ListSize=%d", page, int(list.size()));
    // Unlike the user's own pages, every entry gets a card whatever the merge returns, so a class
    // found in both lists has a card in each.
    for (const zq_mainform::ClassItemInfo& info : list) {
        addClassCard(info, publicCoursesGroup);
        classMap.mergePublicClass(info);
    }
    // Stopping first restarts the 300 ms from the request sent below. If an answer came 290 ms
    // into the interval, a timer left running would ask for the new page again after only 10 ms.
    // After the last page it stays stopped.
    publicClassTimer->stop();
    if (step == ClassListPager::Step::NextPage) {
        slot_SendPubliclassRequest();
        publicClassTimer->start(kPageResendMs);
    }
}

// A failure of either list ends the loading of both, since the public timer is otherwise started
// by the last page of the user's own classes. Cards already drawn stay.
void MainForm::slot_OnRequestClassListFailure() {
    if (releasedChildren) return;
    pager.stop();
    myClassTimer->stop();
    publicClassTimer->stop();
}

// Whether a new link is due is read before beat() updates the latch, so the decision rests on the
// beats before this one. The warning comes ahead of the new link, whose own notice can then follow
// it.
void MainForm::slot_SendHeartBeat() {
    LogWrite(LOG_DEBUG, "HeartBeat  Time Out ... Send HeartBeat Request...");
    UserSelf* self = UserSelf::Instance();
    // Only a link that is up: one that is down is made again by the link itself.
    const bool remake = heartbeat.relinkDue() && self->GetConnectState() == SvrClient::kConnected;
    self->SendHeartBeat(classMap.classes());
    if (heartbeat.beat()) ShowNetworkWarning();
    if (remake) remakeBusinessLink();
}

void MainForm::remakeBusinessLink() {
    QString where;
    const bool made = UserSelf::Instance()->RemakeLink(&where);
    // A failed attempt is passed on as a null string. The latch then decides whether the user is
    // told, so not every attempt brings up a notice.
    if (!heartbeat.remade(made ? where : QString())) return;
    const QString text =
        made ? QStringLiteral(
                   "业务服务器（%1）约30秒没有应答，重新连接后仍无应答。服务若已换了端口，请把它新写的 "
                   "service.ini 放到本程序的目录：连接会自动转过去")
                   .arg(where)
             : QStringLiteral(
                   "业务服务器约30秒没有应答，且无法重新连接：service.ini 中没有可用的业务服务器地址");
    LogWrite(LOG_ERROR, "%s", text.toUtf8().constData());
    // Shown from the event loop once the heartbeat slot has returned. The text is copied into the
    // lambda because the local one is gone by then, and the call is dropped if the window is
    // destroyed first.
    QTimer::singleShot(0, this, [text] { BaseTipWidget::showNotice(text); });
}

void MainForm::slot_OnRequestHeartBeatClassStatus(QList<zq_mainform::ClassHeartBeatInfo>& list) {
    if (releasedChildren) return;
    // The link made again under the warning answers: that is the restored link.
    if (heartbeat.answered()) showNetworkRestoredNotice();
    for (const zq_mainform::ClassHeartBeatInfo& entry : list) {
        // The search does not stop at the first match, because a class in both the user's own and
        // the public list has two cards and both must show the status.
        for (ClassItem* card : classCards)
            if (card->classInfo().ClassID == entry.ClassID) card->setClassStatus(0, entry.status);
        // The stored record, not a card's: a card keeps the role of the page that made it, while a
        // later page may have raised it.
        if (!liveClass || !classMap.contains(entry.ClassID)) continue;
        // Any status other than 0 counts as live. Over three beats with 1, 1 and 0 the card is
        // added, then left as it is, then removed.
        if (entry.status != 0)
            liveClass->addClass(classMap.value(entry.ClassID));
        else
            liveClass->removeClass(classMap.value(entry.ClassID));
    }
}

void MainForm::ShowNetworkWarning() {
    // The tray test comes first so that warn() is not called when there is no icon to show the
    // warning on: the latch then does not record one the user never saw.
    if (!trayIcon || !heartbeat.warn()) return;
    trayIcon->setIconState(TrayNotifier::IconState::Offline);
    trayIcon->showMessage(trayTitle(), QStringLiteral("网络链接似乎有问题,请查看网络连接状况"),
                          kTrayMessageMs);
}

void MainForm::ShowNetworkRestored() {
    // Another link to the services is back: the IM login need not wait for its next turn.
    ClientModule::ReloginNow();
    // Without an icon the latch is still reset, so that its state follows the link even when
    // nothing can be shown.
    if (!trayIcon) {
        heartbeat.restore();
        return;
    }
    if (heartbeat.restore()) showNetworkRestoredNotice();
}

// Only shows the change and leaves the latch alone: both callers, the heartbeat answer and
// ShowNetworkRestored, have updated it before they come here.
void MainForm::showNetworkRestoredNotice() {
    if (!trayIcon) return;
    trayIcon->setIconState(TrayNotifier::IconState::Online);
    trayIcon->showMessage(trayTitle(), QStringLiteral("网络链接恢复正常"), kTrayMessageMs);
}
