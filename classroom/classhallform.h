#pragma once

#include <QHash>
#include <QMap>
#include <QModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <list>
#include <string>

#include "answerledger.h"
#include "basedialog.h"
#include "chatroommemberinfo.h"
#include "classcodes.h"
#include "chatsendtracker.h"
#include "chattimeline.h"
#include "classinfo.h"
#include "consumerinfo.h"
#include "imagedownloadtask.h"
#include "memberrules.h"
#include "personneloperatform.h"
#include "nim_chatroom_def.h"
#include "nim_user_def.h"
#include "streamretry.h"
#include "streamurlinfo.h"
#include "userinfo.h"

class QToolButton;
class QListWidgetItem;
class QModelIndex;
class QProcess;
class MicListDo;
class MicSequenceItem;
class BaseTipWidget;
class ClassMemberIconLoad;
class FaceForm;
class ShutScreenPixmap;
class MemberListItemModel;
class MemberSortProxyModel;
class QNetworkAccessManager;
class QNetworkReply;
class JoiningWidget;
class QRadioButton;
class QLabel;
class QTimer;
class RequestRetry;
class mySoundsContrl;

namespace Ui {
class ClassHallForm;
}

// The window of one entered class: access and entry, the class chat room, the lesson state and the
// teacher's lesson control, with the business-server requests' resend rule. The owner deletes it when it
// reports its close (signal_close); leaving the class happens in leaveClass, which the owner calls at
// once and the destructor calls in any case.
//
// Signals of UserSelf (io thread), the IM callback objects and the live SDK reach the window through
// blocking queued connections; a slot that runs a tip box keeps that thread waiting until the box closes.
class ClassHallForm : public BaseDialog {
    Q_OBJECT
public:
    explicit ClassHallForm(const ClassInfo& classInfo, QWidget* parent = nullptr);
    ~ClassHallForm() override;

    // Leaves the class at once: a teacher's window ends the lesson, a student's releases its media, then
    // the leave request, the departure notice and the chat-room exit. Afterwards the window is cut off from
    // the process-wide objects, so a window opened next is never disturbed by this one, whenever its
    // deletion comes. Safe to call more than once.
    void leaveClass();
    bool hasLeft() const { return m_left; }

    const ClassInfo& classInfo() const { return m_classInfo; }
    // 100 just built, 0 access request sent, 1 access granted, 2 refused, 3 enter request sent.
    int linkState() const { return m_linkState; }
    bool isInChatRoom() const { return m_inChatRoom; }
    bool stateSettled() const { return m_stateReread == Reread::None; }
    // The class record names this user as its teacher.
    bool isTeacher() const;
    // Retries of live-SDK logins and publishes since the last success.
    int sdkRetryCount() const { return m_streamRetry.count(); }
    const StreamUrlInfo& streamUrls() const { return m_streamUrls; }
    // The member list and its popup.
    MemberListItemModel* memberModel() const { return m_memberModel; }
    MemberSortProxyModel* memberProxy() const { return m_memberProxy; }
    PersonnelOperatForm* memberPopup() const { return m_memberPopup; }
    ClassMemberIconLoad* iconLoader() const { return m_iconLoader; }
    FaceForm* facePicker() const { return m_faceForm; }
    ShutScreenPixmap* screenshotTool() const { return m_screenshot; }
    // The chat input is locked by an own mute, for a student by the room-wide mute, and while the room is
    // lost.
    const MemberRules::InputLock& inputLock() const { return m_inputLock; }

