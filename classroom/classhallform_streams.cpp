// The classroom window's live streams and sharing: the push address, publishing the teacher's camera or
// shared screen, announcing it to the room and the server, the students' play, the flags students receive
// and the retries after live-SDK failures.
#include <QTimer>

#include "basetipwidget.h"
#include "chatroomcallback.h"
#include "chatroommodule.h"
#include "classhallform.h"
#include "classmediabase.h"
#include "czegosdkcallbacksignal.h"
#include "czegosdkinterface.h"
#include "log.h"
#include "mediadevice.h"
#include "teachermedia.h"
#include "ui_classhallform.h"
#include "userself.h"

namespace {
// Function flags of the classroom protocol.
constexpr int kFlagScreen = 3;
// These numbers travel in SendFunctionMessage and are matched again in
// slot_ChatRoomFunctionCallBack, so changing one changes what every participant in the room must
// understand.
constexpr int kFlagCamera = 4;
constexpr int kFlagArea = 5;

// Pages of stackedWidget_teacher and stackedWidget_student.
constexpr int kTeacherPageIdle = 0;
// The page numbers are positions in the stacked widgets of the .ui form; inserting or moving a
// page there means these constants must change with it.
constexpr int kTeacherPageNoCamera = 3;
constexpr int kTeacherPageCamera = 4;
constexpr int kStudentPagePrepare = 2;

const char kPublishTitle[] = "test";
}  // namespace

// A blocking queued connection makes the emitting thread wait until the slot has returned. It
// works only while the signal comes from another thread than the window's; emitted from the
// window's own thread it would deadlock. The same wait means a slow slot holds up the thread that
// reported the event.
void ClassHallForm::connectStreams() {
    const auto blocking = Qt::BlockingQueuedConnection;
    UserSelf* self = UserSelf::Instance();
    connect(self, &UserSelf::signal_setPushStreamUrl, this, &ClassHallForm::slot_setPushStreamUrl, blocking);
    connect(self, &UserSelf::signal_setPushStreamUrlFailed, this, &ClassHallForm::slot_setPushStreamUrlFailed,
            blocking);
    connect(nim_zelquor::ChatRoomCallback::GetInstance(),
            &nim_zelquor::ChatRoomCallback::signal_ChatRoomFunctionCallBack, this,
            &ClassHallForm::slot_ChatRoomFunctionCallBack, blocking);

    CZegoSDKCallBackSignal* live = CZegoSDKCallBackSignal::Instance();
    connect(live, &CZegoSDKCallBackSignal::signal_TeacherSendStreamUrl, this,
            &ClassHallForm::slot_TeacherSendStreamUrl, blocking);
    connect(live, &CZegoSDKCallBackSignal::signal_ZegoStartPublishStatus, this,
            &ClassHallForm::slot_ZegoStartPublishStatus, blocking);
    connect(live, &CZegoSDKCallBackSignal::signal_ZegoStopPublishStatus, this,
            &ClassHallForm::slot_ZegoStopPublishStatus, blocking);
    connect(live, &CZegoSDKCallBackSignal::signal_ZegoLoginChannelStatus, this,
            &ClassHallForm::slot_ZegoLoginChannelStatus, blocking);
    connect(live, &CZegoSDKCallBackSignal::signal_ZegoReplayStream, this,
            &ClassHallForm::slot_ZegoReplayStream, blocking);
    // Plainly queued, unlike the connections above: the emitter does not wait for the notice to be
    // shown.
    connect(live, &CZegoSDKCallBackSignal::signal_ZegoMicrophoneGone, this,
            &ClassHallForm::showMicrophoneGone, Qt::QueuedConnection);
    // The video area keeps its waiting picture until the stream's first picture is drawn over it.
    connect(live, &CZegoSDKCallBackSignal::signal_ZegoVideoSizeChanged, this,
            [this](const QString&, int, int) {
                // The signal's stream name and size are ignored; it serves only as proof that a
                // picture has arrived. A signal that comes when nothing is being played must not
                // take the waiting picture away.
                if (m_studentPlaying) setStudentVideoDrawnBySdk(true);
            });
}

