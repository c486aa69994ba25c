// UserSelf: the response handlers. They run on the link's io thread, one at a time; every emit blocks
// until the window's slot has returned, so the lists handed out by reference stay valid meanwhile.
#include <string>

#include "Agreement.pb.h"
#include "log.h"
#include "userself.h"

namespace {
// The main window asks for the next page when a page is full.
constexpr int kClassPageSize = 16;

// On this platform the local 8-bit code page is UTF-8.
QString FromLocal8Bit(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}
}  // namespace

void UserSelf::OnVerifyResponse(const VerifyResponseMsgV2& msg) {
    if (msg.result() == 1) {
        LogWrite(LOG_DEBUG, "Login Success...");
        emit signal_LoginSucc();
        return;
    }
    const int error = msg.error_des();
    ZQResCode code = ZQRes::UnknownError;
    switch (error) {
        case 6106:
        case 10013:
            code = ZQRes::AccountOrPasswordError;
            LogWrite(LOG_DEBUG, "errorcode %d  Response Login Failed Reson：AccountOrPasswordError", error);
            break;
        case 10001:
            code = ZQRes::VersionTooLow;
            LogWrite(LOG_DEBUG, "errorcode %d Response Login Failed Reson：PC Client Version too low", error);
            break;
        case 10010:
            code = ZQRes::UserCentreUnreachable;
            LogWrite(LOG_DEBUG, "errorcode %d  Response Login Failed Reson：Connect UserCenterSystem Error",
                     error);
            break;
        case 10011:
            code = ZQRes::LoginFailed;
            LogWrite(LOG_DEBUG, "errorcode %d   Response Login Failed Reson：LoginFailed ", error);
            break;
        case 10012:
            code = ZQRes::UserCentreError;
            LogWrite(LOG_DEBUG, "errorcode %d Response Login Failed Reson： UserCenterSystemExceptions ",
                     error);
            break;
        case 10014:
            // Not an answer to a login: the server no longer knows this session's sign-in.
            LogWrite(LOG_WARMING, "errorcode %d: the business server no longer knows this session", error);
            emit signal_SignInLost(error);
            return;
        default:
            LogWrite(LOG_DEBUG, "errorcode %d    Response Login Failed Reson： Unknown ErrorCode", error);
            break;
    }
    emit signal_LoginNotifyErrorCode(code);
}

void UserSelf::OnUserDataResponse(const UserDataResponseMsgV2& msg) {
    if (msg.code_result() != 1) {
        LogWrite(LOG_ERROR, "Get MyClass Infomation  Failed : MyClass Response was Failed...");
        emit signal_GetMyClassFailureCallBack();
        return;
    }
    int count = msg.class_info_list_size();
    LogWrite(LOG_DEBUG, "Get ClassInfomation Success , CourseSize = %d page=%d", count, msg.pageindex());
    if (count > kClassPageSize) {
        // Dropping the page would have the main window ask for it again forever; its first 16 classes
        // stand, and the window asks for the next page as for any full one.
        LogWrite(LOG_WARMING, "MyClass page %d holds %d classes, only the first %d are kept", msg.pageindex(),
                 count, kClassPageSize);
        count = kClassPageSize;
    }
    QList<zq_mainform::ClassItemInfo> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        const ClassInfomationMsg& entry = msg.class_info_list(i);
        zq_mainform::ClassItemInfo item;
        item.ClassID = entry.classid();
        item.ChatRoomId = entry.chatroomid();
        item.status = 0;
        item.power = entry.power();
        item.freetype = entry.freetype();
        item.ClassName = FromUtf8(entry.classname());
        item.CourseName = FromUtf8(entry.coursename());
        item.icon = FromUtf8(entry.icon());
        item.briefing = FromUtf8(entry.briefing());
        list.append(item);
    }
    emit signal_RequestMyClassList(msg.pageindex(), list);
}

void UserSelf::OnPublicCourseClassResponse(const PublicCourseClassResponse& msg) {
    if (msg.result() != 1) {
        LogWrite(LOG_ERROR, "ERROR MARK： %s", FromLocal8Bit(msg.errdes()).toUtf8().constData());
        switch (msg.errcode()) {
            case 0:
                LogWrite(LOG_ERROR, "OnPublicCourseClassResponse Wrong reason: No Error");
                break;
            case 1:
                LogWrite(LOG_ERROR, "OnPublicCourseClassResponse Wrong reason:All data is taken ");
                break;
            case 2:
                LogWrite(LOG_ERROR, "OnPublicCourseClassResponse Wrong reason: Get data error ");
                break;
            default:
                LogWrite(LOG_ERROR, "OnPublicCourseClassResponse Wrong reason: UnKown Error");
                break;
        }
        emit signal_GetMyClassFailureCallBack();
        return;
    }
    LogWrite(LOG_DEBUG, "Get Public CourseClass Response  ClassSize=%d pageNum=%d", msg.pubcourseclass_size(),
             msg.page());
    // One card per course class, each carrying its public course's title, cover and fee type.
    QList<zq_mainform::ClassItemInfo> list;
    for (const PublicClassInfo& course : msg.pubcourseclass()) {
        const QString title = FromUtf8(course.title());
        const QString cover = FromLocal8Bit(course.cover());
        for (const PublicCourseClassInfo& courseClass : course.courseclass()) {
            zq_mainform::ClassItemInfo item;
            item.ClassID = courseClass.id();
            item.ChatRoomId = courseClass.chatroomid();
            item.status = 0;
            item.power = 0;
            item.freetype = course.feetype();
            item.ClassName = QString::number(courseClass.classnum());
            item.CourseName = title;
            item.icon = cover;
            item.briefing = QLatin1String("");
            list.append(item);
        }
    }
    emit signal_RequestPublicClassList(msg.page(), list);
}