    // On-mic queue (classhallform_onmic.cpp). A member who left the class: when they were on the
    // microphone the sound player stops, and their queue entry goes. The member list calls it.
    void stopOnMicForDeparted(qint64 userId);
    QList<ConsumerInfo> micQueue() const;
    qint64 currentOnMicId() const { return m_currentOnMicId; }
    bool isOnMicPublishing() const { return m_onMicPublishing; }
    bool isMicPollRunning() const;
    // The running sound player's process id, 0 when none runs.
    qint64 soundPlayerPid() const;

signals:
    void signal_close();
    void signal_AddFriend(UserInfo& info);
    void signal_chatForm(const UserInfo& info);

public slots:
    // Designer slots, bound by name.
    void on_toolButton_classing_clicked();
    void on_toolButton_classOver_clicked();
    void on_checkBox_sticky_clicked(bool status);
    void on_pushButton_min_clicked();
    void on_pushButton_max_clicked();
    void on_pushButton_close_clicked();
    void on_radioButton_chat_clicked();
    void on_radioButton_member_clicked();
    // The teacher's share buttons (classhallform_streams.cpp).
    void on_toolButton_windowShare_clicked();
    void on_toolButton_areaShare_clicked();
    void on_toolButton_camera_clicked(bool checked);

    void slot_enterClassRoomTimerCallBack();
    void slot_GetChatRoomTeachaerUserCardCallBack(const std::list<nim::UserNameCard>& cards);
    void slot_AccessClassCallBack(ClassLinkStatus type);
    void slot_EnterClassroom(const ClassInfo& info, ClassLoginType type);
    void slot_EnterClassroomFailed(const ClassInfo& info, ClassLoginType type);
    void slot_reportLessonStatus(ClassStatus status);
    void slot_requestStartLessonFailed();
    void slot_resizeClassHallForm(bool status);
    // `sender_type` is the member type the IM service gives the sender (manager: the class's teacher).
    void slot_StartLessonCallBack(int64_t room_id, const std::string& icon, const std::string& nickname,
                                  const std::string& teacher_id, int sender_type);
    void slot_OverLessonCallBack(int64_t roomid, const std::string& sender_id, int sender_type);
    void slot_ChatRoomInfoCallBack(int error_code, const nim_chatroom::ChatRoomInfo& info,
                                   const nim_chatroom::ChatRoomMemberInfo& my_info);
    void slot_ChatRoomExitCallBack(int64_t roomid, int code, nim_chatroom::NIMChatRoomExitReason reson);
    void slot_ChatRoomErrorCode(int code, std::string& text);
    // The room's link: lost with the IM link, the room is entered again by the chat-room module.
    void slot_ChatRoomLinkConditionCallBack(int64_t room_id,
                                            nim_chatroom::NIMChatRoomLinkCondition condition);
    // Entering the room again gave up: the user is told, the window stays.
    void slot_ChatRoomReEnterFailed(int64_t room_id, int error_code);
    void slot_EnterChatrRoom_timeOut();
    void slot_UserSelf_ReqMicSeqListCallBack(qint64 room_id,
                                             const std::list<nim_chatroom::ChatRoomMemberInfo>& infos);
    void slot_MicListGetStatusCallBack();
    void slot_ClassFuncFlagModifyCallBack();
    // Ticks of the four request timers.
    void slot_SendStartLessonReqTimeoutCallBack();
    void slot_SendClassFunctionFlagReqTimeoutCallBack();
    void slot_SendPushStreamUrlReqTimeoutCallBack();
    void slot_StuAccClassRoomReqMiclistTimeoutCallBack();

