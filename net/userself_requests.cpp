// UserSelf: one operation per business request, written on the caller's (GUI) thread.
#include <QFile>

#include "Agreement.pb.h"
#include "log.h"
#include "userself.h"

namespace {
const char kDefaultClientVersion[] = "1.0.1";
const char kVersionFile[] = "pc.bin";
constexpr int kDbKey = -1;
}  // namespace

// Only the login type comes from the argument; account, user id and token are read from the
// profile, which must be filled first. In a new profile the id is 0 and the token is empty.
bool UserSelf::SendLoginRequest(const LoginInfo& login) {
    const QByteArray accountUtf8 = account.toUtf8();
    LogWrite(LOG_DEBUG, "Send LoginMsg Request Begin... logining UserName=%s  Type=%d uid=%lld",
             accountUtf8.constData(), login.loginType, static_cast<long long>(userId));
    LoginRequestMsgV2 msg;
    // Has no room for a terminating zero, so it is passed on with an explicit length and must not
    // be used as a C string.
    char signature[SvrClient::kSignatureLength];
    m_client.GetSignature(signature);
    // The same 32 characters every frame of the connection carries.
    msg.set_user_unique_key(signature, SvrClient::kSignatureLength);
    msg.set_account(accountUtf8.toStdString());
    msg.set_userid(userId);
    msg.set_login_type(login.loginType);
    // The sign-in's proof of the account; a logout ends that sign-in with it.
    msg.set_token(token.toStdString());
    // The login window has read pc.bin into the profile; here the file only has to be readable.
    QString version = QString::fromLatin1(kDefaultClientVersion);
    QFile file(QString::fromLatin1(kVersionFile));
    // Both conditions must hold, else 1.0.1 is sent. The file's content is not read here, and its
    // relative name is looked up in the working directory.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text) && !clientVersion.isEmpty()) version = clientVersion;
    msg.set_client_version(version.toUtf8().toStdString());
    return m_client.Send(msg);
}

// An empty list still sends a request, just without class ids. The write result is dropped, as a
// failed write is handled on the io thread.
void UserSelf::SendHeartBeat(const QList<zq_mainform::ClassItemInfo>& classes) {
    LogWrite(LOG_DEBUG, "Get ClassListStatus Request ClassList size = %d", static_cast<int>(classes.size()));
    HeartBeatRequest msg;
    for (const zq_mainform::ClassItemInfo& item : classes) msg.add_classid(item.ClassID);
    msg.set_userid(userId);
    msg.set_dbkey(kDbKey);
    m_client.Send(msg);
}

// OnUserDataResponse keeps at most 16 classes of a page, so a pageSize of 20 answered with 20
// classes would lose the last four.
bool UserSelf::SendMyClassListRequest(int page, int pageSize) {
    LogWrite(LOG_DEBUG, "Request My ClassList PageIndex = %d， PageSize=%d", page, pageSize);
    UserClassDataFetchByPageRequest msg;
    msg.set_userid(userId);
    msg.set_pageindex(page);
    msg.set_pagesize(pageSize);
    return m_client.Send(msg);
}

// A refused answer raises signal_GetMyClassFailureCallBack, the same signal as for the user's own
// class list.
bool UserSelf::SendPublicCourseClassRequest(int page, int pageSize) {
    LogWrite(LOG_DEBUG, " Send PulicCourse Class Request Begin... PageIndex=%d,size=%d", page, pageSize);
    PublicCourseClassRequest msg;
    msg.set_userid(userId);
    msg.set_page(page);
    msg.set_pagesize(pageSize);
    return m_client.Send(msg);
}

// The parameter `nick` hides the profile's member of that name, so the text sent is the caller's.
void UserSelf::SendRegistNeteaseRequest(qint64 uid, const QString& nick) {
    LogWrite(LOG_DEBUG, "Requestregist  register yunxin");
    RegistNeteaseRequest msg;
    msg.set_userid(uid);
    msg.set_nickname(nick.toUtf8().toStdString());
    m_client.Send(msg);
}

bool UserSelf::SendAccessLessonRequest(int classId) {
    LogWrite(LOG_DEBUG, "Requesting access to the classroom : %d  ", classId);
    AccessLessonRequest msg;
    msg.set_classid(classId);
    msg.set_userid(userId);
    msg.set_dbkey(kDbKey);
    return m_client.Send(msg);
}