// The tip is created at the first loss and then only hidden and shown, so repeated losses reuse
// one window. It is a child of this window and is deleted with it.
void ClassHallForm::showMicrophoneGone(bool gone) {
    if (!gone) {
        // The microphone can be reported present before it was ever reported gone, and then there
        // is no tip yet.
        if (m_micGoneTip) m_micGoneTip->hide();
        return;
    }
    if (!m_micGoneTip) {
        // Not modal: the class goes on, with silence sent for the microphone.
        m_micGoneTip = new BaseTipWidget(this);
        m_micGoneTip->ui->pushButton_cancel->hide();
        m_micGoneTip->setMessageText(QString::fromUtf8("麦克风已断开，正在发送静音，请重新连接麦克风"));
    }
    m_micGoneTip->show();
}

void ClassHallForm::disconnectStreams() {
    // The teacher role outlives the window; a share frame closed later must not reach a window that left.
    QObject::disconnect(TeacherMedia::instance(), nullptr, this, nullptr);
}

// Built anew for each result, so the retry decision is made with the class, user and role that
// hold at that moment.
StreamRetry::Who ClassHallForm::streamWho() const {
    StreamRetry::Who who;
    who.classId = m_classInfo.classId;
    who.userId = UserSelf::Instance()->userId;
    who.teacher = isTeacher();
    return who;
}

// ---- push address and publishing --------------------------------------------------------------------------

void ClassHallForm::slot_setPushStreamUrl(QString PushStreamUrl) {
    if (m_left) return;
    // Done before the checks below, so that an address which is then ignored still counts as the
    // answer to the request.
    requestAnswered(m_pushUrlRetry);
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    if (sdk->IsPublishing()) {
        LogWrite(LOG_DEBUG, "ClassRoom %d: push address while publishing, ignored", m_classInfo.classId);
        return;
    }
    const QByteArray url = PushStreamUrl.toUtf8();
    // For the teacher the stream id, role, capture mode and channel id must all be set before the
    // login, because publishing follows from the login's success without coming back here.
    // SetChannelId also has to precede the login call itself, which reads the id back through
    // ChannelId().
    if (m_classInfo.role == 1 && isTeacher()) {
        sdk->SetPublishStreamId(url.constData());
        sdk->SetPublishRole(1);
        sdk->SetExternalCaptureActive(true);
        sdk->SetChannelId(m_classInfo.classId);
        // The wrapper publishes once the channel login succeeds.
        sdk->LoginChannel(sdk->ChannelId().c_str(), 1);
    } else if (m_onMicWanted) {
        // The student's path goes straight to publishing with the received address; no channel
        // login is requested here.
        sdk->StartStudentPublish(url.constData());
    } else {
        // Taken off, or another student put on, while the address was on its way.
        LogWrite(LOG_DEBUG, "ClassRoom %d: on-mic push address after the put-on ended, ignored",
                 m_classInfo.classId);
    }
}

void ClassHallForm::slot_setPushStreamUrlFailed() {
    if (m_left) return;
    requestAnswered(m_pushUrlRetry);
    failAndClose(QString::fromUtf8("获取推流地址失败!"), true);
}

void ClassHallForm::slot_TeacherSendStreamUrl(std::string rtmpUrl, std::string flvUrl, std::string hlsUrl) {
    if (m_left) return;
    // The first running share wins in the order camera, screen, area. With cameraShared 0,
    // screenShared 1 and areaShared 1 the result is 3, the screen flag. With no share running it
    // is 0: the room gets no message, but the addresses are still stored and the flag request
    // still goes out.
    const int flag = m_classInfo.cameraShared == 1   ? kFlagCamera
                     : m_classInfo.screenShared == 1 ? kFlagScreen
                     : m_classInfo.areaShared == 1   ? kFlagArea
                                                     : 0;
    if (flag != 0) ChatRoomModule::SendFunctionMessage(roomId(), flag, true);
    m_streamUrls.rtmpUrl = rtmpUrl;
    m_streamUrls.flvUrl = flvUrl;
    m_streamUrls.hlsUrl = hlsUrl;
    sendClassFunctionFlagRequest();
}

// ---- live-SDK results and their retries
// ---------------------------------------------------------------------

