// The classroom window: construction and wiring, entering the class and its chat room, leaving.
#include "classhallform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include "basetipwidget.h"
#include "chatroomcallback.h"
#include "chatroommodule.h"
#include "classmembericonload.h"
#include "memberlistitemmodel.h"
#include "personneloperatform.h"
#include "classmediabase.h"
#include "classroomtext.h"
#include "czegosdkcallbacksignal.h"
#include "czegosdkinterface.h"
#include "imloginstate.h"
#include "joiningwidget.h"
#include "log.h"
#include "miclistdo.h"
#include "requestretry.h"
#include "ui_classhallform.h"
#include "usercallback.h"
#include "userself.h"

namespace {
constexpr int kChatRoomRetryMs = 3000;
constexpr int kRereadRetryMs = 1000;
// Two resends for access and entry, four for the other requests.
constexpr int kEnterResends = 2;
constexpr int kRequestResends = 4;
}  // namespace

ClassHallForm::ClassHallForm(const ClassInfo& classInfo, QWidget* parent)
    : BaseDialog(parent),
      m_classInfo(classInfo),
      ui(new Ui::ClassHallForm),
      m_enterRetry(new RequestRetry(kEnterResends, this)),
      m_startLessonRetry(new RequestRetry(kRequestResends, this)),
      m_pushUrlRetry(new RequestRetry(kRequestResends, this)),
      m_funcFlagRetry(new RequestRetry(kRequestResends, this)),
      m_queueRetry(new RequestRetry(kRequestResends, this)),
      m_micPollTimer(new QTimer(this)) {
    ui->setupUi(this);
    initForm();
    createChatPanel();
    createMemberList();
    createVolumePopups();
    connectServices();

    connect(m_enterRetry, &RequestRetry::signal_resend, this, [this] {
        LogWrite(LOG_DEBUG, "Enter Class TimeOut , %d", m_linkState);
        if (m_linkState == 0)
            sendAccessRequest();
        else if (m_linkState == 3)
            UserSelf::Instance()->SendEnterLessonRequest(m_classInfo, ClassLogin::Enter);
    });
    connect(m_enterRetry, &RequestRetry::signal_giveUp, this,
            [this] { failAndClose(QString::fromUtf8("进入教室超时，请退出再重试")); });
    connect(m_startLessonRetry, &RequestRetry::signal_resend, this, [this] {
        UserSelf::Instance()->SendStartLessonRequest(m_classInfo.classId, UserSelf::Instance()->userId,
                                                     m_requestedLessonStatus == 1 ? 1 : 0, 1);
    });
    connect(m_startLessonRetry, &RequestRetry::signal_giveUp, this,
            [this] { failAndClose(QString::fromUtf8("请求上课超时，请退出教室再重试"), false); });
    connect(m_pushUrlRetry, &RequestRetry::signal_resend, this, [this] {
        UserSelf::Instance()->SendPushStreamUrlRequest(m_classInfo.classId, UserSelf::Instance()->userId,
                                                       m_pushUrlKind);
    });
    connect(m_pushUrlRetry, &RequestRetry::signal_giveUp, this,
            [this] { failAndClose(QString::fromUtf8("请求推流地址超时，请退出教室再重试"), false); });
    connect(m_funcFlagRetry, &RequestRetry::signal_resend, this, [this] { sendClassFlags(true); });
    connect(m_funcFlagRetry, &RequestRetry::signal_giveUp, this,
            [this] { failAndClose(QString::fromUtf8("请求开启关闭功能模块超时，请退出教室再重试"), true); });
    connect(m_queueRetry, &RequestRetry::signal_resend, this,
            [this] { askOnMicQueue(m_classInfo.teacherId.toLongLong(), true); });
    connect(m_queueRetry, &RequestRetry::signal_giveUp, this,
            [this] { failAndClose(QString::fromUtf8("获取麦序列表超时，请退出教室再重试"), false); });

    // The enter timer runs from now until the enter answer; the overlay waits hidden for the first request.
    m_inChatRoom = false;
    m_enterRetry->sent();
    m_linkState = 100;
    m_joining = new JoiningWidget(ui->widget_total);
    m_joining->setGeometry(0, 0, width(), height());
    m_joining->hide();

    showInitialPage();
    ui->page_studentShow->layout()->setContentsMargins(5, 5, 5, 5);
    m_fullScreen = false;

    UserSelf* self = UserSelf::Instance();
    CZegoSDKInterface::Instance()->SetUser(self->userIdText, self->nick, self->token);
    sendAccessRequest();
    m_shareProceed = true;
}