    // Streams and sharing (classhallform_streams.cpp).
    void slot_closeShareFuc();
    void slot_cancleChangeFuc();
    void slot_setPushStreamUrl(QString PushStreamUrl);
    void slot_setPushStreamUrlFailed();
    void slot_shareScreenEnd();
    void slot_shareScreenStartSignalProcess();
    void slot_TeacherSendStreamUrl(std::string rtmpUrl, std::string flvUrl, std::string hlsUrl);
    void slot_ZegoLoginChannelStatus(std::string strClassId, bool bSuccess);
    void slot_ZegoStartPublishStatus(std::string strClassId, std::string strSteamId, bool bSuccess);
    void slot_ZegoStopPublishStatus(std::string strClassId, std::string strSteamId);
    void slot_ZegoReplayStream(std::string strClassId, std::string strStreamId, uint uiChannelId);
    // `sender_id` is the IM account of the member that sent the flag, `sender_type` its member type.
    void slot_ChatRoomFunctionCallBack(int64_t roomid, int flag, bool status, const std::string& sender_id,
                                       int sender_type);
    // The delayed live-SDK retries, each run by a 2000 ms single shot bound to the window.
    // The volume popups (classhallform_volume.cpp).
    void slot_changePositionMic();
    void slot_changePositionSpeaker();
    void slot_changeMicVolValue(int nVolValue);
    void slot_changeSpeakerVolValue(int nVolValue);
    void slot_setMicChecked(bool status);
    void slot_setSpeakerChecked(bool status);
    // The on-mic queue (classhallform_onmic.cpp).
    void on_checkBox_micStatus_clicked(bool checked);
    void on_toolButton_handStatus_clicked(bool checked);
    void slot_TeacherReqNewestMicSeqListFromSvr();
    void slot_LianMaiUiRightBtnClick(const QModelIndex& index);
    void slot_TiShangMai();
    void slot_TiXiaMai();
    void slot_UserSelf_CurrOnWheatUiStatModify(qint64 chatroomid, bool stutas, std::string accid);
    void slot_ChatRoom_StudentShangMaiStatusCallBack(int64_t room_id, bool status, std::string accid);
    void slot_ChatRoom_LianMaiFuncSwitchStatusCallBack(int64_t room_id, bool status);
    void slot_ChatRoom_StudentLianMaiStatusCallBack(int64_t room_id, bool status, std::string accid,
                                                    std::string nickname);
    void slot_StudentSendStreamUrl(std::string rtmpUrl, std::string flvUrl, std::string hlsUrl);
    void slot_ChatRoom_MicSeqListGetCallBack(int64_t room_id,
                                             const std::list<nim_chatroom::ChatRoomMemberInfo>& infos);
    void slot_AddUserToLianMaiUI(ConsumerInfo user);
    void slot_ClearMicSeqByUserID(qint64 id);
    void slot_CleanMicSeqList();
    void slot_LianMaiConnecting(ConsumerInfo user);
    void slot_LianMaiSucc(ConsumerInfo user);
    void slot_LianMaiFailed(ConsumerInfo user);
    // The chat panel (classhallform_chat.cpp).
    void on_pushButton_sendMsg_clicked();
    void on_pushButton_face_clicked();
    void on_pushButton_screenShots_clicked();
    void on_pushButton_flower_clicked();
    void on_pushButton_forbidden_clicked(bool status);
    void slot_imagePath(QString path);
    void slot_appendimagePath(QString imagePath);
    void slot_enableSendFlower();
    void slot_AppendFlower(int64_t room_id, const std::string& nickname, int64_t timetag,
                           const std::string& msgId);
    // `from` is the sender's IM account; empty when this window calls it.
    void slot_AllMebTempMute(int64_t room_id, const std::string& from, bool isMute);
    void slot_ReceiveMsgCallBackTextCallBack(int64_t room_id, int64_t timetag, const std::string& nick,
                                             const std::string& text, const std::string& msgId);
    void slot_ReceiveMsgCallBackImageCallBack(int64_t roomid, int64_t timetag, const std::string& nick,
                                              const std::string& strjson, const std::string& msgId);
    void replyFinished(QNetworkReply* reply);
    void slot_MsgTooMuchCallBack(int64_t roomid);
    // The IM service's word on an own message: a refused chat message is shown as not sent, a refused
    // notice is told again once the room is entered again, and a member the room does not count enters it
    // again.
    void slot_ChatRoomSendAck(int64_t room_id, int code, int msg_type, const std::string& msg_id,
                              const std::string& attach);