void ClassHallForm::slot_ZegoLoginChannelStatus(std::string strClassId, bool bSuccess) {
    if (m_left) return;
    switch (m_streamRetry.loginResult(strClassId, bSuccess, streamWho())) {
        case StreamRetry::Step::RetryLogin:
            // The timer's slot takes no argument, so the id waits in a member until
            // RetryLoginChannel reads it.
            m_reloginChannel = strClassId;
            QTimer::singleShot(StreamRetry::kDelayMs, this, &ClassHallForm::RetryLoginChannel);
            break;
        case StreamRetry::Step::GiveUpLogin: {
            BaseTipWidget* tip = newTip(
                isTeacher() ? QString::fromUtf8("推流失败！") : QString::fromUtf8("播放失败！"), false);
            // Only OK closes the window; the close box leaves it open.
            connect(tip, &BaseTipWidget::signal_okClicked, this, &ClassHallForm::on_pushButton_close_clicked);
            runTip(tip);
            break;
        }
        default:
            break;
    }
}

void ClassHallForm::RetryLoginChannel() {
    // The window can be left during the delay, so the check made when the timer was started is not
    // enough; the republish and replay slots repeat it for the same reason.
    if (m_left) return;
    CZegoSDKInterface::Instance()->LoginChannel(m_reloginChannel.c_str(), 1);
    m_streamRetry.retried();
}

void ClassHallForm::slot_ZegoStartPublishStatus(std::string strClassId, std::string strSteamId,
                                                bool bSuccess) {
    if (m_left) return;
    // Read before publishResult, which may change the count. It is used only in the log lines:
    // with no retry made so far, the first one is logged as 1.
    const int next = m_streamRetry.count() + 1;
    switch (m_streamRetry.publishResult(strClassId, strSteamId, bSuccess, streamWho())) {
        case StreamRetry::Step::ShowControls:
            applyHandRaiseControls(true);
            break;
        case StreamRetry::Step::RepublishMain:
            LogWrite(LOG_DEBUG, "teacher class stream publish failed, retry [retry count: %d]", next);
            m_mainPublishId = strSteamId;
            QTimer::singleShot(StreamRetry::kDelayMs, this, &ClassHallForm::RepublishMainStream);
            break;
        case StreamRetry::Step::RepublishSec:
            // Taken off the microphone meanwhile: a dropped publish is not asked for again.
            if (!m_onMicWanted) break;
            LogWrite(LOG_DEBUG, "onwheat stream publish failed, retry [retry count: %d]", next);
            m_secPublishId = strSteamId;
            QTimer::singleShot(StreamRetry::kDelayMs, this, &ClassHallForm::RepublishSecStream);
            break;
        case StreamRetry::Step::GiveUpSec:
            // If the student has been taken off the microphone meanwhile, there is no failure to
            // report, neither here nor to the room.
            if (!m_onMicWanted) break;
            LogWrite(LOG_DEBUG,
                     "onwheat stream publish failed, retry times access max value, no retry again");
            m_secPublishId.clear();
            // The failure is first handled in this window with the user's own id, as if that
            // user's turn on the microphone had failed, and then the room is told with status 0.
            // The window stays open, while the teacher's final failure below goes through
            // failAndClose.
            slot_LianMaiFailed({UserSelf::Instance()->userId, QString()});
            ChatRoomModule::SendHandsMicSuccStatus(roomId(), 0,
                                                   UserSelf::Instance()->userIdText.toStdString());
            break;
        case StreamRetry::Step::GiveUpMain:
            LogWrite(LOG_DEBUG,
                     "teacher class stream publish failed, retry times access max value, no retry again");
            m_mainPublishId.clear();
            failAndClose(QString::fromUtf8("推流失败！"));
            break;
        default:
            break;
    }
}

// Publishes again under the id that failed, without a new push address or channel login. The
// settings are all repeated before StartPublish because the student's publish uses the same SDK
// object with opposite values for camera, external capture, system sound and role.
void ClassHallForm::RepublishMainStream() {
    if (m_left) return;
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    sdk->EnableCamera(true);
    sdk->SetExternalCaptureActive(true);
    sdk->EnableMixSystemPlayout(true);
    sdk->EnableMic(true);
    sdk->SetPublishRole(1);
    sdk->StartPublish(kPublishTitle, m_mainPublishId.c_str(), nullptr, 0, 0, 0);
    m_streamRetry.retried();
}

