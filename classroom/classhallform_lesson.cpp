// The classroom window: lesson-state pages, the teacher's lesson control, the class messages "2" and "3"
// and the resend rule of the window's business-server requests.
#include <QDateTime>

#include "basetipwidget.h"
#include "chatroommodule.h"
#include "classhallform.h"
#include "classroomtext.h"
#include "czegosdkinterface.h"
#include "log.h"
#include "onmicrules.h"
#include "requestretry.h"
#include "ui_classhallform.h"
#include "usermodule.h"
#include "userself.h"

// ---- lesson-state pages -----------------------------------------------------------------------------------

void ClassHallForm::showInitialPage() {
    showTeacherName(QString::fromUtf8("暂未上课"));
    ui->label_teacherIcon->hide();
    ui->pushButton_flower->setEnabled(false);
    if (m_classInfo.role == 1) {
        showTeacherPage(false);
        ui->stackedWidget_teacher->setCurrentIndex(0);
    } else {
        showStudentPages(1);
    }
}

void ClassHallForm::updateLessonPages() {
    const QString title =
        ClassRoomText::classTitle(m_classInfo.classId, m_classInfo.courseName, m_classInfo.className);
    const QString shown = ClassRoomText::shortTitle(title);
    ui->label_classname->setText(shown);
    ui->label_classname->setToolTip(shown == title ? QString() : title);
    setStudentVideoDrawnBySdk(false);

    const QByteArray teacherName = m_classInfo.teacherName.toUtf8();
    if (m_classInfo.classStatus == 1) {
        if (m_classInfo.role == 1 && isTeacher()) {
            takeTeacherMediaRole();
            CZegoSDKInterface::Instance()->SetExternalCaptureActive(true);
            showTeacherPage(true);
            ui->widget_raiseHand->show();
            ui->pushButton_flower->setEnabled(false);
            showTeacherName(UserSelf::Instance()->nick);
            showOwnAvatar();
        } else {
            UserModule::GetChatRoomTeacherCard(m_classInfo.teacherId.toStdString());
            const bool shared = m_classInfo.cameraShared == 1 || m_classInfo.screenShared == 1;
            // Also under the video: the hint of a share that ended must not outlast the next one.
            ui->label_hint->setText(QString::fromUtf8("老师正在准备资料，请同学们耐心等待！"));
            showStudentPages(shared ? 0 : 2);
            LogWrite(LOG_DEBUG, "%s In class, load class interface  ", teacherName.constData());
            ui->pushButton_flower->setEnabled(true);
            startStudentPlay();
        }
    } else {
        ui->widget_raiseHand->hide();
        ui->label_teacherIcon->hide();
        ui->pushButton_flower->setEnabled(false);
        showTeacherName(QString::fromUtf8("暂未上课"));
        if (m_classInfo.role == 0 || m_classInfo.role == 2) {
            showStudentPages(1);
            stopStudentPlay();
        } else if (m_classInfo.role == 1) {
            slot_resizeClassHallForm(false);
            showTeacherPage(false);
            ui->stackedWidget_teacher->setCurrentIndex(0);
            releaseMediaRole();
        }
        LogWrite(LOG_DEBUG, " %s After class, load the interface ", teacherName.constData());
    }
    // The room-wide and own mute outlast the lesson pages' button states.
    setForbiddenButtonState(m_classInfo.muteAll != 1);
    if (m_inputLock.locked()) applyInputLock();
}

void ClassHallForm::showTeacherPage(bool lessonOn) {
    applyHandRaiseControls(handRaiseControlsWanted() && isTeacher());
    ui->stackedWidget_leftButton->setCurrentIndex(0);
    ui->stackedWidget_student->hide();
    ui->stackedWidget_teacher->show();
    ui->toolButton_classOver->setVisible(lessonOn);
    ui->toolButton_classing->setVisible(!lessonOn);
    ui->toolButton_camera->setEnabled(lessonOn);
    ui->toolButton_windowShare->setEnabled(lessonOn);
    ui->toolButton_areaShare->setEnabled(lessonOn);
}

void ClassHallForm::showStudentPages(int page) {
    ui->stackedWidget_leftButton->setCurrentIndex(1);
    ui->stackedWidget_teacher->hide();
    ui->stackedWidget_student->show();
    ui->stackedWidget_student->setCurrentIndex(page);
    applyHandRaiseControls(handRaiseControlsWanted());
    ui->pushButton_forbidden->setVisible(m_classInfo.role != 0);
}

void ClassHallForm::showTeacherName(const QString& name) {
    // Plain text: the name comes from another user.
    ui->textEdit_teachername->setPlainText(ClassRoomText::shortName(name));
}

void ClassHallForm::showOwnAvatar() {
    ui->label_teacherIcon->show();
    ui->label_teacherIcon->setHeadImage(UserSelf::Instance()->icon, false);
}

