/*
 * Turns the signals of the chat-room callback object into flat Event records, kept in order of
 * arrival. The constructor connects them through Watch, which makes two connections for a signal:
 * one checks the emitting thread, the other runs a slot on the recorder's own thread. That slot
 * fills an Event made by Of and hands it to add, which stores it and then calls onEvent. The
 * emitting thread waits meanwhile, so the recorder's thread must be running its event loop for
 * events to arrive.
 */
#include "chatroomrecorder.h"

#include <QThread>

#include "chatroomcallback.h"
#include "nim_test.h"

namespace {
// Makes the two connections for one signal. The order matters little for the result, but the first
// has no receiver object, so it runs directly on the emitting thread, the only place where that
// thread can be checked. It holds the recorder as a plain pointer, so the recorder has to outlive
// the last emission.
template <class Signal, class Slot>
void Watch(Signal signal, ChatRoomRecorder* receiver, Slot slot) {
    auto* sender = nim_zelquor::ChatRoomCallback::GetInstance();
    QObject::connect(sender, signal, [receiver](auto&&...) {
        // Runs on whichever thread emits, which is why this counter is atomic.
        if (QThread::currentThread() != nim_test::SdkThread()) ++receiver->offSdkThread;
    });
    // The emitter waits until the slot has returned, so arguments passed by reference are still
    // alive in it. Emitting from the recorder's own thread would deadlock.
    QObject::connect(sender, signal, receiver, slot, Qt::BlockingQueuedConnection);
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Fills the fields that most slots share; a slot adds the rest. A room of 0 stands for a signal
// that names no room.
ChatRoomRecorder::Event Of(const QString& name, qint64 room = 0, int code = 0) {
    ChatRoomRecorder::Event e;
    e.name = name;
    e.room = room;
    e.code = code;
    return e;
}
}  // namespace

ChatRoomRecorder::ChatRoomRecorder(QObject* parent) : QObject(parent) {
    using nim_zelquor::ChatRoomCallback;
    using Member = nim_chatroom::ChatRoomMemberInfo;
    Watch(&ChatRoomCallback::signal_ChatRoomExitCallBack, this,
          [this](int64_t room, int code, nim_chatroom::NIMChatRoomExitReason reason) {
              Event e = Of("exit", room, code);
              e.number = reason;
              add(e);
          });
    // This signal carries no room, so the event keeps room 0 and a reader can't tell from it which
    // room failed.
    Watch(&ChatRoomCallback::signal_ChatRoomErrorCode, this, [this](int code, std::string& text) {
        Event e = Of("error", 0, code);
        e.texts << Q(text);
        add(e);
    });
    // The signal has no room argument either, but here the id can be taken from the room
    // information.
    Watch(&ChatRoomCallback::signal_ChatRoomInfoCallBack, this,
          [this](int code, const nim_chatroom::ChatRoomInfo& info, const Member& me) {
              Event e = Of("info", info.id_, code);
              e.info = info;
              e.me = me;
              add(e);
          });
    // The nick goes first and the message second; readers pick the texts by position.
    Watch(&ChatRoomCallback::signal_RecivceRoomTextCallBack, this,
          [this](int64_t room, int64_t timetag, const std::string& nick, const std::string& text) {
              Event e = Of("text", room);
              e.timetag = timetag;
              e.texts << Q(nick) << Q(text);
              add(e);
          });
    Watch(&ChatRoomCallback::signal_RecivceRoomImageCallBack, this,
          [this](int64_t room, int64_t timetag, const std::string& nick, const std::string& image) {
              Event e = Of("image", room);
              e.timetag = timetag;
              e.texts << Q(nick) << Q(image);
              add(e);
          });
    Watch(&ChatRoomCallback::signal_RecivceRoomFlowerCallBack, this,
          [this](int64_t room, const std::string& nick) {
              Event e = Of("flower", room);
              e.texts << Q(nick);
              add(e);
          });
    Watch(&ChatRoomCallback::signal_RecivceRoomAllMebTempMuteCallBack, this,
          [this](int64_t room, const std::string& sender, bool mute) {
              Event e = Of("allMute", room);
              e.on = mute;
              e.texts << Q(sender);
              add(e);
          });
    // The starter's account is the last of the three texts, and the member type goes into number.
    Watch(&ChatRoomCallback::signal_RecivceRoomStartLessonCallBack, this,
          [this](int64_t room, const std::string& icon, const std::string& nick, const std::string& id,
                 int senderType) {
              Event e = Of("startLesson", room);
              e.texts << Q(icon) << Q(nick) << Q(id);
              e.number = senderType;
              add(e);
          });
    Watch(&ChatRoomCallback::signal_RecivceRoomOverLessonCallBack, this,
          [this](int64_t room, const std::string& sender) {
              Event e = Of("overLesson", room);
              e.texts << Q(sender);
              add(e);
          });
    // The list is copied into the event, since the signal's reference is good only until the slot
    // returns.
    Watch(&ChatRoomCallback::signal_ChatRoomMembersCallBack, this,
          [this](int64_t room, const std::list<Member>& infos) {
              Event e = Of("members", room);
              e.members = infos;
              add(e);
          });
    Watch(&ChatRoomCallback::signal_ChatRoomFunctionCallBack, this,
          [this](int64_t room, int flag, bool status, const std::string& sender) {
              Event e = Of("function", room);
              e.number = flag;
              e.on = status;
              e.texts << Q(sender);
              add(e);
          });
    Watch(&ChatRoomCallback::signal_ChatRoomLinkConditionCallBack, this,
          [this](int64_t room, nim_chatroom::NIMChatRoomLinkCondition condition) {
              Event e = Of("linkCondition", room);
              e.number = condition;
              add(e);
          });
    Watch(&ChatRoomCallback::signal_ChatRoomReEnterFailed, this,
          [this](int64_t room, int code) { add(Of("reEnterFailed", room, code)); });
    // The notification id doubles as the event's code, while the whole notification is kept for
    // its operator, targets and extension.
    Watch(&ChatRoomCallback::signal_ChatRoomNotifyCallBack, this,
          [this](int64_t room, const nim_chatroom::ChatRoomNotification& notification) {
              Event e = Of("notify", room, notification.id_);
              e.notification = notification;
              add(e);
          });
    Watch(&ChatRoomCallback::signal_ChatRoomMicStatusCallBack, this,
          [this](int64_t room, bool status, const std::string& sender) {
              Event e = Of("micStatus", room);
              e.on = status;
              e.texts << Q(sender);
              add(e);
          });
    Watch(&ChatRoomCallback::signal_ChatRoomHandsMicStatusCallBack, this,
          [this](int64_t room, bool status, std::string accid, std::string nick, const std::string& sender) {
              Event e = Of("handsMic", room);
              e.on = status;
              e.texts << Q(accid) << Q(nick) << Q(sender);
              add(e);
          });
    Watch(&ChatRoomCallback::signal_ChatRoomMicListCallBack, this,
          [this](int64_t room, const std::list<Member>& infos, const std::string& sender) {
              Event e = Of("micList", room);
              e.members = infos;
              e.texts << Q(sender);
              add(e);
          });
    // Unlike "handsMic" this signal has no nick, so the sender is the second text here and the
    // third there.
    Watch(&ChatRoomCallback::signal_ChatRoomHandsMicSuccStatusCallBack, this,
          [this](int64_t room, bool status, std::string accid, const std::string& sender) {
              Event e = Of("handsMicSucc", room);
              e.on = status;
              e.texts << Q(accid) << Q(sender);
              add(e);
          });
    Watch(&ChatRoomCallback::signal_ChatRoomMembEnterCallBack, this,
          [this](int64_t room, bool status, std::string accid, std::string nick, const std::string& sender) {
              Event e = Of("membEnter", room);
              e.on = status;
              e.texts << Q(accid) << Q(nick) << Q(sender);
              add(e);
          });
    Watch(&ChatRoomCallback::signal_MsgTooMuchCallBack, this,
          [this](int64_t room) { add(Of("tooMuch", room)); });
}

// Both counters and the list are meant for the recorder's thread: offReceiverThread is a plain int
// and m_events has no lock. A call from elsewhere is counted and still stored.
void ChatRoomRecorder::add(Event event) {
    if (QThread::currentThread() != thread()) ++offReceiverThread;
    m_events << event;
    // Called after the append, so events() already includes this one. The callback gets a
    // reference into the list and must not clear the list while using it.
    if (onEvent) onEvent(m_events.last());
}

QStringList ChatRoomRecorder::names() const {
    QStringList out;
    for (const Event& e : m_events) out << e.name;
    return out;
}

// Compares whole names, so "handsMic" does not count "handsMicSucc".
int ChatRoomRecorder::count(const QString& name) const { return names().count(name); }

// Searches from the newest back. Without a match it returns an event with an empty name and code
// 0, so a caller should check count first when 0 is a meaningful code.
ChatRoomRecorder::Event ChatRoomRecorder::last(const QString& name) const {
    for (int i = m_events.size() - 1; i >= 0; --i)
        if (m_events[i].name == name) return m_events[i];
    return Event();
}