    // The member list (classhallform_members.cpp).
    void slot_GetChatRoomMemberCallBack(int64_t room_id,
                                        const std::list<nim_chatroom::ChatRoomMemberInfo>& infos);
    void slot_ChatRoomNotifyCallBack(int64_t room_id, const nim_chatroom::ChatRoomNotification& notifyData);
    // `sender_id` is the account that sent the message: it must be the one the message names.
    void slot_ChatRoomMembEnterCallBack(int64_t room_id, bool status, const std::string& accid,
                                        const std::string& nick, const std::string& sender_id);
    void slot_GetChatRoomUserCardCallBack(const std::list<nim::UserNameCard>& list);
    void slot_finishedIcon(QString accid, QPixmap pixmap);
    void slot_DownLoadIconFinished();
    void slot_memberListDo(const QModelIndex& index);
    void slot_memberListRightMouseClick(const QModelIndex& index);
    void slot_PersonnelOperatForm(int id);
    void slot_KickMemberInClass();

    void RetryLoginChannel();
    void RepublishMainStream();
    void RepublishSecStream();
    void ReplayMainStream();
    void ReplaySecStream();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Only reports the close; the owner decides what follows.
    void closeEvent(QCloseEvent* event) override;

private:
    // No limit on a size: the layout and the lesson parts both lift the fixed sizes.
    static constexpr int kUnbounded = QWIDGETSIZE_MAX;
    void initForm();
    void applyStyles();
    void connectServices();
    void disconnectServices();
    int64_t roomId() const { return m_classInfo.chatRoomId; }
    // The window that ends the lesson when it goes: role 1, and no other user known as the teacher.
    bool isTeacherWindow() const;

    // Entering.
    void sendAccessRequest();
    void enterChatRoom();

    // Lesson-state pages.
    void showInitialPage();
    void updateLessonPages();
    void applyRereadState(const ClassInfo& info);
    void rereadClassState();
    void teacherChangedState();
    void showTeacherPage(bool lessonOn);
    void showStudentPages(int page);
    void showTeacherName(const QString& name);
    void showOwnAvatar();
    void restoreFullLayout();
    // Hand-raise controls: shown only while a lesson runs with a share on and hand-raising open.
    bool handRaiseControlsWanted() const;
    void applyHandRaiseControls(bool show);
    void switchHandRaise(bool on);
    void closeHandRaise();
    // On-mic queue (classhallform_onmic.cpp).
    void connectOnMic();
    int micRow(qint64 userId) const;
    // The server's queue and on-mic student are taken: always by a student, by the teacher while
    // hand-raising is open.
    bool queueAnswerWanted() const;
    // Counts a queue answer; false for the answer to a poll sent before the teacher's last switch.
    bool queueAnswerCurrent();
    void showQueueCount();
    void startSoundPlayer(const std::string& accid);
    void stopSoundPlayer();
    void stopOwnOnMicPublish();
    // Lesson and function-flag messages count only from the class's teacher: the one the business server
    // named, else one the IM service itself marks as the room's teacher. Others are logged and dropped.
    bool fromClassTeacher(const std::string& sender, int senderType, const char* what) const;

    // The requests under the resend rule. Push address and function flags are sent by the stream and
    // share handling.
    void sendStartLessonRequest();
    void sendPushStreamUrlRequest(int kind);
    void sendClassFunctionFlagRequest();
    void sendOnWheatQueueRequest();
    // Every send of these two requests goes through here, so that their answers find their requests
    // (AnswerLedger); `resend` when no answer came in time.
    void sendClassFlags(bool resend = false);
    void askOnMicQueue(qint64 teacherIdOnWire, bool resend = false);
    void requestSent(RequestRetry* retry);
    void requestAnswered(RequestRetry* retry);
    void stopRequestTimers();

