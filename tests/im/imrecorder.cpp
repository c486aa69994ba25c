/*
 * Connects one recorder to the signals of the two callback singletons and turns each emission into
 * an Event in m_events, which tests then query by name. Watch makes two connections for a signal:
 * one looks at the emitting thread, the other carries the arguments to the recorder's thread. That
 * delivery blocks the emitter, so the recorder's thread has to keep its event loop running while
 * signals come in.
 */
#include "imrecorder.h"

#include <QThread>

#include "logincallback.h"
#include "nim_test.h"
#include "usercallback.h"

namespace {
template <class Sender, class Signal, class Slot>
void Watch(Sender* sender, Signal signal, ImRecorder* receiver, Slot slot) {
    // With no receiver given, the lambda runs directly on the emitting thread, where that thread
    // can be checked. Hence the counter is atomic.
    QObject::connect(sender, signal, [receiver](auto&&...) {
        if (QThread::currentThread() != nim_test::SdkThread()) ++receiver->offSdkThread;
    });
    // The emitter waits until the slot has run; a signal emitted on the receiver's own thread
    // would deadlock here.
    QObject::connect(sender, signal, receiver, slot, Qt::BlockingQueuedConnection);
}
}  // namespace

ImRecorder::ImRecorder(QObject* parent) : QObject(parent) {
    using nim_zelquor::LoginCallback;
    using nim_zelquor::UserCallback;
    LoginCallback* login = LoginCallback::GetInstance();
    UserCallback* user = UserCallback::GetInstance();
    // Builds a slot that carries its event name. Keeping the bare pointer works because the
    // callers pass string literals.
    auto code = [this](const char* name) {
        return [this, name](nim::NIMResCode c) { add(Event{name, c, {}, {}, {}}); };
    };
    auto cards = [this](const char* name) {
        return [this, name](const std::list<nim::UserNameCard>& list) { add(Event{name, 0, list, {}, {}}); };
    };
    Watch(login, &LoginCallback::signal_LoginCallback, this, code("login"));
    Watch(login, &LoginCallback::signal_LogoutCallback, this, code("logout"));
    Watch(login, &LoginCallback::signal_KickoutCallback, this, [this](const nim::KickoutRes& res) {
        add(Event{"kickout", 0, {}, res, {}});
    });
    Watch(login, &LoginCallback::signal_MultispotLoginCallback, this,
          [this](const nim::MultiSpotLoginRes& res) {
              // Here code holds the number of other clients: two of them give 2.
              add(Event{"multispot", int(res.other_clients_.size()), {}, {}, {}});
          });
    Watch(login, &LoginCallback::signal_KickoutOtherClientCallback, this,
          [this](const nim::KickOtherRes& res) {
              add(Event{"kickother", res.res_code_, {}, {}, {}});
          });
    Watch(user, &UserCallback::signal_GetUserNameCardCallBack, this, cards("userCards"));
    Watch(user, &UserCallback::signal_GetUserNameCardOnceCallBack, this, cards("search"));
    Watch(user, &UserCallback::signal_GetChatRoomTeacherUserNameCardCallBack, this, cards("teacher"));
    Watch(user, &UserCallback::signal_GetStrangerUserCardCallBack, this, cards("stranger"));
    Watch(user, &UserCallback::signal_GetSysMsgSenderUserCardCallBack, this, cards("sender"));
    Watch(user, &UserCallback::signal_UpdateMyUserNameCardCallBack, this, code("update"));
    Watch(user, &UserCallback::signal_SpecialRelationshipChangedCallBack, this,
          [this](const nim::SpecialRelationshipChangeEvent& e) {
              add(Event{"relationship", 0, {}, {}, e});
          });
}

void ImRecorder::add(Event event) {
    if (QThread::currentThread() != thread()) ++offReceiverThread;
    m_events << event;
}

QStringList ImRecorder::names() const {
    QStringList out;
    for (const Event& e : m_events) out << e.name;
    return out;
}

int ImRecorder::count(const QString& name) const { return names().count(name); }

ImRecorder::Event ImRecorder::last(const QString& name) const {
    // Searches from the newest event back, so of two "login" events the later one is returned. An
    // unknown name gives a default Event with code 0.
    for (int i = m_events.size() - 1; i >= 0; --i)
        if (m_events[i].name == name) return m_events[i];
    return Event();
}