void ClassHallForm::restoreFullLayout() {
    ui->stackedWidget_teacher->show();
    ui->stackedWidget_student->hide();
    ui->widget_total->setMinimumSize(1330, 728);
    ui->widget_total->setMaximumSize(kUnbounded, kUnbounded);
    setMinimumSize(1330, 728);
    setBaseSize(1330, 728);
    setMaximumSize(kUnbounded, kUnbounded);
    ui->pushButton_max->show();
}

bool ClassHallForm::handRaiseControlsWanted() const {
    return m_classInfo.classStatus == 1 && (m_classInfo.cameraShared == 1 || m_classInfo.screenShared == 1) &&
           m_classInfo.handRaiseOpen == 1;
}

void ClassHallForm::applyHandRaiseControls(bool show) {
    ui->widget_micList->hide();
    ui->toolButton_handStatus->hide();
    ui->widget_onWheatList->hide();
    ui->checkBox_micStatus->hide();
    ui->widget_raiseHand->hide();
    ui->line->hide();
    if (!show) return;
    if (isTeacher()) {
        // The queue's rows with its count: a publish that came back (the services restarted) shows the
        // controls again, rows included.
        ui->label_queue->setVisible(m_classInfo.handRaiseOpen == 1);
        ui->widget_onWheatList->setVisible(m_classInfo.handRaiseOpen == 1);
        ui->checkBox_micStatus->show();
        ui->widget_micList->show();
        ui->line->show();
        ui->widget_raiseHand->show();
    } else {
        ui->toolButton_handStatus->show();
        ui->widget_raiseHand->show();
        ui->widget_micList->show();
        ui->line->show();
        ui->widget_onWheatList->show();
        ui->label_queue->show();
    }
}

// Opened, the room is told once the server has the flag (slot_ClassFuncFlagModifyCallBack); closed, at
// once.
void ClassHallForm::switchHandRaise(bool on) {
    ui->label_queue->setText(QString::fromUtf8("正在排队:0/%1").arg(OnMicRules::kMaxQueue));
    slot_CleanMicSeqList();
    m_currentOnMicId = 0;
    // Polls on their way tell of the queue before the switch.
    ++m_queueSwitches;
    if (on) {
        m_classInfo.handRaiseOpen = 1;
        m_micPollTimer->start(OnMicRules::kPollMs);
        ui->checkBox_micStatus->setText(QString::fromUtf8("关闭举手"));
        ui->label_queue->show();
        ui->widget_onWheatList->show();
    } else {
        m_classInfo.handRaiseOpen = 0;
        ui->checkBox_micStatus->setText(QString::fromUtf8("开启举手"));
        ui->checkBox_micStatus->setChecked(false);
        ui->widget_onWheatList->hide();
        ui->label_queue->hide();
        m_micPollTimer->stop();
        stopSoundPlayer();
        m_handRaiseNoticeDue = false;
        ChatRoomModule::SendMicStatus(roomId(), 0);
    }
}

// With the share or the lesson over, hand-raising closes as the switch closes it: the box unticked, the
// students told, the poll and the sound player stopped. Only the flag would leave the students' hands
// pointing at a queue nobody polls. Its controls come back with the next published share.
void ClassHallForm::closeHandRaise() {
    if (m_classInfo.handRaiseOpen == 1) switchHandRaise(false);
    m_classInfo.handRaiseOpen = 0;
    applyHandRaiseControls(false);
}

// What the refused notices told, as it stands now; the flags go to the server again too, which may have
// lost a change made just before it stopped.
void ClassHallForm::announceRefusedNotices() {
    const int notices = m_refusedNotices;
    m_refusedNotices = 0;
    LogWrite(LOG_DEBUG, "ClassRoom %d: telling the room again what refused notices told (%d)",
             m_classInfo.classId, notices);
    if (notices & ChatSendTracker::kLessonNotice)
        ChatRoomModule::SendClassMessage(roomId(), m_classInfo.classStatus == 1 ? "2" : "3");
    if (notices & ChatSendTracker::kShareNotice) {
        const int on = m_classInfo.cameraShared == 1   ? 4
                       : m_classInfo.screenShared == 1 ? 3
                       : m_classInfo.areaShared == 1   ? 5
                                                       : 0;
        ChatRoomModule::SendFunctionMessage(roomId(), on != 0 ? on : m_refusedShareFlag, on != 0);
    }
    if (notices & ChatSendTracker::kMuteNotice)
        ChatRoomModule::SendAllMuteMessage(roomId(), m_classInfo.muteAll == 1 ? "7" : "8");
    if (notices & ChatSendTracker::kHandRaiseNotice) {
        ChatRoomModule::SendMicStatus(roomId(), m_classInfo.handRaiseOpen == 1 ? 1 : 0);
        if (m_classInfo.handRaiseOpen == 1 && !m_micInfos.isEmpty()) {
            std::list<nim_chatroom::ChatRoomMemberInfo> queue;
            for (const ConsumerInfo& user : m_micInfos) {
                nim_chatroom::ChatRoomMemberInfo member;
                member.account_id_ = std::to_string(user.userId);
                member.nick_ = user.nick.toStdString();
                queue.push_back(member);
            }
            ChatRoomModule::SendMicList(roomId(), queue);
        }
    }
    // Without the resend timer: a link not back yet must not end the class with a time-out tip.
    if (notices &
        (ChatSendTracker::kShareNotice | ChatSendTracker::kHandRaiseNotice | ChatSendTracker::kMuteNotice))
        sendClassFlags();
}

