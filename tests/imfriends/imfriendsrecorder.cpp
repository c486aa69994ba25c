/*
 * Turns signals of the callback singletons into a list of named events that tests can count and
 * search. The constructor hooks up each signal through Watch, which checks the emitting thread and
 * then has a handler fill an Event and pass it to add. Handlers run on the recorder's thread while
 * the emitter waits, so the list needs no lock as long as it is read on that same thread. One
 * Event struct serves all signals, and a handler sets just the fields its signal carries.
 */
#include "imfriendsrecorder.h"

#include <QThread>

#include "friendcallback.h"
#include "logincallback.h"
#include "msglogcallback.h"
#include "nim_test.h"
#include "sessioncallback.h"
#include "sysmsgcallback.h"
#include "talkcallback.h"
#include "teamcallback.h"
#include "usercallback.h"

namespace {
// Makes two connections. The first has no receiver object, so it runs directly in the emitting
// thread and can check it; that is why its counter is atomic. The second runs the slot in the
// receiver's thread and blocks the emitter until it returns, so that thread must process events,
// and emitting from it would deadlock.
template <class Sender, class Signal, class Slot>
void Watch(Sender* sender, Signal signal, ImFriendsRecorder* receiver, Slot slot) {
    QObject::connect(sender, signal, [receiver](auto&&...) {
        if (QThread::currentThread() != nim_test::SdkThread()) ++receiver->offSdkThread;
    });
    QObject::connect(sender, signal, receiver, slot, Qt::BlockingQueuedConnection);
}

// Fields not set afterwards keep their defaults, such as code 0 and online false.
ImFriendsRecorder::Event Named(const char* name) {
    ImFriendsRecorder::Event event;
    event.name = name;
    return event;
}
}  // namespace

ImFriendsRecorder::ImFriendsRecorder(QObject* parent) : QObject(parent) {
    using namespace nim_zelquor;
    // Makes a handler for signals that carry nothing but a result code: code("logout") stores an
    // event named "logout" with that code. The name is kept as a pointer, so it has to be a string
    // literal.
    auto code = [this](const char* name) {
        return [this, name](nim::NIMResCode c) {
            Event e = Named(name);
            e.code = c;
            add(e);
        };
    };
    auto* login = LoginCallback::GetInstance();
    Watch(login, &LoginCallback::signal_LoginCallback, this, code("login"));
    Watch(login, &LoginCallback::signal_LogoutCallback, this, code("logout"));
    Watch(login, &LoginCallback::signal_KickoutCallback, this,
          [this](const nim::KickoutRes&) { add(Named("kickout")); });
    Watch(UserCallback::GetInstance(), &UserCallback::signal_GetUserNameCardCallBack, this,
          [this](const std::list<nim::UserNameCard>& cards) {
              Event e = Named("cards");
              e.cards = cards;
              add(e);
          });

    auto* friends = FriendCallback::GetInstance();
    // The list is the emitter's own and is passed by reference, so it is copied while the emitter
    // is still blocked.
    Watch(friends, &FriendCallback::signal_GetAllFriendList, this,
          [this](nim::NIMResCode c, std::list<std::string>& accids) {
              Event e = Named("friendList");
              e.code = c;
              e.accids = accids;
              add(e);
          });
    Watch(friends, &FriendCallback::signal_FriendRequestCallBack, this, code("friendRequest"));
    Watch(friends, &FriendCallback::signal_FriendDeleteCallBack, this, code("friendDelete"));
    Watch(friends, &FriendCallback::signal_FriendUpdateCallBack, this, code("friendUpdate"));
    // The signal brings no result code, so code stays 0 even when the query failed.
    Watch(friends, &FriendCallback::signal_GetFriendProfileCallBack, this,
          [this](const std::string& accid, const nim::FriendProfile& profile) {
              Event e = Named("friendProfile");
              e.id = accid;
              e.profile = profile;
              add(e);
          });

    auto* sessions = SessionCallback::GetInstance();
    Watch(sessions, &SessionCallback::signal_QueryAllRecentSessionAsyncCallBack, this,
          [this](const std::list<nim::SessionData>& list) {
              Event e = Named("sessions");
              e.sessions = list;
              add(e);
          });
    Watch(sessions, &SessionCallback::signal_DeleteRecentSessionCallBack, this, code("sessionDelete"));
    Watch(sessions, &SessionCallback::signal_ChangeCallBack, this,
          [this](nim::NIMResCode c, const nim::SessionData& session) {
              Event e = Named("sessionChange");
              e.code = c;
              e.session = session;
              add(e);
          });

    auto* sysmsg = SysMsgCallback::GetInstance();
    Watch(sysmsg, &SysMsgCallback::signal_ReceiveSysmsgCallBack, this, [this](const nim::SysMessage& msg) {
        Event e = Named("sysmsg");
        e.sysmsg = msg;
        add(e);
    });
    // Here code holds the unread count, not a result.
    Watch(sysmsg, &SysMsgCallback::signal_QueryMsgCallBack, this,
          [this](int unread, const std::list<nim::SysMessage>& msgs) {
              Event e = Named("sysmsgs");
              e.code = unread;
              e.sysmsgs = msgs;
              add(e);
          });

    auto* talk = TalkCallback::GetInstance();
    Watch(talk, &TalkCallback::signal_SendMsgAckCallBack, this, [this](const nim::SendMessageArc& arc) {
        Event e = Named("ack");
        e.ack = arc;
        // Repeated from the ack, so tests can read code as they do for other events.
        e.code = arc.rescode_;
        add(e);
    });
    Watch(talk, &TalkCallback::signal_ReceiveMsgAckCallBack, this, [this](const nim::IMMessage& msg) {
        Event e = Named("msg");
        e.msg = msg;
        add(e);
    });
    Watch(MsgLogCallback::GetInstance(), &MsgLogCallback::signal_GetMsgLogByP2PCallBack, this,
          [this](const std::string& id, const nim::QueryMsglogResult& result, bool online) {
              Event e = Named("history");
              e.id = id;
              e.history = result;
              e.online = online;
              add(e);
          });
    Watch(TeamCallback::GetInstance(), &TeamCallback::signal_TeamEventCallBack, this,
          [this](const nim::TeamEvent& event) {
              Event e = Named("team");
              e.team = event;
              add(e);
          });
}

// Not atomic, unlike the other counter, since the blocking connection should bring each call to
// this object's thread.
void ImFriendsRecorder::add(const Event& event) {
    if (QThread::currentThread() != thread()) ++offReceiverThread;
    m_events << event;
}

QStringList ImFriendsRecorder::names() const {
    QStringList out;
    for (const Event& e : m_events) out << e.name;
    return out;
}

int ImFriendsRecorder::count(const QString& name) const { return names().count(name); }

// Searches backwards, so the newest match wins. With no match it returns a default Event with an
// empty name and code 0, so wait for count first.
ImFriendsRecorder::Event ImFriendsRecorder::last(const QString& name) const {
    for (int i = m_events.size() - 1; i >= 0; --i)
        if (m_events[i].name == name) return m_events[i];
    return Event();
}

// Keeps the order of arrival, oldest first.
QList<ImFriendsRecorder::Event> ImFriendsRecorder::all(const QString& name) const {
    QList<Event> out;
    for (const Event& e : m_events)
        if (e.name == name) out << e;
    return out;
}