void UserSelf::OnHeartBeatResponse(const HeartBeatResponse& msg) {
    LogWrite(LOG_DEBUG, "OnHeartBeatResponse  ClassCount = %d", msg.classstatuslist_size());
    // An answer without classes is still an answer: the window must not count it as a missed heartbeat.
    QList<zq_mainform::ClassHeartBeatInfo> list;
    for (const ClassStatusMsg& entry : msg.classstatuslist()) {
        zq_mainform::ClassHeartBeatInfo info;
        info.ClassID = entry.classid();
        info.OnlineNum = entry.onlinenum();
        info.status = entry.status();
        list.append(info);
    }
    emit signal_GetHeartBeatClassStatus(list);
}

void UserSelf::OnLoginOfflineNotify(const LoginOfflineNotifyResponseMsg& msg) {
    emit signal_LoginKicOut(FromLocal8Bit(msg.notify_offline_msg()));
}

void UserSelf::OnAccessLessonResponse(const AccessLessonResponse& msg) {
    if (msg.code_result() == 1) {
        LogWrite(LOG_DEBUG, "Requesting access to the classroom Success %d", msg.classid());
        emit signal_AccessClass(ClassLink::Granted);
    } else {
        LogWrite(LOG_DEBUG, "Requesting to access class: failure %d", msg.classid());
        emit signal_AccessClass(ClassLink::Refused);
    }
}

void UserSelf::OnEnterLessonResponse(const EnterLessonV2Response& msg) {
    // The profile's user id is written at login, before any classroom exists.
    if (msg.userid() != userId) return;
    ClassInfo info;
    info.classId = msg.classid();
    info.classStatus = msg.classstatus();
    // An answer without a handle status answers the last enter or leave this session sent.
    const ClassLoginType type = msg.has_handle_status() ? msg.handle_status() : m_lastHandleStatus.load();
    if (msg.result() != 1) {
        LogWrite(LOG_ERROR, "%d Class Get Response Failure ", info.classId);
        emit signal_EnterClassroomFailed(info, type);
        return;
    }
    if (type == ClassLogin::Enter) {
        LogWrite(LOG_DEBUG, "%d Class Get Enter Response Success", info.classId);
        info.muteAll = msg.classgagstatus() != 0 ? 1 : 0;
        info.handRaiseOpen = msg.classrowofwheat() != 0 ? 1 : 0;
        switch (msg.classfuncstatus()) {
            case 1:
                info.cameraShared = 1;
                break;
            case 2:
                info.screenShared = 1;
                break;
            case 3:
                info.cameraShared = 1;
                info.screenShared = 1;
                break;
            default:
                break;
        }
        // Taken whatever the class status: it names whom the lesson messages may come from.
        if (msg.teacherid() != 0) info.teacherId = QString::number(msg.teacherid());
    } else if (type == ClassLogin::Leave) {
        LogWrite(LOG_DEBUG, "%d Class Get Exit Response Success", info.classId);
    }
    emit signal_EnterClassroom(info, type);
}

void UserSelf::OnStartLessonResponse(const StartLessonResponse& msg) {
    if (msg.result() == 0) {
        LogWrite(LOG_ERROR, "On / off class Failure");
        emit signal_RequestStartLessonFailed();
        return;
    }
    if (msg.status() == ClassState::Begun) {
        LogWrite(LOG_DEBUG, "Class Begin Success %d", msg.classid());
    } else if (msg.status() == ClassState::Over) {
        LogWrite(LOG_DEBUG, "Class OVER Success %d", msg.classid());
    } else {
        // The classroom knows only begun and over: any other state is no answer it can act on.
        LogWrite(LOG_ERROR, "On / off class answer with unknown status %d for class %d", msg.status(),
                 msg.classid());
        emit signal_RequestStartLessonFailed();
        return;
    }
    emit signal_reportLessonStatus(msg.status());
}

void UserSelf::OnClassFunctionFlagResponse(const ClassFunctionFlagV2Response&) {
    emit signal_ClassFuncFlagModifyCallBack();
}

void UserSelf::OnOnWheatOrderAndStatusResponse(const OnWheatOrderAndStatusResponse& msg) {
    if (msg.result() != 1 || msg.onwheatstudentinfolist_size() == 0) {
        emit signal_MicListGetStatusCallBack();
        return;
    }
    std::list<nim_chatroom::ChatRoomMemberInfo> infos;
    for (const OnWheatStudentInfo& entry : msg.onwheatstudentinfolist()) {
        nim_chatroom::ChatRoomMemberInfo info;
        info.account_id_ = std::to_string(entry.studentid());
        info.nick_ = entry.nickname();  // UTF-8 is also the local 8-bit text here
        infos.push_back(info);
    }
    const qint64 classId = msg.classid();
    emit signal_ChatRoomMicListCallBack(classId, infos);
    // The whole id, as in the list: ids above 2^31 must still match their queue row.
    emit signal_sendCurrentOnWheatFromSer(classId, true, std::to_string(msg.onwheatstudentid()));
}

void UserSelf::OnPushStreamUrlResponse(const PushStreamUrlResponse& msg) {
    if (msg.result() == 1)
        emit signal_setPushStreamUrl(FromUtf8(msg.pushstreamurl()));
    else
        emit signal_setPushStreamUrlFailed();
}