// ---- lesson control ---------------------------------------------------------------------------------------

void ClassHallForm::on_toolButton_classing_clicked() {
    CZegoSDKInterface::Instance()->SetExternalCaptureActive(true);
    showTeacherPage(true);
    m_requestedLessonStatus = 1;
    sendStartLessonRequest();
    m_classInfo.teacherId = UserSelf::Instance()->userIdText;
    showTeacherName(m_classInfo.teacherName);
    showOwnAvatar();
    LogWrite(LOG_DEBUG, "%d Send a Class notice to students", m_classInfo.classId);
}

void ClassHallForm::on_toolButton_classOver_clicked() {
    CZegoSDKInterface::Instance()->SetExternalCaptureActive(false);
    showTeacherPage(false);
    ui->stackedWidget_teacher->setCurrentIndex(0);
    if (m_classInfo.cameraShared == 1) stopMediaCamera();
    if (m_classInfo.screenShared == 1) stopMediaShare();
    closeHandRaise();
    m_classInfo.cameraShared = 0;
    m_classInfo.screenShared = 0;
    ui->toolButton_areaShare->setChecked(false);
    ui->toolButton_windowShare->setChecked(false);
    ui->toolButton_camera->setChecked(false);
    m_classInfo.teacherId.clear();
    ui->label_teacherIcon->hide();
    showTeacherName(QString::fromUtf8("暂未上课"));
    restoreFullLayout();
    m_requestedLessonStatus = 0;
    sendStartLessonRequest();
}

void ClassHallForm::sendStartLessonRequest() {
    if (!UserSelf::Instance()->SendStartLessonRequest(m_classInfo.classId, UserSelf::Instance()->userId,
                                                      m_requestedLessonStatus, 1))
        LogWrite(LOG_DEBUG, "Send request failed");
    requestSent(m_startLessonRetry);
}

void ClassHallForm::slot_reportLessonStatus(ClassStatus status) {
    if (m_left) return;
    requestAnswered(m_startLessonRetry);
    m_classInfo.classStatus = status;
    ChatRoomModule::SendClassMessage(roomId(), status == ClassState::Begun ? "2" : "3");
    updateLessonPages();
}

void ClassHallForm::slot_requestStartLessonFailed() {
    if (m_left) return;
    requestAnswered(m_startLessonRetry);
    stopRequestTimers();
    BaseTipWidget* tip = newTip(QString::fromUtf8("设置上/下课状态失败，请稍后重试"), true);
    // The page goes back to what it showed before the request.
    showTeacherPage(m_requestedLessonStatus == 0);
    if (!runTip(tip)) return;
    close();
}

// Lesson start and end as the other members receive them, only from the class's teacher. A teacher learnt
// from a lesson start is forgotten with its lesson; the one the server named stays.
void ClassHallForm::slot_StartLessonCallBack(int64_t room_id, const std::string&, const std::string& nickname,
                                             const std::string& teacher_id, int sender_type) {
    if (m_left || room_id != roomId() || !fromClassTeacher(teacher_id, sender_type, "lesson start")) return;
    teacherChangedState();
    m_classInfo.classStatus = 1;
    m_classInfo.teacherId = QString::fromStdString(teacher_id);
    m_classInfo.teacherName = QString::fromStdString(nickname);
    updateLessonPages();
}

void ClassHallForm::slot_OverLessonCallBack(int64_t roomid, const std::string& sender_id, int sender_type) {
    if (m_left || roomid != roomId() || !fromClassTeacher(sender_id, sender_type, "lesson end")) return;
    teacherChangedState();
    m_classInfo.classStatus = 0;
    if (!m_teacherFromServer) m_classInfo.teacherId.clear();
    updateLessonPages();
}

bool ClassHallForm::fromClassTeacher(const std::string& sender, int senderType, const char* what) const {
    const bool taken = m_classInfo.teacherId.isEmpty()
                           ? senderType == nim_chatroom::kNIMChatRoomMemberTypeManager
                           : QString::fromStdString(sender) == m_classInfo.teacherId;
    if (!taken) LogWrite(LOG_WARMING, "%s from %s ignored, not the class's teacher", what, sender.c_str());
    return taken;
}