ClassHallForm::~ClassHallForm() {
    leaveClass();
    // The loader's download in progress is dropped; its thread is waited for here.
    if (m_iconLoader) m_iconLoader->stop();
    delete m_iconLoader;
    m_iconLoader = nullptr;
    delete m_memberPopup.data();
    destroyChatPanel();
    // A tip still open belongs to the call that runs it, which deletes it when its loop returns.
    if (m_tip) m_tip->reject();
    delete m_joining.data();
    delete ui;
}

void ClassHallForm::initForm() {
    setWindowIcon(QIcon(":/LoginForm/Resources/LoginForm/online.png"));
    ui->toolButton_DOC->hide();
    ui->toolButton_menu->hide();
    ui->textEdit_teachername->setReadOnly(true);
    ui->textEdit_MessageShow->setReadOnly(true);
    ui->textEdit_information->setFocus();
    ui->radioButton_chat->setChecked(true);
    ui->stackedWidget->setCurrentIndex(0);
    ui->textEdit_information->installEventFilter(this);
    ui->radioButton_chat->installEventFilter(this);
    ui->radioButton_member->installEventFilter(this);
    ui->widget_student->installEventFilter(this);
    applyStyles();
}

void ClassHallForm::connectServices() {
    const auto blocking = Qt::BlockingQueuedConnection;
    auto* room = nim_zelquor::ChatRoomCallback::GetInstance();
    connect(room, &nim_zelquor::ChatRoomCallback::signal_RecivceRoomStartLessonCallBack, this,
            &ClassHallForm::slot_StartLessonCallBack, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_RecivceRoomOverLessonCallBack, this,
            &ClassHallForm::slot_OverLessonCallBack, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_ChatRoomInfoCallBack, this,
            &ClassHallForm::slot_ChatRoomInfoCallBack, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_ChatRoomExitCallBack, this,
            &ClassHallForm::slot_ChatRoomExitCallBack, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_ChatRoomErrorCode, this,
            &ClassHallForm::slot_ChatRoomErrorCode, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_ChatRoomLinkConditionCallBack, this,
            &ClassHallForm::slot_ChatRoomLinkConditionCallBack, blocking);
    connect(room, &nim_zelquor::ChatRoomCallback::signal_ChatRoomReEnterFailed, this,
            &ClassHallForm::slot_ChatRoomReEnterFailed, blocking);
    connect(nim_zelquor::UserCallback::GetInstance(),
            &nim_zelquor::UserCallback::signal_GetChatRoomTeacherUserNameCardCallBack, this,
            &ClassHallForm::slot_GetChatRoomTeachaerUserCardCallBack, blocking);

    UserSelf* self = UserSelf::Instance();
    connect(self, &UserSelf::signal_AccessClass, this, &ClassHallForm::slot_AccessClassCallBack, blocking);
    connect(self, &UserSelf::signal_EnterClassroom, this, &ClassHallForm::slot_EnterClassroom, blocking);
    connect(self, &UserSelf::signal_EnterClassroomFailed, this, &ClassHallForm::slot_EnterClassroomFailed,
            blocking);
    connect(self, &UserSelf::signal_RequestStartLessonFailed, this,
            &ClassHallForm::slot_requestStartLessonFailed, blocking);
    connect(self, &UserSelf::signal_reportLessonStatus, this, &ClassHallForm::slot_reportLessonStatus,
            blocking);
    connect(self, &UserSelf::signal_MicListGetStatusCallBack, this,
            &ClassHallForm::slot_MicListGetStatusCallBack, blocking);
    connect(self, &UserSelf::signal_ClassFuncFlagModifyCallBack, this,
            &ClassHallForm::slot_ClassFuncFlagModifyCallBack, blocking);
    connect(self, &UserSelf::signal_ChatRoomMicListCallBack, this,
            &ClassHallForm::slot_UserSelf_ReqMicSeqListCallBack, blocking);
    connectStreams();
    connectOnMic();
    connectChat();
    connectMembers();
}