bool UserSelf::SendEnterLessonRequest(ClassInfo info, int handleStatus) {
    LogWrite(LOG_DEBUG, "Requesting to enter classroom : %d  ", info.classId);
    EnterLessonV2Request msg;
    msg.set_classid(info.classId);
    msg.set_userid(userId);
    msg.set_dbkey(kDbKey);
    msg.set_handle_status(handleStatus);
    // Stored before Send, since the answer may reach OnEnterLessonResponse on the io thread at
    // once. One value is kept, so a later request replaces it.
    m_lastHandleStatus = handleStatus;
    msg.set_auth(info.role);
    msg.set_chatroomid(info.chatRoomId);
    return m_client.Send(msg);
}

// OnStartLessonResponse reports only the begun and over states as success; an answer with another
// status ends in signal_RequestStartLessonFailed.
bool UserSelf::SendStartLessonRequest(int classId, qint64 teacherId, int status, int cdnType) {
    StartLessonRequest msg;
    msg.set_classid(classId);
    msg.set_teacherid(teacherId);
    msg.set_status(status);
    msg.set_cdn_type(cdnType);
    return m_client.Send(msg);
}

bool UserSelf::SendClassFunctionFlagRequest(int classId, int camera, int screen, int /*area*/, int muteAll,
                                            int handRaise, StreamUrlInfo urls) {
    ClassFunctionFlagV2Request msg;
    msg.set_classid(classId);
    // Camera is bit 1 and screen is bit 2: both on gives 3, screen alone gives 2. An argument
    // other than 1 counts as off. OnEnterLessonResponse unpacks the same values.
    msg.set_classfuncstatus((camera == 1 ? 1 : 0) | (screen == 1 ? 2 : 0));
    msg.set_classgagstatus(muteAll);
    msg.set_classrowofwheat(handRaise);
    // Players use the RTMP address; it goes into all three fields.
    msg.set_rtmpurl(urls.rtmpUrl);
    msg.set_flvurl(urls.rtmpUrl);
    msg.set_hlsurl(urls.rtmpUrl);
    return m_client.Send(msg);
}

// The handler for this answer is empty, so true means only that the frame was written and no
// signal follows from the answer.
bool UserSelf::SendStudentOnWheatRequest(int classId, qint64 studentId, qint64 teacherId,
                                         const QString& nick) {
    ClassStudentOnWheatRequest msg;
    msg.set_classid(classId);
    msg.set_userid(studentId);
    msg.set_teacherid(teacherId);
    msg.set_nickname(nick.toUtf8().toStdString());
    return m_client.Send(msg);
}

// The user id field carries the student's id, not that of the session's own user.
bool UserSelf::SendStudentOnWheatSuccessRequest(int classId, qint64 studentId, qint64 teacherId,
                                                StreamUrlInfo urls) {
    ClassStudentOnWheatSuccessRequest msg;
    msg.set_classid(classId);
    msg.set_userid(studentId);
    msg.set_teacherid(teacherId);
    msg.set_rtmpurl(urls.rtmpUrl);
    msg.set_flvurl(urls.rtmpUrl);
    msg.set_hlsur(urls.rtmpUrl);
    return m_client.Send(msg);
}

// An empty or failed answer raises signal_MicListGetStatusCallBack; otherwise the list is
// signalled first and the current student after it.
bool UserSelf::SendOnWheatOrderAndStatusRequest(int classId, qint64 teacherId) {
    OnWheatOrderAndStatusRequest msg;
    msg.set_classid(classId);
    msg.set_teacherid(teacherId);
    return m_client.Send(msg);
}

// Takes the teacher before the student, the reverse of the two on-wheat requests above. Both ids
// are qint64, so the compiler accepts them swapped.
bool UserSelf::SendOffWheatRequest(int classId, qint64 teacherId, qint64 studentId) {
    OffWheatRequest msg;
    msg.set_teacherid(teacherId);
    msg.set_offwheatstudentid(studentId);
    msg.set_classid(classId);
    return m_client.Send(msg);
}

// The mode itself is not sent: a student id being present is what marks a student's stream. For
// modes other than 2, `studentUid` is ignored.
bool UserSelf::SendPushStreamUrlRequest(int classId, qint64 studentUid, int mode) {
    PushStreamUrlRequest msg;
    msg.set_classid(classId);
    // Mode 2 is an on-mic student's stream; the teacher's stream (mode 1) names no student.
    if (mode == 2) msg.set_student_uid(studentUid);
    return m_client.Send(msg);
}