// ---- the requests' resend rule ----------------------------------------------------------------------------

void ClassHallForm::requestSent(RequestRetry* retry) {
    retry->sent();
    showOverlay();
}

void ClassHallForm::requestAnswered(RequestRetry* retry) {
    retry->answered();
    dropOverlay();
}

void ClassHallForm::sendPushStreamUrlRequest(int kind) {
    m_pushUrlKind = kind;
    UserSelf::Instance()->SendPushStreamUrlRequest(m_classInfo.classId, UserSelf::Instance()->userId, kind);
    requestSent(m_pushUrlRetry);
}

void ClassHallForm::sendClassFlags(bool resend) {
    // A request the link dropped is not asked: its resend is, and its answer opens the gate.
    if (!UserSelf::Instance()->SendClassFunctionFlagRequest(
            m_classInfo.classId, m_classInfo.cameraShared, m_classInfo.screenShared, m_classInfo.areaShared,
            m_classInfo.muteAll, m_classInfo.handRaiseOpen, m_streamUrls)) {
        LogWrite(LOG_WARMING, "ClassRoom %d: flag request not sent, the link is not ready",
                 m_classInfo.classId);
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (resend)
        m_flagAnswers.resent(m_classInfo.handRaiseOpen, now);
    else
        m_flagAnswers.sent(m_classInfo.handRaiseOpen, now);
}

void ClassHallForm::sendClassFunctionFlagRequest() {
    sendClassFlags();
    requestSent(m_funcFlagRetry);
}

void ClassHallForm::askOnMicQueue(qint64 teacherIdOnWire, bool resend) {
    if (!UserSelf::Instance()->SendOnWheatOrderAndStatusRequest(m_classInfo.classId, teacherIdOnWire)) {
        LogWrite(LOG_WARMING, "ClassRoom %d: queue request not sent, the link is not ready",
                 m_classInfo.classId);
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (resend)
        m_queueAnswers.resent(m_queueSwitches, now);
    else
        m_queueAnswers.sent(m_queueSwitches, now);
}

void ClassHallForm::sendOnWheatQueueRequest() {
    askOnMicQueue(m_classInfo.teacherId.toLongLong());
    requestSent(m_queueRetry);
}

bool ClassHallForm::queueAnswerCurrent() {
    m_queueAnswerStale = m_queueAnswers.answered(QDateTime::currentMSecsSinceEpoch()) != m_queueSwitches;
    return !m_queueAnswerStale;
}

void ClassHallForm::slot_ClassFuncFlagModifyCallBack() {
    if (m_left) return;
    const int handRaise = m_flagAnswers.answered(QDateTime::currentMSecsSinceEpoch());
    // An answer that stood for an earlier request leaves the timer on: a later request still waits, and
    // its resend's answer comes in any case.
    if (!m_flagAnswers.waiting()) requestAnswered(m_funcFlagRetry);
    if (!m_handRaiseNoticeDue || handRaise != 1 || m_classInfo.handRaiseOpen != 1) return;
    m_handRaiseNoticeDue = false;
    ChatRoomModule::SendMicStatus(roomId(), 1);
}

void ClassHallForm::slot_UserSelf_ReqMicSeqListCallBack(
    qint64 room_id, const std::list<nim_chatroom::ChatRoomMemberInfo>& infos) {
    if (m_left) return;
    requestAnswered(m_queueRetry);
    const bool current = queueAnswerCurrent();
    // The class id comes as room_id.
    if (!current || room_id != m_classInfo.classId || !queueAnswerWanted()) return;
    const std::list<nim_chatroom::ChatRoomMemberInfo> usable = OnMicRules::Usable(infos);
    if (isTeacher() && OnMicRules::Differs(OnMicRules::Ids(m_micInfos), usable))
        ChatRoomModule::SendMicList(roomId(), usable);
    slot_ChatRoom_MicSeqListGetCallBack(roomId(), usable);
}

void ClassHallForm::slot_MicListGetStatusCallBack() {
    if (m_left) return;
    queueAnswerCurrent();
    // The teacher's poll shares this answer; it leaves the teacher's timer and overlay alone.
    if (isTeacher()) {
        m_queueRetry->clearCount();
        return;
    }
    requestAnswered(m_queueRetry);
}

void ClassHallForm::slot_SendStartLessonReqTimeoutCallBack() { m_startLessonRetry->tick(); }
void ClassHallForm::slot_SendClassFunctionFlagReqTimeoutCallBack() { m_funcFlagRetry->tick(); }
void ClassHallForm::slot_SendPushStreamUrlReqTimeoutCallBack() { m_pushUrlRetry->tick(); }
void ClassHallForm::slot_StuAccClassRoomReqMiclistTimeoutCallBack() { m_queueRetry->tick(); }