void ClassHallForm::RepublishSecStream() {
    // The wish to be on the microphone is checked a second time here, since it can end between the
    // failure and the timer.
    if (m_left || !m_onMicWanted) return;
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    sdk->EnableCamera(false);
    sdk->SetExternalCaptureActive(false);
    sdk->EnableMixSystemPlayout(false);
    sdk->EnableMic(true);
    // Only the on-mic stream sets its own resolution, and like the other settings it must be in
    // place before StartPublish.
    sdk->SetEncodeResolution(640, 480);
    sdk->SetPublishRole(0);
    sdk->StartPublish(kPublishTitle, m_secPublishId.c_str(), nullptr, 0, 0, 0);
    m_streamRetry.retried();
}

void ClassHallForm::slot_ZegoStopPublishStatus(std::string strClassId, std::string) {
    if (m_left) return;
    // The id arrives as text and is compared as a number: "1024" matches class 1024, while text
    // that is not a number becomes 0. Results for another class, and those that reach a student,
    // are dropped.
    if (QString::fromStdString(strClassId).toInt() != m_classInfo.classId || !isTeacher()) return;
    // Hand raising is switched off before the flag request, which takes no arguments and so
    // depends on the state being up to date when it is called.
    switchHandRaise(false);
    sendClassFunctionFlagRequest();
    applyHandRaiseControls(false);
}

void ClassHallForm::slot_ZegoReplayStream(std::string strClassId, std::string strStreamId, uint) {
    if (m_left) return;
    // The main and second stream keep their ids in separate members, so both can wait for a replay
    // at once without one overwriting the other. Two failures of the same stream within the delay
    // share one member, and both timers then play the later id.
    switch (m_streamRetry.playFailed(strClassId, strStreamId, streamWho())) {
        case StreamRetry::Step::ReplayMain:
            m_mainPlayId = strStreamId;
            QTimer::singleShot(StreamRetry::kDelayMs, this, &ClassHallForm::ReplayMainStream);
            break;
        case StreamRetry::Step::ReplaySec:
            m_secPlayId = strStreamId;
            QTimer::singleShot(StreamRetry::kDelayMs, this, &ClassHallForm::ReplaySecStream);
            break;
        default:
            break;
    }
}

void ClassHallForm::ReplayMainStream() {
    if (m_left) return;
    // The teacher may have ended the share or the lesson in the meantime: a stream that is gone is not
    // asked for again.
    if (m_classInfo.classStatus != 1 || (m_classInfo.cameraShared != 1 && m_classInfo.screenShared != 1)) {
        LogWrite(LOG_DEBUG, "ClassRoom %d: %s no longer shared, not played again", m_classInfo.classId,
                 m_mainPlayId.c_str());
        return;
    }
    // The second argument tells the streams apart: 0 for the main stream here, 1 for the second
    // one in ReplaySecStream.
    CZegoSDKInterface::Instance()->PlayStream(m_mainPlayId.c_str(), 0);
}

void ClassHallForm::ReplaySecStream() {
    if (m_left) return;
    CZegoSDKInterface::Instance()->PlayStream(m_secPlayId.c_str(), 1);
}

// ---- the teacher's share buttons
// ----------------------------------------------------------------------------

bool ClassHallForm::askShareChange(const QString& question) {
    // OK ends the running share through slot_closeShareFuc, and Cancel clears m_shareProceed. Both
    // happen before this returns, so the callers can read the share flags and m_shareProceed right
    // afterwards. When the result is false the callers return at once and touch nothing more.
    BaseTipWidget* tip = newTip(question, false);
    tip->setCancelButtonText(QString::fromUtf8("取消"));
    connect(tip, &BaseTipWidget::signal_okClicked, this, &ClassHallForm::slot_closeShareFuc);
    connect(tip, &BaseTipWidget::signal_cancelClicked, this, &ClassHallForm::slot_cancleChangeFuc);
    return runTip(tip);
}

void ClassHallForm::slot_closeShareFuc() {
    if (m_left) return;
    ui->stackedWidget_teacher->setCurrentIndex(kTeacherPageIdle);
    // Clears both share flags, whichever share was running, so the button that asked finds 0 and 0
    // and goes on to start its own share.
    slot_shareScreenEnd();
}

// The button handler reads this right after the question, unchecks its button and leaves the
// running share alone.
void ClassHallForm::slot_cancleChangeFuc() { m_shareProceed = false; }

