#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <list>
#include <string>

#include "chatroommemberinfo.h"
#include "classcodes.h"
#include "classheartbeatinfo.h"
#include "classinfo.h"
#include "classiteminfo.h"
#include "logininfo.h"
#include "messagedispatcher.h"
#include "receivable.h"
#include "streamurlinfo.h"
#include "svrclient.h"
#include "user.h"
#include "zqrescode.h"

class AccessLessonResponse;
class ClassFunctionFlagV2Response;
class ClassStudentOnWheatResponse;
class ClassStudentOnWheatSuccessResponse;
class EnterLessonV2Response;
class HeartBeatResponse;
class LoginOfflineNotifyResponseMsg;
class OffWheatResponse;
class OnWheatOrderAndStatusResponse;
class PublicCourseClassResponse;
class PushStreamUrlResponse;
class StartLessonResponse;
class UserDataResponseMsgV2;
class VerifyResponseMsgV2;

// The business session: the logged-in user's profile, the one link to the business server, one
// operation per request and one signal per outcome. Requests are sent on the GUI thread; every signal is
// emitted on the link's io thread and windows connect them as Qt::BlockingQueuedConnection.
class UserSelf : public QObject, public Receivable, public User {
    Q_OBJECT
public:
    // Made on first use (GUI thread), never deleted.
    static UserSelf* Instance();
    // Exit, before the application object goes: stops the link and its io thread. Nothing is emitted
    // afterwards. Does nothing when the session was never made.
    static void Shutdown();

    // A fresh session signature and a connect to the configured server; false when no usable address.
    bool StartConnectSvr();
    bool StopConnectSvr();
    // The business server left a live link unanswered: the link is dropped and made again, the session
    // (its signature) kept, to the business server of the current service.ini when that names another one
    // than before (the services moved it), else to where the link was. `where` gets "host:port"; false when
    // no address is known.
    bool RemakeLink(QString* where);
    int GetConnectState() const;

    bool SendLoginRequest(const LoginInfo& login);
    void SendHeartBeat(const QList<zq_mainform::ClassItemInfo>& classes);
    bool SendMyClassListRequest(int page, int pageSize);
    bool SendPublicCourseClassRequest(int page, int pageSize);
    void SendRegistNeteaseRequest(qint64 uid, const QString& nick);
    bool SendAccessLessonRequest(int classId);
    bool SendEnterLessonRequest(ClassInfo info, int handleStatus);
    bool SendStartLessonRequest(int classId, qint64 teacherId, int status, int cdnType);
    bool SendClassFunctionFlagRequest(int classId, int camera, int screen, int area, int muteAll,
                                      int handRaise, StreamUrlInfo urls);
    bool SendStudentOnWheatRequest(int classId, qint64 studentId, qint64 teacherId, const QString& nick);
    bool SendStudentOnWheatSuccessRequest(int classId, qint64 studentId, qint64 teacherId,
                                          StreamUrlInfo urls);
    bool SendOnWheatOrderAndStatusRequest(int classId, qint64 teacherId);
    bool SendOffWheatRequest(int classId, qint64 teacherId, qint64 studentId);
    bool SendPushStreamUrlRequest(int classId, qint64 studentUid, int mode);

    // Receivable, on the io thread.
    void OnConnected() override;
    void OnMessage(const google::protobuf::Message& message) override;
    void OnError(int code) override;

    // The link itself, for tests.
    SvrClient& Client() { return m_client; }

signals:
    void signal_SvrConnectSucc();
    void signal_LoginSucc();
    void signal_LoginNotifyErrorCode(ZQResCode res);
    void signal_NetWorkNotifyErrorCode(ZQResCode res);
    void signal_LoginKicOut(QString resStr);
    // The business server no longer knows this session (it ended while the link was away): only signing
    // in again helps. `code` is the server's.
    void signal_SignInLost(int code);
    // Also emitted for an answer without classes, so the window can tell it from no answer.
    void signal_GetHeartBeatClassStatus(QList<zq_mainform::ClassHeartBeatInfo>& list);
    void signal_RequestMyClassList(int page, QList<zq_mainform::ClassItemInfo>& list);
    void signal_RequestPublicClassList(int page, QList<zq_mainform::ClassItemInfo>& list);
    void signal_AccessClass(ClassLinkStatus type);
    void signal_setPushStreamUrl(QString pushStreamUrl);
    void signal_setPushStreamUrlFailed();
    void signal_EnterClassroom(const ClassInfo& classinfo, ClassLoginType tyoe);
    void signal_EnterClassroomFailed(const ClassInfo& classinfo, ClassLoginType tyoe);
    void signal_RequestStartLessonFailed();
    void signal_reportLessonStatus(ClassStatus classStatus);
    void signal_ChatRoomMicListCallBack(qint64 room_id,
                                        const std::list<nim_chatroom::ChatRoomMemberInfo>& infos);
    void signal_sendCurrentOnWheatFromSer(qint64 room_id, bool status, std::string accid);
    void signal_GetMyClassFailureCallBack();
    void signal_ClassFuncFlagModifyCallBack();
    void signal_MicListGetStatusCallBack();

private:
    UserSelf();
    void Init();

    void OnVerifyResponse(const VerifyResponseMsgV2& msg);
    void OnUserDataResponse(const UserDataResponseMsgV2& msg);
    void OnPublicCourseClassResponse(const PublicCourseClassResponse& msg);
    void OnHeartBeatResponse(const HeartBeatResponse& msg);
    void OnLoginOfflineNotify(const LoginOfflineNotifyResponseMsg& msg);
    void OnAccessLessonResponse(const AccessLessonResponse& msg);
    void OnEnterLessonResponse(const EnterLessonV2Response& msg);
    void OnStartLessonResponse(const StartLessonResponse& msg);
    void OnClassFunctionFlagResponse(const ClassFunctionFlagV2Response& msg);
    void OnOnWheatOrderAndStatusResponse(const OnWheatOrderAndStatusResponse& msg);
    void OnPushStreamUrlResponse(const PushStreamUrlResponse& msg);
    void OnStudentOnWheatResponse(const ClassStudentOnWheatResponse&) {}
    void OnStudentOnWheatSuccessResponse(const ClassStudentOnWheatSuccessResponse&) {}
    void OnOffWheatResponse(const OffWheatResponse&) {}

    SvrClient m_client;
    MessageDispatcher m_dispatcher;
    // The handle status of the last enter or leave request, for an answer that does not echo it.
    std::atomic<int> m_lastHandleStatus{1};
};