void ClassHallForm::disconnectServices() {
    QObject::disconnect(UserSelf::Instance(), nullptr, this, nullptr);
    QObject::disconnect(nim_zelquor::ChatRoomCallback::GetInstance(), nullptr, this, nullptr);
    QObject::disconnect(nim_zelquor::UserCallback::GetInstance(), nullptr, this, nullptr);
    QObject::disconnect(CZegoSDKCallBackSignal::Instance(), nullptr, this, nullptr);
    disconnectStreams();
    // Calls already queued for this window are dropped; dropping one also releases the thread that waits
    // for it in a blocking emit.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

bool ClassHallForm::isTeacher() const {
    const QString& own = UserSelf::Instance()->userIdText;
    return !own.isEmpty() && m_classInfo.teacherId == own;
}

bool ClassHallForm::isTeacherWindow() const {
    // A teacher who never began a lesson is not named by the class record yet, but still ends it on
    // leaving; a role-1 user while someone else teaches does not end that lesson.
    return m_classInfo.role == 1 && (m_classInfo.teacherId.isEmpty() || isTeacher());
}

void ClassHallForm::closeEvent(QCloseEvent* event) {
    if (!m_left) emit signal_close();
    event->accept();
}

void ClassHallForm::leaveClass() {
    if (m_left) return;
    if (isTeacherWindow()) {
        on_toolButton_classOver_clicked();
        ChatRoomModule::SendClassMessage(roomId(), "3");
    } else {
        // Hand-raising is handled as switched off: an own on-mic publish stops.
        slot_ChatRoom_LianMaiFuncSwitchStatusCallBack(roomId(), false);
        releaseMediaRole();
    }
    m_left = true;

    UserSelf* self = UserSelf::Instance();
    self->SendEnterLessonRequest(m_classInfo, ClassLogin::Leave);
    ChatRoomModule::SendMemberEnterMessage(roomId(), 0, self->userIdText.toStdString(),
                                           self->nick.toStdString());
    ChatRoomModule::Exit(roomId());
    m_inChatRoom = false;

    stopRequestTimers();
    m_micPollTimer->stop();
    // The player ends now, whenever the window goes.
    stopSoundPlayer();
    delete m_queuePopup.data();
    if (m_chatRoomRetryTimer) {
        m_chatRoomRetryTimer->stop();
        m_chatRoomRetryTimer->deleteLater();
        m_chatRoomRetryTimer = nullptr;
    }
    dropOverlay();
    disconnectServices();
    if (m_tip) m_tip->reject();
    LogWrite(LOG_DEBUG, "ClassRoom %d left", m_classInfo.classId);
}

// ---- entering ---------------------------------------------------------------------------------------------

void ClassHallForm::sendAccessRequest() {
    UserSelf::Instance()->SendAccessLessonRequest(m_classInfo.classId);
    m_linkState = 0;
    showOverlay();
}

void ClassHallForm::slot_AccessClassCallBack(ClassLinkStatus type) {
    if (m_left) return;
    if (type == ClassLink::Granted) {
        m_linkState = 1;
        UserSelf::Instance()->SendEnterLessonRequest(m_classInfo, ClassLogin::Enter);
        m_linkState = 3;
    } else if (type == ClassLink::Refused) {
        m_linkState = 2;
        failAndClose(QString::fromUtf8("链接教室失败，请退出再重试"));
    }
}

void ClassHallForm::slot_enterClassRoomTimerCallBack() { m_enterRetry->tick(); }

void ClassHallForm::slot_EnterClassroom(const ClassInfo& info, ClassLoginType type) {
    if (m_left || info.classId != m_classInfo.classId || type != ClassLogin::Enter) return;
    if (m_stateReread != Reread::None) {
        if (m_stateReread == Reread::Pending) applyRereadState(info);
        m_stateReread = Reread::None;
        return;
    }
    m_classInfo.classStatus = info.classStatus;
    m_classInfo.cameraShared = info.cameraShared;
    m_classInfo.screenShared = info.screenShared;
    m_classInfo.areaShared = info.areaShared;
    m_classInfo.muteAll = info.muteAll;
    m_classInfo.handRaiseOpen = info.handRaiseOpen;
    m_classInfo.teacherId = info.teacherId;
    m_teacherFromServer = !info.teacherId.isEmpty();

    enterChatRoom();
    updateLessonPages();
    // A room muted for all locks the input without a new line: the flag is already set.
    if (m_classInfo.muteAll == 1) slot_AllMebTempMute(roomId(), std::string(), true);
    m_enterRetry->answered();
    hideOverlay();

    const bool lesson = m_classInfo.classStatus == 1;
    if (isTeacher()) {
        if (!lesson) return;
        // A teacher who comes back into a running lesson starts without sharing.
        m_classInfo.cameraShared = 0;
        m_classInfo.screenShared = 0;
        ui->toolButton_areaShare->setChecked(false);
        ui->toolButton_windowShare->setChecked(false);
        ui->toolButton_camera->setChecked(false);
        return;
    }
    if (lesson && (m_classInfo.cameraShared == 1 || m_classInfo.screenShared == 1) &&
        m_classInfo.handRaiseOpen == 1)
        sendOnWheatQueueRequest();
}

// The class's state as read again once in the chat room (entered first or again): what the teacher changed
// meanwhile was said to a room this member was not in.
void ClassHallForm::applyRereadState(const ClassInfo& info) {
    if (info.muteAll != m_classInfo.muteAll) slot_AllMebTempMute(roomId(), std::string(), info.muteAll == 1);
    const bool wasShared = m_classInfo.cameraShared == 1 || m_classInfo.screenShared == 1;
    const bool handRaiseClosed = m_classInfo.handRaiseOpen == 1 && info.handRaiseOpen != 1;
    const bool changed =
        info.classStatus != m_classInfo.classStatus || info.cameraShared != m_classInfo.cameraShared ||
        info.screenShared != m_classInfo.screenShared || info.areaShared != m_classInfo.areaShared ||
        info.handRaiseOpen != m_classInfo.handRaiseOpen;
    if (changed) {
        LogWrite(LOG_DEBUG,
                 "ClassRoom %d: state changed before the chat room was entered (lesson %d, flags %d%d%d%d)",
                 m_classInfo.classId, info.classStatus, info.cameraShared, info.screenShared, info.areaShared,
                 info.handRaiseOpen);
        m_classInfo.classStatus = info.classStatus;
        m_classInfo.cameraShared = info.cameraShared;
        m_classInfo.screenShared = info.screenShared;
        m_classInfo.areaShared = info.areaShared;
        m_classInfo.handRaiseOpen = info.handRaiseOpen;
        const bool shared = m_classInfo.cameraShared == 1 || m_classInfo.screenShared == 1;
        // A share that ended meanwhile stops here; the pages only start plays.
        if (wasShared && !shared) ClassMediaBase::current()->stopShare();
        // Closed meanwhile: the queue and an own on-mic publish go as when the switch's notice comes.
        if (handRaiseClosed) slot_ChatRoom_LianMaiFuncSwitchStatusCallBack(roomId(), false);
        updateLessonPages();
    }
    // Back in the room, the queue may have changed unheard too; at the first entry it was just asked.
    if ((changed || m_roomEntries > 1) && m_classInfo.classStatus == 1 &&
        (m_classInfo.cameraShared == 1 || m_classInfo.screenShared == 1) && m_classInfo.handRaiseOpen == 1)
        sendOnWheatQueueRequest();
}

void ClassHallForm::rereadClassState() {
    if (m_left || m_stateReread != Reread::Pending) return;
    // The business link may come back after the room (the services restarting): asked again until it goes.
    if (!UserSelf::Instance()->SendEnterLessonRequest(m_classInfo, ClassLogin::Enter))
        QTimer::singleShot(kRereadRetryMs, this, &ClassHallForm::rereadClassState);
}

void ClassHallForm::teacherChangedState() {
    if (m_stateReread == Reread::Pending) m_stateReread = Reread::Superseded;
}

void ClassHallForm::slot_EnterClassroomFailed(const ClassInfo& info, ClassLoginType type) {
    if (m_left || info.classId != m_classInfo.classId || type != ClassLogin::Enter) return;
    if (m_stateReread != Reread::None) {
        // The class was entered already; the flags received so far stand.
        m_stateReread = Reread::None;
        LogWrite(LOG_WARMING, "ClassRoom %d: the state was not read again", m_classInfo.classId);
        return;
    }
    failAndClose(QString::fromUtf8("进入教室失败，请退出再重试"));
}

void ClassHallForm::enterChatRoom() {
    if (g_pIMLoginState->status.load() == kIMLoginStatusLoggedIn) {
        if (m_chatRoomRetryTimer) {
            m_chatRoomRetryTimer->stop();
            m_chatRoomRetryTimer->deleteLater();
            m_chatRoomRetryTimer = nullptr;
        }
        const UserSelf* self = UserSelf::Instance();
        ChatRoomModule::SetEnterInfo(
            ClassRoomText::memberExtension(self->nick, self->icon, m_classInfo.role));
        ChatRoomModule::Enter(roomId());
        return;
    }
    // The IM login is not through yet: try again every 3 s for as long as the window lives.
    if (m_chatRoomRetryTimer) return;
    m_chatRoomRetryTimer = new QTimer(this);
    connect(m_chatRoomRetryTimer, &QTimer::timeout, this, &ClassHallForm::slot_EnterChatrRoom_timeOut);
    m_chatRoomRetryTimer->start(kChatRoomRetryMs);
}

void ClassHallForm::slot_EnterChatrRoom_timeOut() {
    if (m_left) return;
    enterChatRoom();
}

void ClassHallForm::slot_ChatRoomInfoCallBack(int, const nim_chatroom::ChatRoomInfo& info,
                                              const nim_chatroom::ChatRoomMemberInfo& my_info) {
    if (m_left || info.id_ != roomId() || m_inChatRoom) return;
    // The member list is filled again from the query's answers.
    m_memberModel->clear();
    updateMemberCount();
    ChatRoomModule::QueryOnlineMembers(roomId());
    const UserSelf* self = UserSelf::Instance();
    ChatRoomModule::SendMemberEnterMessage(roomId(), 1, self->userIdText.toStdString(),
                                           self->nick.toStdString());
    m_inChatRoom = true;
    ++m_roomEntries;
    if (m_inputLock.roomLost) {
        m_inputLock.roomLost = false;
        applyInputLock();
    }
    if (!isTeacher()) {
        // Flags the teacher sent before this entry never reach it: the class's state is read again.
        m_stateReread = Reread::Pending;
        rereadClassState();
    } else if (m_refusedNotices != 0) {
        announceRefusedNotices();
    }
    if (my_info.is_muted_ != m_inputLock.ownMuted) {
        m_inputLock.ownMuted = my_info.is_muted_;
        applyInputLock(!my_info.is_muted_);
    }
}

void ClassHallForm::slot_ChatRoomErrorCode(int code, std::string&) {
    if (code == 200) return;
    // The chat-room module enters again by itself.
    LogWrite(LOG_ERROR, "ChatRoom Enter Failed， want to ReEnter Begin, ErrorCode = %d", code);
}

void ClassHallForm::slot_ChatRoomLinkConditionCallBack(int64_t room_id,
                                                       nim_chatroom::NIMChatRoomLinkCondition condition) {
    if (m_left || room_id != roomId()) return;
    LogWrite(LOG_WARMING, "ChatRoom %lld link condition %d", static_cast<long long>(room_id),
             static_cast<int>(condition));
    if (condition != nim_chatroom::kNIMChatRoomLinkConditionDead) return;
    // Out of the room: the entry that follows counts as the first, with the member list asked again.
    LogWrite(LOG_WARMING, "ChatRoom %lld lost with the IM link, entering it again",
             static_cast<long long>(room_id));
    setRoomLost();
}

void ClassHallForm::setRoomLost() {
    m_inChatRoom = false;
    if (m_inputLock.roomLost) return;
    m_inputLock.roomLost = true;
    applyInputLock();
}

void ClassHallForm::slot_ChatRoomReEnterFailed(int64_t room_id, int error_code) {
    if (m_left || room_id != roomId()) return;
    LogWrite(LOG_ERROR, "ChatRoom %lld not entered again, ErrorCode = %d", static_cast<long long>(room_id),
             error_code);
    // Shown once the SDK thread is let go: it waits for this slot.
    QTimer::singleShot(0, this, [this] {
        if (m_left) return;
        runTip(newTip(QString::fromUtf8("与聊天室的连接已断开，请退出教室后重新进入"), false));
    });
}

void ClassHallForm::slot_ChatRoomExitCallBack(int64_t roomid, int,
                                              nim_chatroom::NIMChatRoomExitReason reson) {
    if (m_left || roomid != roomId() || reson != nim_chatroom::kNIMChatRoomExitReasonKickByManager) return;
    showKickedAndClose();
}

void ClassHallForm::slot_GetChatRoomTeachaerUserCardCallBack(const std::list<nim::UserNameCard>& cards) {
    if (m_left) return;
    for (const nim::UserNameCard& card : cards) {
        showTeacherName(QString::fromStdString(card.GetName()));
        ui->label_teacherIcon->show();
        ui->label_teacherIcon->setHeadImage(QString::fromStdString(card.GetIconUrl()), false);
    }
}

// ---- busy overlay and tips --------------------------------------------------------------------------------

void ClassHallForm::showOverlay() {
    if (!m_joining) {
        m_joining = new JoiningWidget(ui->widget_total);
        m_joining->setGeometry(0, 0, width(), height());
    }
    m_joining->show();
    m_joining->raise();
}

void ClassHallForm::hideOverlay() {
    if (m_joining && m_joining->isVisible()) m_joining->hide();
}

void ClassHallForm::dropOverlay() {
    if (!m_joining) return;
    m_joining->hide();
    delete m_joining.data();
}

BaseTipWidget* ClassHallForm::newTip(const QString& text, bool wide) {
    auto* tip = new BaseTipWidget(nullptr);
    tip->ui->pushButton_cancel->hide();
    if (wide) tip->resize(391, 210);
    tip->setMessageText(text);
    return tip;
}

bool ClassHallForm::runTip(BaseTipWidget* tip) {
    // A tip still open is ended, not deleted: its modal loop is further down this stack and its own
    // call deletes it when the loop returns.
    if (m_tip) m_tip->reject();
    m_tip = tip;
    QPointer<ClassHallForm> self(this);
    QPointer<BaseTipWidget> guard(tip);
    tip->exec();
    delete guard.data();
    // The window may have been closed and deleted while the box was open.
    return self && !m_left;
}

void ClassHallForm::failAndClose(const QString& text, bool wide) {
    // No timer may raise a second tip under this one.
    stopRequestTimers();
    if (!runTip(newTip(text, wide))) return;
    close();
}

void ClassHallForm::stopRequestTimers() {
    m_enterRetry->stop();
    m_startLessonRetry->stop();
    m_pushUrlRetry->stop();
    m_funcFlagRetry->stop();
    m_queueRetry->stop();
}