void ClassHallForm::on_toolButton_camera_clicked(bool) {
    if (m_left) return;
    // Set again on each click, because an earlier Cancel leaves it false and would otherwise block
    // this click too.
    m_shareProceed = true;
    const QStringList cameras = MediaDevice::instance()->cameraNameList();
    if (m_classInfo.screenShared == 1 &&
        !askShareChange(QString::fromUtf8("正在进行屏幕分享，是否结束屏幕分享开启摄像头分享!")))
        return;
    if (!m_shareProceed) {
        ui->toolButton_camera->setChecked(false);
        return;
    }
    if (cameras.isEmpty()) {
        ui->stackedWidget_teacher->setCurrentIndex(kTeacherPageNoCamera);
        ui->toolButton_camera->setChecked(false);
        m_classInfo.cameraShared = 0;
        return;
    }
    ClassMediaBase* role = ClassMediaBase::current();
    // The two flags decide between start and stop. If a screen share was running and the teacher
    // pressed OK, they went from screen 1, camera 0 to 0 and 0, so this branch starts the camera.
    // A click while only the camera is shared takes the other branch and stops it.
    if (m_classInfo.cameraShared == 0 && m_classInfo.screenShared == 0) {
        ui->stackedWidget_teacher->setCurrentIndex(kTeacherPageCamera);
        sendPushStreamUrlRequest(1);
        CZegoSDKInterface::Instance()->SetChannelId(m_classInfo.classId);
        role->setClassId(m_classInfo.classId);
        role->startCamera(ui->widget_teacherShow);
        // The room is not told here. Once the stream addresses arrive, slot_TeacherSendStreamUrl
        // reads this flag and announces the camera, so students are not sent to a stream that does
        // not exist yet.
        m_classInfo.cameraShared = 1;
        ui->toolButton_camera->setChecked(true);
    } else if (m_classInfo.cameraShared == 1 && m_classInfo.screenShared == 0) {
        ui->toolButton_camera->setChecked(false);
        ui->stackedWidget_teacher->setCurrentIndex(kTeacherPageIdle);
        // Cleared before the flag request at the end of this branch, which reports the class state
        // to the server and must not find the camera still marked as shared.
        m_classInfo.cameraShared = 0;
        closeHandRaise();
        ChatRoomModule::SendFunctionMessage(roomId(), kFlagCamera, false);
        role->stopCamera();
        sendClassFunctionFlagRequest();
    }
}

void ClassHallForm::on_toolButton_areaShare_clicked() {
    toggleScreenShare(ui->toolButton_areaShare, ui->toolButton_windowShare, ShareModeArea,
                      "Teacher press area sharing");
}

void ClassHallForm::on_toolButton_windowShare_clicked() {
    toggleScreenShare(ui->toolButton_windowShare, ui->toolButton_areaShare, ShareModeWindowRegion,
                      "Teacher press screen sharing");
}

// The area and window share buttons: a running camera share asks first, the other screen share ends, then
// this one starts or stops.
void ClassHallForm::toggleScreenShare(QToolButton* own, QToolButton* other, int mode, const char* logLine) {
    if (m_left) return;
    // As with the camera button, a Cancel from an earlier click must not carry over.
    m_shareProceed = true;
    if (m_classInfo.cameraShared == 1 &&
        !askShareChange(QString::fromUtf8("正在进行摄像头分享，是否结束摄像头分享开启屏幕分享!")))
        return;
    if (!m_shareProceed) {
        own->setChecked(false);
        return;
    }
    // Area and window sharing both use screenShared, so the other button's checked state is what
    // shows a switch between them. With a window share running and the area button clicked, the
    // flag drops from 1 to 0 here and the area share starts below; without this step the click
    // would only stop the window share.
    if (other->isChecked()) {
        m_classInfo.screenShared = 0;
        slot_shareScreenEnd();
        other->setChecked(false);
    }
    if (m_classInfo.screenShared == 0 && m_classInfo.cameraShared == 0) {
        startScreenShare(mode, logLine);
        // Needed after a switch, since slot_shareScreenEnd unchecks all the share buttons, this
        // one included.
        own->setChecked(true);
    } else if (m_classInfo.screenShared == 1 && m_classInfo.cameraShared == 0) {
        stopScreenShare();
        own->setChecked(false);
        sendClassFunctionFlagRequest();
    }
}

