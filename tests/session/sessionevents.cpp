/*
 * Connects one lambda per UserSelf signal to a recorder object. Each lambda turns its arguments
 * into a line such as "RequestMyClassList 0 16" and hands it to Note, which appends it to events.
 * Signals that carry a list or a class record also leave a copy in a public member, stored before
 * the line is added. A test calls clear, triggers a request, then compares events as an ordered
 * list and looks into the copies.
 */
#include "sessionevents.h"

#include <QThread>

SessionEvents::SessionEvents(UserSelf* s, Qt::ConnectionType type) {
    auto& c = m_connections;
    // Passing this as the context object ties the lambda to this object's thread, so a queued type
    // runs it there and not on the emitting thread.
    c << connect(
        s, &UserSelf::signal_SvrConnectSucc, this, [this] { Note("SvrConnectSucc"); }, type);
    c << connect(
        s, &UserSelf::signal_LoginSucc, this, [this] { Note("LoginSucc"); }, type);
    c << connect(
        s, &UserSelf::signal_LoginNotifyErrorCode, this,
        [this](ZQResCode res) { Note(QString("LoginNotifyErrorCode %1").arg(res)); }, type);
    c << connect(
        s, &UserSelf::signal_NetWorkNotifyErrorCode, this,
        [this](ZQResCode res) { Note(QString("NetWorkNotifyErrorCode %1").arg(res)); }, type);
    c << connect(
        s, &UserSelf::signal_LoginKicOut, this, [this](QString text) { Note("LoginKicOut " + text); }, type);
    c << connect(
        s, &UserSelf::signal_SignInLost, this, [this](int code) { Note(QString("SignInLost %1").arg(code)); },
        type);
    // The list arrives as a reference to the sender's object, so it is copied here. Under a
    // blocking queued connection the sender waits until the lambda returns, which keeps the
    // reference valid meanwhile.
    c << connect(
        s, &UserSelf::signal_GetHeartBeatClassStatus, this,
        [this](QList<zq_mainform::ClassHeartBeatInfo>& list) {
            beats = list;
            Note(QString("GetHeartBeatClassStatus %1").arg(list.size()));
        },
        type);
    c << connect(
        s, &UserSelf::signal_RequestMyClassList, this,
        [this](int page, QList<zq_mainform::ClassItemInfo>& list) {
            classes = list;
            Note(QString("RequestMyClassList %1 %2").arg(page).arg(list.size()));
        },
        type);
    c << connect(
        s, &UserSelf::signal_RequestPublicClassList, this,
        [this](int page, QList<zq_mainform::ClassItemInfo>& list) {
            // Shares classes with the signal above, so the member holds whichever page came last,
            // of either kind.
            classes = list;
            Note(QString("RequestPublicClassList %1 %2").arg(page).arg(list.size()));
        },
        type);
    c << connect(
        s, &UserSelf::signal_AccessClass, this,
        [this](ClassLinkStatus status) { Note(QString("AccessClass %1").arg(status)); }, type);
    c << connect(
        s, &UserSelf::signal_setPushStreamUrl, this, [this](QString url) { Note("setPushStreamUrl " + url); },
        type);
    c << connect(
        s, &UserSelf::signal_setPushStreamUrlFailed, this, [this] { Note("setPushStreamUrlFailed"); }, type);
    c << connect(
        s, &UserSelf::signal_EnterClassroom, this,
        [this](const ClassInfo& info, ClassLoginType t) {
            classInfo = info;
            Note(QString("EnterClassroom %1").arg(t));
        },
        type);
    c << connect(
        s, &UserSelf::signal_EnterClassroomFailed, this,
        [this](const ClassInfo& info, ClassLoginType t) {
            // A failed entry fills classInfo too, so a test can check what the refusal carried.
            classInfo = info;
            Note(QString("EnterClassroomFailed %1").arg(t));
        },
        type);
    c << connect(
        s, &UserSelf::signal_RequestStartLessonFailed, this, [this] { Note("RequestStartLessonFailed"); },
        type);
    c << connect(
        s, &UserSelf::signal_reportLessonStatus, this,
        [this](ClassStatus status) { Note(QString("reportLessonStatus %1").arg(status)); }, type);
    c << connect(
        s, &UserSelf::signal_ChatRoomMicListCallBack, this,
        [this](qint64 room, const std::list<nim_chatroom::ChatRoomMemberInfo>& infos) {
            members = infos;
            Note(QString("ChatRoomMicListCallBack %1 %2").arg(room).arg(infos.size()));
        },
        type);
    c << connect(
        s, &UserSelf::signal_sendCurrentOnWheatFromSer, this,
        [this](qint64 room, bool status, std::string accid) {
            Note(QString("sendCurrentOnWheatFromSer %1 %2 %3")
                     .arg(room)
                     .arg(status)
                     .arg(QString::fromStdString(accid)));
        },
        type);
    c << connect(
        s, &UserSelf::signal_GetMyClassFailureCallBack, this, [this] { Note("GetMyClassFailureCallBack"); },
        type);
    c << connect(
        s, &UserSelf::signal_ClassFuncFlagModifyCallBack, this,
        [this] { Note("ClassFuncFlagModifyCallBack"); }, type);
    c << connect(
        s, &UserSelf::signal_MicListGetStatusCallBack, this, [this] { Note("MicListGetStatusCallBack"); },
        type);
}

// Disconnects by hand because the QObject base would do so only after the members declared in this
// class are gone, and a signal in between would write into destroyed lists.
SessionEvents::~SessionEvents() {
    for (const QMetaObject::Connection& connection : m_connections) disconnect(connection);
}

// Leaves wrongThread as it is, so one slot on a wrong thread anywhere in the run still shows at
// the end.
void SessionEvents::clear() {
    events.clear();
    classes.clear();
    beats.clear();
    classInfo = ClassInfo();
    members.clear();
}

void SessionEvents::Note(const QString& event) {
    // thread() is the thread this object belongs to, which is the creating one unless it is moved.
    if (QThread::currentThread() != thread()) wrongThread = true;
    events << event;
}