    // The chat panel (classhallform_chat.cpp).
    void createChatPanel();
    void destroyChatPanel();
    void connectChat();
    void sendChatInput();
    // Messages take their place in the view by their time tag (ms); own lines and notices (kChatNow) go
    // at the end.
    static constexpr int64_t kChatNow = -1;
    // Returns where the line ends (null when nothing was written).
    QTextCursor showChatText(int64_t timetag, const QString& nick, const QString& text);
    // The header and the picture at `path` (none when empty); returns where the line ends.
    QTextCursor showChatImage(int64_t timetag, const QString& nick, const QString& time, const QString& path);
    void downloadChatImage(const QString& url, const ImageDownloadTask& task);
    void appendChatHtml(const QString& html);
    void appendChatHtml(const QString& html, int64_t timetag);
    QTextCursor addChatLine(int64_t timetag, const ChatTimeline::Draw& draw);
    void clearChatView();
    void setForbiddenButtonState(bool offerMute);
    void applyRoomMute(int flag);
    // Locks or frees the chat input and its buttons from the own and room-wide mute; `lifted` when a mute
    // has just been lifted, which gives the input the focus.
    void applyInputLock(bool lifted = false);
    // The chat room's link is gone until it is entered again: chat is shown reconnecting meanwhile.
    void setRoomLost();
    void selectChatPage();
    // An own message the service refused or never acknowledged: its line says so, the reason follows, and
    // what it held goes back into the input to be sent again.
    void showUnsent(const ChatSendTracker::Message& message, int code);
    void expireUnsentChat();
    // After the room was entered again: the teacher tells the room again what its refused notices told.
    void announceRefusedNotices();

    // The member list (classhallform_members.cpp).
    void createMemberList();
    void connectMembers();
    void updateMemberCount();
    // The user was kicked: one tip, then the window closes; runs once, whichever way the kick came.
    void showKickedAndClose();
    // A member left the class: the on-mic queue and the on-mic sound player drop that student here.
    void memberDeparted(qint64 userId);
    // A member the service lists as staff, or the class's teacher.
    bool confirmedStaff(const QString& account) const;

    // Busy overlay.
    void showOverlay();
    void hideOverlay();
    void dropOverlay();

    // Tip boxes. runTip returns false when the window was left or destroyed while the box was open; the
    // caller must then return without touching the window.
    // The microphone of the stream sent went (or is back): a box says so while it is gone, the class goes on.
    void showMicrophoneGone(bool gone);
    BaseTipWidget* newTip(const QString& text, bool wide);
    bool runTip(BaseTipWidget* tip);
    void failAndClose(const QString& text, bool wide = false);

    // Layout.
    void anchorVolumePopups();
    void createVolumePopups();
    void setFullScreenVideo(bool on);
    // While the teacher's stream plays, the live SDK draws into widget_student and Qt must not.
    void setStudentVideoDrawnBySdk(bool on);
    void underlinePageButton(QRadioButton* button, QLabel* label, QEvent* event);

    // The media roles (classhallform_media.cpp).
    void takeTeacherMediaRole();
    void releaseMediaRole();
    void stopMediaCamera();
    void stopMediaShare();
    void startStudentPlay();
    // With the lesson over a student stops playing and forgets the lesson's share flags.
    void stopStudentPlay();

    // Streams and sharing (classhallform_streams.cpp).
    void connectStreams();
    void disconnectStreams();
    StreamRetry::Who streamWho() const;
    // Asks whether the running share may end for the other one; false when the user keeps it.
    bool askShareChange(const QString& question);
    void toggleScreenShare(QToolButton* own, QToolButton* other, int mode, const char* logLine);
    void startScreenShare(int mode, const char* logLine);
    void stopScreenShare();

