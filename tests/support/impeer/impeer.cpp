// A second IM client for the two-account tests: the IM modules in a process of their own, driven by
// JSON command lines on stdin, reporting every signal as a JSON event line on stdout. The login
// password comes from service.ini in the working directory.
//   {"cmd":"login","account":a}  {"cmd":"logout"}  {"cmd":"request","accid":a,"vt":n,"msg":t}
//   {"cmd":"cache"}  {"cmd":"text","to":a,"text":t}  {"cmd":"history","id":a}  {"cmd":"sessions"}
//   {"cmd":"sysmsgs"}  {"cmd":"card","accid":a}  {"cmd":"delete","accid":a}  {"cmd":"quit"}
//   "text" takes an optional "ext", the server extension's text (else the peer's own avatar and signature).
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

#include "clientmodule.h"
#include "friendcallback.h"
#include "friendmodule.h"
#include "immodules.h"
#include "log.h"
#include "logincallback.h"
#include "msglogcallback.h"
#include "msglogmodule.h"
#include "nim_tool.h"
#include "serviceconfig.h"
#include "sessioncallback.h"
#include "sessionmodule.h"
#include "sysmsgcallback.h"
#include "sysmsgmodule.h"
#include "talkcallback.h"
#include "talkmodule.h"
#include "teammodule.h"
#include "usercallback.h"
#include "usermodule.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Writes one event as one line: compact JSON holds no raw newline, so the reader can split on it.
// The flush matters because stdout to a pipe is buffered in blocks, and the test would wait for an
// event still held in this process. Callbacks and commands both run on the main thread, so two
// events never mix.
void Emit(const QJsonObject& event) {
    std::fputs(QJsonDocument(event).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Text fields go out as they are; server_ext stays a string even when it holds JSON. The time and
// server id become doubles, which hold integers exactly up to 2^53.
QJsonObject MessageJson(const nim::IMMessage& m) {
    return QJsonObject{{"from", Q(m.sender_accid_)},
                       {"nick", Q(m.readonly_sender_nickname_)},
                       {"to", Q(m.receiver_accid_)},
                       {"talk_id", Q(m.local_talk_id_)},
                       {"time", double(m.timetag_)},
                       {"type", int(m.type_)},
                       {"body", Q(m.content_)},
                       {"attach", Q(m.attach_)},
                       {"server_ext", Q(m.msg_setting_.server_ext_)},
                       {"server_id", double(m.readonly_server_id_)}};
}

// The vt value is taken from the attachment, a JSON object in text form. An attachment that is
// empty or not JSON parses to an empty object, and vt then reads as 0.
QJsonObject SysMsgJson(const nim::SysMessage& m) {
    const QJsonObject attach = QJsonDocument::fromJson(QByteArray::fromStdString(m.attach_)).object();
    return QJsonObject{{"id", double(m.id_)},        {"type", int(m.type_)},
                       {"from", Q(m.sender_accid_)}, {"vt", attach.value("vt").toInt()},
                       {"msg", Q(m.content_)},       {"status", int(m.status_)}};
}

// Lives on the main thread; the callback objects reach it through blocking queued connections.
class Peer : public QObject {
public:
    Peer() {
        using namespace nim_zelquor;
        // The lambdas run on this object's thread while the emitting thread waits, so arguments
        // passed by reference stay valid until the event is written. The signals must come from
        // another thread: emitted on the main thread, one would wait for itself.
        const auto blocking = Qt::BlockingQueuedConnection;
        auto* login = LoginCallback::GetInstance();
        connect(
            login, &LoginCallback::signal_LoginCallback, this,
            [](nim::NIMResCode c) {
                Emit({{"event", "login"}, {"code", int(c)}});
            },
            blocking);
        connect(
            login, &LoginCallback::signal_LogoutCallback, this,
            [](nim::NIMResCode c) {
                Emit({{"event", "logout"}, {"code", int(c)}});
            },
            blocking);
        auto* friends = FriendCallback::GetInstance();
        connect(
            friends, &FriendCallback::signal_FriendRequestCallBack, this,
            [](nim::NIMResCode c) {
                // The outcome of the request itself; the "called" event of command() only tells
                // what the call returned.
                Emit({{"event", "friendRequest"}, {"code", int(c)}});
            },
            blocking);
        auto* sysmsg = SysMsgCallback::GetInstance();
        connect(
            sysmsg, &SysMsgCallback::signal_ReceiveSysmsgCallBack, this,
            [](const nim::SysMessage& m) {
                Emit({{"event", "sysmsg"}, {"msg", SysMsgJson(m)}});
            },
            blocking);
        connect(
            sysmsg, &SysMsgCallback::signal_QueryMsgCallBack, this,
            [](int unread, const std::list<nim::SysMessage>& list) {
                // An empty list still gives an event, with an empty array, so a test waiting for
                // the answer sees one.
                QJsonArray msgs;
                for (const auto& m : list) msgs.append(SysMsgJson(m));
                Emit({{"event", "sysmsgs"}, {"unread", unread}, {"msgs", msgs}});
            },
            blocking);
        auto* talk = TalkCallback::GetInstance();
        connect(
            talk, &TalkCallback::signal_ReceiveMsgAckCallBack, this,
            [](const nim::IMMessage& m) {
                Emit({{"event", "msg"}, {"msg", MessageJson(m)}});
            },
            blocking);
        connect(
            talk, &TalkCallback::signal_SendMsgAckCallBack, this,
            [](const nim::SendMessageArc& a) {
                Emit({{"event", "ack"}, {"code", int(a.rescode_)}, {"talk_id", Q(a.talk_id_)}});
            },
            blocking);
        connect(
            MsgLogCallback::GetInstance(), &MsgLogCallback::signal_GetMsgLogByP2PCallBack, this,
            [](const std::string& id, const nim::QueryMsglogResult& r, bool online) {
                QJsonArray msgs;
                for (const auto& m : r.msglogs_) msgs.append(MessageJson(m));
                Emit({{"event", "history"}, {"id", Q(id)}, {"online", online}, {"msgs", msgs}});
            },
            blocking);
        connect(
            SessionCallback::GetInstance(), &SessionCallback::signal_QueryAllRecentSessionAsyncCallBack, this,
            [](const std::list<nim::SessionData>& list) {
                QJsonArray sessions;
                for (const auto& s : list)
                    sessions.append(QJsonObject{
                        {"id", Q(s.id_)}, {"unread", s.unread_count_}, {"body", Q(s.msg_content_)}});
                Emit({{"event", "sessions"}, {"sessions", sessions}});
            },
            blocking);
        // Name cards as the service holds them now, not as a cache remembers them.
        connect(
            UserCallback::GetInstance(), &UserCallback::signal_GetStrangerUserCardCallBack, this,
            [](const std::list<nim::UserNameCard>& list) {
                QJsonArray cards;
                for (const auto& c : list)
                    cards.append(QJsonObject{{"accid", Q(c.GetAccId())},
                                             {"name", Q(c.GetName())},
                                             {"icon", Q(c.GetIconUrl())},
                                             {"signature", Q(c.GetSignature())}});
                Emit({{"event", "card"}, {"cards", cards}});
            },
            blocking);
    }

    // Runs one command. "cache", "request" and "delete" emit their event before returning, while
    // login, text and the queries are answered later through the connections above. Missing fields
    // read as empty text or 0, and an unknown or missing cmd matches no branch and gives no event.
    void command(const QJsonObject& c) {
        const QString cmd = c.value("cmd").toString();
        const std::string accid = c.value("accid").toString().toStdString();
        // The password is read from the command, not from service.ini.
        if (cmd == "login") {
            // The account's sign-in token, which the suite hands over.
            ClientModule::Login(c.value("account").toString().toStdString(),
                                c.value("password").toString().toStdString());
        } else if (cmd == "logout") {
            ClientModule::Logout(1);
        } else if (cmd == "request") {
            const bool ok = FriendModule::RequestFriend(accid, c.value("vt").toInt(),
                                                        c.value("msg").toString().toStdString());
            Emit({{"event", "called"}, {"ok", ok}});
        } else if (cmd == "cache") {
            QJsonArray friends;
            for (const auto& p : FriendModule::CachedFriends())
                friends.append(QJsonObject{{"accid", Q(p.GetAccId())}, {"alias", Q(p.GetAlias())}});
            Emit({{"event", "cache"}, {"friends", friends}});
        } else if (cmd == "text") {
            nim::MessageSetting setting;
            // Presence decides, not content: {"ext":""} sends an empty extension, while a command
            // without ext sends the built-in one.
            setting.server_ext_ = c.contains("ext")
                                      ? c.value("ext").toString().toStdString()
                                      : "{\"icon\":\"http://peer/icon.png\",\"signature\":\"peer\"}";
            TalkModule::SendMsg(TalkModule::CreateTextMessage(
                c.value("to").toString().toStdString(), 0, nim::nim_tool_get_uuid(),
                c.value("text").toString().toStdString(), setting));
        } else if (cmd == "history") {
            MsgLogModule::QueryMsg(c.value("id").toString().toStdString(), 0, 20, 0);
        } else if (cmd == "sessions") {
            SessionModule::QueryAllRecentSession();
        } else if (cmd == "sysmsgs") {
            SysMsgModule::QueryMsg(20, 0);
        } else if (cmd == "card") {
            // A false return is answered at once with an empty list, so a test waiting for "card"
            // gets an event in that case too.
            if (!UserModule::GetStrangerCard(accid)) Emit({{"event", "card"}, {"cards", QJsonArray()}});
        } else if (cmd == "delete") {
            // Shares its event name with "request", so a test that sends both has to tell the
            // answers apart by their order.
            Emit({{"event", "called"}, {"ok", FriendModule::DeleteFriend(accid)}});
        } else if (cmd == "quit") {
            QCoreApplication::quit();
        }
    }
};

}  // namespace

// The order counts: the configuration is loaded before the modules start, and Peer connects its
// handlers before the reader can deliver a command or "ready" invites the test to send one.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    ServiceConfig::Instance().LoadFrom("service.ini");
    LogInit(0, 0, nullptr, nullptr);
    InitIMModules();
    Peer peer;

    // stdin is read on a thread of its own; each line runs on the main thread.
    QThread* reader = QThread::create([&peer] {
        // getline blocks, so it must stay off the main thread, which has to keep serving the
        // blocking callbacks.
        std::string line;
        while (std::getline(std::cin, line)) {
            // Parsed into a value that the queued lambda copies, since line is overwritten by the
            // next read. Queued calls run in the order they were posted, so commands keep theirs.
            // A line that is not a JSON object becomes an empty one and does nothing.
            const QJsonObject command = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            QMetaObject::invokeMethod(
                &peer, [&peer, command] { peer.command(command); }, Qt::QueuedConnection);
        }
        // End of input ends the process too, so the peer does not outlive a test that closed the
        // pipe or died. Being queued, the quit comes after commands already posted, and it works
        // even when input ends before app.exec() starts.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    reader->start();
    Emit({{"event", "ready"}});
    app.exec();

    CleanupIMModules();
    // The reader may still wait for a line: the process ends without joining it.
    std::fflush(stdout);
    // _Exit runs no destructors or exit handlers and flushes nothing, hence the fflush before it.
    // A normal return would destroy peer while the reader thread may still use it.
    std::_Exit(0);
}