// The start connection is made before startShare so that the signal cannot be missed, and it is
// unique so that a start whose signal never came does not leave two connections and two address
// requests. screenShared is what slot_TeacherSendStreamUrl later reads to announce the share to
// the room.
void ClassHallForm::startScreenShare(int mode, const char* logLine) {
    slot_resizeClassHallForm(true);
    LogWrite(LOG_DEBUG, "%s", logLine);
    // The push address is asked for once capturing runs.
    connect(TeacherMedia::instance(), &TeacherMedia::signal_shareScreenStart, this,
            &ClassHallForm::slot_shareScreenStartSignalProcess, Qt::UniqueConnection);
    ClassMediaBase* role = ClassMediaBase::current();
    role->setClassId(m_classInfo.classId);
    CZegoSDKInterface::Instance()->SetChannelId(m_classInfo.classId);
    role->startShare(mode, nullptr);
    m_classInfo.screenShared = 1;
}

void ClassHallForm::stopScreenShare() {
    slot_resizeClassHallForm(false);
    m_classInfo.screenShared = 0;
    ClassMediaBase::current()->stopShare();
    // The screen flag serves area and window sharing alike, as both are recorded in screenShared.
    ChatRoomModule::SendFunctionMessage(roomId(), kFlagScreen, false);
}

void ClassHallForm::slot_shareScreenStartSignalProcess() {
    if (m_left) return;
    // Works once per start: the connection goes before the address is requested, so a further
    // start signal does not ask for another address until startScreenShare connects again.
    disconnect(TeacherMedia::instance(), &TeacherMedia::signal_shareScreenStart, this,
               &ClassHallForm::slot_shareScreenStartSignalProcess);
    sendPushStreamUrlRequest(1);
}

// Ends whichever share is running, camera or screen, and leaves the window ready for a new one:
// buttons, layout, flags and hand raising are reset before the media stops and the room and server
// are told.
void ClassHallForm::slot_shareScreenEnd() {
    if (m_left) return;
    dropOverlay();
    ui->toolButton_areaShare->setChecked(false);
    ui->toolButton_windowShare->setChecked(false);
    ui->toolButton_camera->setChecked(false);
    restoreFullLayout();
    m_classInfo.screenShared = 0;
    m_classInfo.cameraShared = 0;
    closeHandRaise();
    ClassMediaBase* role = ClassMediaBase::current();
    role->stopShare();
    role->stopCamera();
    // The screen flag is sent even when a camera share ended. Students clear both share flags on
    // either one, so flag 3 with status false also ends a camera share for them.
    ChatRoomModule::SendFunctionMessage(roomId(), kFlagScreen, false);
    sendClassFunctionFlagRequest();
}

// ---- function flags that students receive
// -------------------------------------------------------------------

void ClassHallForm::slot_ChatRoomFunctionCallBack(int64_t, int flag, bool status,
                                                  const std::string& sender_id, int sender_type) {
    if (m_left || !fromClassTeacher(sender_id, sender_type, "function flag")) return;
    // Runs for any flag accepted from the class teacher, even one that the switch below does not
    // know.
    teacherChangedState();
    switch (flag) {
        case kFlagScreen:
        case kFlagCamera:
            // The teacher publishes one stream, from the camera or the screen: the latest flag says which,
            // or that it is over. A share that is over takes both flags with it (the teacher ends a camera
            // share for a screen share with the screen's flag), so that no later page plays a stopped stream.
            m_classInfo.screenShared = status && flag == kFlagScreen ? 1 : 0;
            // At most one of the two is 1 afterwards. Camera on gives camera 1, screen 0; a
            // following screen on gives camera 0, screen 1 without a camera off in between; an off
            // for either gives 0 and 0.
            m_classInfo.cameraShared = status && flag == kFlagCamera ? 1 : 0;
            if (status) {
                updateLessonPages();
                return;
            }
            if (flag == kFlagScreen) setStudentVideoDrawnBySdk(false);
            ui->label_hint->setText(flag == kFlagScreen ? QString::fromUtf8("老师分享屏幕结束！！！")
                                                        : QString::fromUtf8("老师摄像头分享结束！！！"));
            ui->stackedWidget_student->setCurrentIndex(kStudentPagePrepare);
            ClassMediaBase::current()->stopShare();
            return;
        case kFlagArea:
            // Independent of the other two: the area flag leaves cameraShared and screenShared as
            // they are, and its end shows no hint and stops no playback here.
            m_classInfo.areaShared = status ? 1 : 0;
            updateLessonPages();
            return;
        default:
            return;
    }
}