    ClassInfo m_classInfo;
    Ui::ClassHallForm* ui;
    RequestRetry* m_enterRetry;
    QTimer* m_chatRoomRetryTimer = nullptr;
    int m_linkState = 100;
    QPointer<JoiningWidget> m_joining;
    QPointer<mySoundsContrl> m_speakerPopup;
    QPointer<mySoundsContrl> m_micPopup;
    QPointer<BaseTipWidget> m_tip;
    // Shown while the microphone of the stream sent is gone (silence is sent in its place).
    BaseTipWidget* m_micGoneTip = nullptr;
    StreamUrlInfo m_streamUrls;
    bool m_inChatRoom = false;
    int m_roomEntries = 0;  // entries of the chat room, the first and each one after its link went
    bool m_fullScreen = false;
    int m_requestedLessonStatus = 0;
    RequestRetry* m_startLessonRetry;
    RequestRetry* m_pushUrlRetry;
    RequestRetry* m_funcFlagRetry;
    RequestRetry* m_queueRetry;
    int m_pushUrlKind = 1;
    bool m_shareProceed = false;
    StreamRetry m_streamRetry;
    std::string m_reloginChannel;
    std::string m_mainPublishId;
    std::string m_secPublishId;
    std::string m_mainPlayId;
    std::string m_secPlayId;
    bool m_left = false;
    bool m_studentPlaying = false;  // the class stream is asked for; its pictures may come
    bool m_kicked = false;
    // Chat panel.
    QTimer* m_flowerTimer = nullptr;
    ChatTimeline m_chatLines{nullptr};  // on the chat view's document from createChatPanel
    // Where each received picture still on its way goes, by URL.
    QHash<QString, QTextCursor> m_picturePlaces;
    // Top-level helpers of the chat panel, without parent: deleted with the window.
    FaceForm* m_faceForm = nullptr;
    ShutScreenPixmap* m_screenshot = nullptr;
    QNetworkAccessManager* m_imageDownloads = nullptr;
    QMap<QString, ImageDownloadTask> m_pendingImages;
    MemberRules::InputLock m_inputLock;
    // The input's text and pictures as a lock found them, given back when it ends.
    QString m_lockedDraft;
    // Member list.
    MemberListItemModel* m_memberModel = nullptr;
    MemberSortProxyModel* m_memberProxy = nullptr;
    QPointer<PersonnelOperatForm> m_memberPopup;
    ClassMemberIconLoad* m_iconLoader = nullptr;
    QString m_popupAccount;  // the member of the open popup: its row is found again by account
    // The teacher id came from the business server, not from a lesson-start message.
    bool m_teacherFromServer = false;
    // The enter request is sent again after the chat-room entry; its answer only updates the state, and
    // not at all once the teacher has changed something in the room since the entry (that is newer).
    enum class Reread { None, Pending, Superseded };
    Reread m_stateReread = Reread::None;

    // On-mic queue: rows, list items and records, index i of each the same student.
    QList<MicSequenceItem*> m_micItems;
    QList<QListWidgetItem*> m_micListItems;
    QList<ConsumerInfo> m_micInfos;
    bool m_queued = false;
    bool m_onMicPublishing = false;
    bool m_onMicWanted = false;  // from the teacher's put-on until this student is taken off
    qint64 m_currentOnMicId = 0;
    // Students this teacher took off the microphone: an answer to a poll sent before that still names them.
    QSet<qint64> m_takenOffIds;
    // The row the popup acts on, by its student: the poll may rebuild the rows before the click.
    qint64 m_selectedMicUserId = 0;
    QPointer<MicListDo> m_queuePopup;
    QTimer* m_micPollTimer;
    QPointer<QProcess> m_soundPlayer;
    // Queue polls on their way, each with the teacher's switch it was sent under (m_queueSwitches): the
    // answer to a poll sent before the last switch tells of the queue before it.
    AnswerLedger m_queueAnswers;
    int m_queueSwitches = 0;
    bool m_queueAnswerStale = false;  // the list just answered; its on-mic student goes with it
    // Flag requests on their way, each with the hand-raise flag it carried. The room hears of opened
    // hand-raising once a request that carried it open is answered (m_handRaiseNoticeDue): a student who
    // raises the hand at once must find the server's flag set.
    AnswerLedger m_flagAnswers;
    bool m_handRaiseNoticeDue = false;

    // Own chat messages until acknowledged, and the notices refused since the room was last entered
    // (ChatSendTracker::Notice bits) with the share flag of the last refused share notice.
    ChatSendTracker m_chatSends;
    int m_refusedNotices = 0;
    int m_refusedShareFlag = 0;
};
