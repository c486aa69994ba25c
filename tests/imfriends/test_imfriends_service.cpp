/*
 * Runs a friend-and-message scenario through the IM modules and checks each step from two sides:
 * callbacks in this process land in the recorder, and events of the peer process are taken from
 * its client. Qt Test runs the slots in declaration order, and they build on each other: the
 * history and session tests expect exactly the messages sent by the delivery test, and the last
 * slot expects the seeded friendship to be intact. Adding, removing or reordering a send therefore
 * changes the expected lists and unread counts further down. Most calls return at once and are
 * answered later, so the checks poll with QTRY macros, which also keep the event loop running; a
 * plain check right after a call asserts an immediate effect.
 */
#include <QTest>

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include "nimsync.h"
#include "clientmodule.h"
#include "devserviceshost.h"
#include "hostsignin.h"
#include "friendmodule.h"
#include "imfriendsrecorder.h"
#include "immodules.h"
#include "imloginstate.h"
#include "imtestlog.h"
#include "msglogmodule.h"
#include "nim_test.h"
#include "nim_tool.h"
#include "peerclient.h"
#include "serviceconfig.h"
#include "sessionmodule.h"
#include "sysmsgmodule.h"
#include "talkmodule.h"
#include "teammodule.h"
#include "tempworkdir.h"
#include "usermodule.h"
#include "treepath.h"

namespace {

// The extension is a JSON string that travels with the message. The delivery test compares it with
// what the receiver got character by character, so the text here has to stay the same on each
// call.
nim::MessageSetting TeacherSetting() {
    nim::MessageSetting setting;
    setting.server_ext_ = "{\"icon\":\"http://kelvora/icon/10001.png\",\"signature\":\"认真上课\"}";
    return setting;
}

// Looks in this process's cache without waiting, so callers that expect a later change wrap it in
// QTRY_VERIFY.
bool Cached(const char* accid) { return FriendModule::FindCachedFriend(accid).has_value(); }

// Reduces messages to comparable strings, keeping their order. A picture has no text to compare,
// so it becomes a fixed marker, and one expected list can serve both this overload and the JSON
// one.
QStringList Bodies(const std::list<nim::IMMessage>& msgs) {
    QStringList out;
    for (const nim::IMMessage& m : msgs)
        out << (m.type_ == nim::kNIMMessageTypeImage ? QString("[picture]")
                                                     : QString::fromStdString(m.content_));
    return out;
}

// The same reduction for messages as the peer reports them. Type 1 is the picture here; a missing
// type reads as 0 and falls through to the body.
QStringList Bodies(const QJsonArray& msgs) {
    QStringList out;
    for (const QJsonValue& m : msgs)
        out << (m.toObject().value("type").toInt() == 1 ? QString("[picture]")
                                                        : m.toObject().value("body").toString());
    return out;
}

// Builds a filter for PeerClient::take. The code is captured by value because the returned
// function outlives this call.
PeerClient::Match Code(int code) {
    return [code](const QJsonObject& e) { return e.value("code").toInt() == code; };
}

}  // namespace

// Two IM clients against kelvora-services' IM service (in this process, on its own thread): this process
// logs in as 10001 (王老师), a peer process as 10003 (小红). Friend requests and both caches, one-to-one
// messages live and held for an offline receiver, history, sessions and system messages.
class TestImFriendsService : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    // Members are destroyed in reverse order: the peer client first, then this host, then the work
    // directory. The recorder is a QObject child of the test and goes last, in the base class
    // destructor.
    DevServicesHost m_host;
    ImFriendsRecorder* m_rec = nullptr;
    PeerClient m_peer;

    // Clears the recorder first, so a login event from an earlier account can't satisfy the wait;
    // a caller's counts start again from zero too. After 10 seconds without an event the && stops,
    // and last("login") is not read on an empty record.
    bool loginAs(const char* account) {
        m_rec->clear();
        ClientModule::Login(account, HostToken(m_host.service("im"), account).toStdString());
        return QTest::qWaitFor([this] { return m_rec->count("login") > 0; }, 10000) &&
               m_rec->last("login").code == 200;
    }

    // Sends the login and waits for its answer with code 200; an empty object from take means none
    // came. The delivery test calls this again after a logout, so it must work more than once in
    // one peer process.
    bool peerLogin() {
        m_peer.send(QJsonObject{
            {"cmd", "login"}, {"account", "10003"}, {"password", HostToken(m_host.service("im"), "10003")}});
        return !m_peer.take("login", Code(200)).isEmpty();
    }

private slots:
    // The order matters: the service has to run before its settings are written, the settings must
    // be loaded before the modules start, and the recorder has to exist before the first login is
    // awaited.
    void initTestCase() {
        QString error;
        QVERIFY2(m_host.start(DevServicesHost::defaultSeed(), {"im"}, &error), qPrintable(error));
        QVERIFY(m_host.writeServiceIni("service.ini"));
        QVERIFY(QDir().mkpath(m_work.file("peer")));
        // The peer is started in its own directory with its own copy of the settings, so the two
        // processes reach the same service without sharing a working directory.
        QVERIFY(m_host.writeServiceIni(m_work.file("peer/service.ini")));
        ServiceConfig::Instance().LoadFrom("service.ini");
        LogInit(0, 0, nullptr, nullptr);
        InitIMModules();
        m_rec = new ImFriendsRecorder(this);
        QVERIFY(m_peer.start(KV_IM_PEER, m_work.file("peer")));
        QVERIFY(peerLogin());
        QVERIFY(loginAs("10001"));
    }

    // The thread counters are read after the modules are shut down, so callbacks delivered during
    // the shutdown are counted as well. Zero means that no recorded callback came on an unexpected
    // thread.
    void cleanupTestCase() {
        m_peer.stop();
        CleanupIMModules();
        QCOMPARE(m_rec->offSdkThread.load(), 0);
        QCOMPARE(m_rec->offReceiverThread, 0);
        QVERIFY(LogLines(SignedInToken("10001")).isEmpty());
    }

    // Resets only this side's recorder before each test, which is why the counts below start at 1.
    // The peer's queued events, the service's data and the signed-in accounts carry over, so a
    // test should take the peer events it causes.
    void init() { m_rec->clear(); }

    void friendRequestAskedAcceptedAndBothCachesFollow() {
        FriendModule::GetFriendList();
        QTRY_COMPARE(m_rec->count("friendList"), 1);
        QCOMPARE(m_rec->last("friendList").accids, std::list<std::string>{"10002"});  // from the seed
        QVERIFY(!Cached("10003"));

        // The verify type goes over the wire as vt. The checks in this class show ask as 2, agree
        // as 3 and reject as 4.
        QVERIFY(FriendModule::RequestFriend("10003", nim::kNIMVerifyTypeAsk, "我是王老师"));
        QTRY_COMPARE(m_rec->count("friendRequest"), 1);
        QCOMPARE(m_rec->last("friendRequest").code, 200);
        const QJsonObject ask = m_peer.take("sysmsg").value("msg").toObject();
        QCOMPARE(ask.value("from").toString(), QString("10001"));
        QCOMPARE(ask.value("type").toInt(), 5);
        QCOMPARE(ask.value("vt").toInt(), 2);
        QCOMPARE(ask.value("msg").toString(), QString("我是王老师"));
        // Asking alone makes no friendship: the peer's cache has to stay empty until the request
        // is accepted.
        QVERIFY(m_peer.waitCache([](const QStringList& c) { return c.isEmpty(); }).isEmpty());

        // The peer accepts with vt 3. Two answers follow: "called" tells whether its client took
        // the call, "friendRequest" carries the service's verdict.
        m_peer.send(QJsonObject{{"cmd", "request"}, {"accid", "10001"}, {"vt", 3}, {"msg", ""}});
        QVERIFY(m_peer.take("called").value("ok").toBool());
        QVERIFY(!m_peer.take("friendRequest", Code(200)).isEmpty());
        // Both sides hear of the friendship: each cache gets the other, with a card query on this side.
        QTRY_VERIFY(Cached("10003"));
        QTRY_COMPARE(m_rec->count("cards"), 1);
        QCOMPARE(m_rec->last("cards").cards.front().GetAccId(), std::string("10003"));
        QCOMPARE(m_rec->last("cards").cards.front().GetName(), std::string("小红"));
        QTRY_COMPARE(m_rec->count("sysmsg"), 1);
        QCOMPARE(m_rec->last("sysmsg").sysmsg.sender_accid_, std::string("10003"));
        QCOMPARE(m_rec->last("sysmsg").sysmsg.attach_, std::string("{\"vt\":3}"));
        QCOMPARE(m_peer.waitCache([](const QStringList& c) { return c.contains("10001"); }),
                 QStringList{"10001"});

        // A request that was answered cannot be answered again.
        QVERIFY(FriendModule::RequestFriend("10003", nim::kNIMVerifyTypeAgree, ""));
        // The call itself returned true, since its arguments were fine; the refusal comes later as
        // code 404 in the callback. Bad arguments are handled differently, see
        // refusedCallsGiveFalseAndNoCallback.
        QTRY_COMPARE(m_rec->count("friendRequest"), 2);
        QCOMPARE(m_rec->last("friendRequest").code, 404);

        // The alias is this owner's: written through the cache, kept by the service, not seen by the peer.
        std::optional<nim::FriendProfile> profile = FriendModule::FindCachedFriend("10003");
        QVERIFY(profile);
        profile->SetAlias("三班小红");
        QVERIFY(FriendModule::UpdateCachedFriend(*profile));
        QVERIFY(FriendModule::UpdateFriend(*profile));
        QTRY_COMPARE(m_rec->count("friendUpdate"), 1);
        QCOMPARE(m_rec->last("friendUpdate").code, 200);
        // Emptying the cache before the list is fetched again proves that the alias came back from
        // the service and is not the value written locally a moment ago.
        FriendModule::ClearCachedFriends();
        FriendModule::GetFriendList();
        QTRY_COMPARE(m_rec->count("friendList"), 2);
        QCOMPARE(FriendModule::FindCachedFriend("10003")->GetAlias(), std::string("三班小红"));

        // Deleting: gone here at once, and the peer hears of it.
        QVERIFY(FriendModule::DeleteFriend("10003"));
        // A plain check, not a polled one: the entry has to leave the cache within DeleteFriend
        // itself, before the service's answer is awaited below.
        QVERIFY(!Cached("10003"));
        QTRY_COMPARE(m_rec->count("friendDelete"), 1);
        QCOMPARE(m_rec->last("friendDelete").code, 200);
        const QJsonObject removed = m_peer.take("sysmsg").value("msg").toObject();
        QCOMPARE(removed.value("type").toInt(), 6);
        QCOMPARE(removed.value("from").toString(), QString("10001"));
        QVERIFY(m_peer.waitCache([](const QStringList& c) { return c.isEmpty(); }).isEmpty());
        // The seeded friend must survive the deletion; the logout test at the end relies on this
        // friendship from both accounts.
        QVERIFY(Cached("10002"));
    }

    void messagesLiveAndHeldForAnOfflineReceiver() {
        m_peer.send(QJsonObject{{"cmd", "logout"}});
        // Waiting for the logout event makes sure the peer is offline before anything is sent.
        // Otherwise the messages could go straight through and the held path would not be tested.
        QVERIFY(!m_peer.take("logout").isEmpty());

        // The previous test ended the friendship with 10003, so these sends also show that
        // messages between non-friends are accepted.
        const std::string text = TalkModule::CreateTextMessage("10003", 0, nim::nim_tool_get_uuid(),
                                                               "你好，小红", TeacherSetting());
        TalkModule::SendMsg(text);
        // Width and height differ on purpose of the check below: swapped values in the attachment
        // would show up as 2 by 4.
        QImage img(4, 2, QImage::Format_RGB32);
        img.fill(Qt::blue);
        const QString path = m_work.file("board.png");
        QVERIFY(img.save(path, "PNG"));
        TalkModule::SendImageMessage("10003", path.toStdString(), TeacherSetting());
        QTRY_COMPARE(m_rec->count("ack"), 2);
        for (const auto& ack : m_rec->all("ack")) {
            QCOMPARE(ack.code, 200);
            QCOMPARE(ack.ack.talk_id_, std::string("10003"));
            QVERIFY(ack.ack.msg_timetag_ > 0);
        }
        // A message to nobody is refused in the acknowledgement.
        TalkModule::SendMsg(
            TalkModule::CreateTextMessage("99999", 0, nim::nim_tool_get_uuid(), "?", TeacherSetting()));
        // An unknown receiver is reported through the acknowledgement, the third one here, with
        // code 404. It leaves no trace in the pair's history or in the session list checked later.
        QTRY_COMPARE(m_rec->count("ack"), 3);
        QCOMPARE(m_rec->last("ack").code, 404);

        // The held messages arrive at the login, in their order, with their fields.
        QVERIFY(peerLogin());
        const QJsonObject first = m_peer.take("msg").value("msg").toObject();
        const QJsonObject second = m_peer.take("msg").value("msg").toObject();
        QCOMPARE(first.value("body").toString(), QString("你好，小红"));
        QCOMPARE(first.value("type").toInt(), 0);
        // Each side files the conversation under the other account: the sender's acknowledgement
        // above has talk_id 10003, while the receiver sees 10001.
        for (const QJsonObject& m : {first, second}) {
            QCOMPARE(m.value("from").toString(), QString("10001"));
            QCOMPARE(m.value("nick").toString(), QString("王老师"));
            QCOMPARE(m.value("talk_id").toString(), QString("10001"));
            QCOMPARE(m.value("server_ext").toString().toStdString(), TeacherSetting().server_ext_);
            // Read as a double because toInt() falls back to 0 for a number beyond the int range,
            // which a timestamp can exceed.
            QVERIFY(m.value("time").toDouble() > 0);
        }
        // The times must differ, not just be in order: paging in historyOfThePair takes a
        // message's time as the boundary for older ones.
        QVERIFY(first.value("time").toDouble() < second.value("time").toDouble());
        QCOMPARE(second.value("type").toInt(), 1);
        // The attachment is JSON text inside a JSON string field, so it needs a second parse.
        const QJsonObject attach =
            QJsonDocument::fromJson(second.value("attach").toString().toUtf8()).object();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(attach.value("md5").toString(),
                 QString(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
        QCOMPARE(attach.value("size").toInt(), bytes.size());
        QCOMPARE(attach.value("w").toInt(), 4);
        QCOMPARE(attach.value("h").toInt(), 2);
        // The file went to the IM file store on the way: the receiver can fetch it.
        QCOMPARE(attach.value("ext").toString(), QString("png"));
        QNetworkAccessManager network;
        // The download goes to the service directly, whatever proxy the machine has configured.
        network.setProxy(QNetworkProxy::NoProxy);
        // The QVERIFY and QCOMPARE macros return from the function on failure; the scoped pointer
        // deletes the reply then too, and before the network manager, which was declared earlier.
        QScopedPointer<QNetworkReply> download(
            network.get(QNetworkRequest(QUrl(attach.value("url").toString()))));
        QTRY_VERIFY(download->isFinished());
        QCOMPARE(download->error(), QNetworkReply::NoError);
        QCOMPARE(download->readAll(), bytes);
        // Nothing is left over: the login delivered exactly the two held messages, so the next
        // "msg" taken is the live one.
        QCOMPARE(m_peer.pending("msg"), 0);

        // Both online: straight through, either way.
        TalkModule::SendMsg(
            TalkModule::CreateTextMessage("10003", 0, nim::nim_tool_get_uuid(), "在吗", TeacherSetting()));
        QCOMPARE(m_peer.take("msg").value("msg").toObject().value("body").toString(), QString("在吗"));
        m_peer.send(QJsonObject{{"cmd", "text"}, {"to", "10001"}, {"text", "在"}});
        QVERIFY(!m_peer.take("ack", Code(200)).isEmpty());
        QTRY_COMPARE(m_rec->count("msg"), 1);
        // For an incoming message the conversation is the sender, so local_talk_id_ is 10003
        // although the receiver is 10001.
        const nim::IMMessage reply = m_rec->last("msg").msg;
        QCOMPARE(reply.sender_accid_, std::string("10003"));
        QCOMPARE(reply.readonly_sender_nickname_, std::string("小红"));
        QCOMPARE(reply.receiver_accid_, std::string("10001"));
        QCOMPARE(reply.local_talk_id_, std::string("10003"));
        QCOMPARE(reply.content_, std::string("在"));
        QCOMPARE(reply.msg_setting_.server_ext_,
                 std::string("{\"icon\":\"http://peer/icon.png\",\"signature\":\"peer\"}"));
    }

    // Both queries return the pair's messages, newest first, each as its reader sees it.
    void historyOfThePair() {
        // These are the four accepted messages of the previous test in reverse. The one to 99999
        // was refused and belongs to another conversation.
        const QStringList newestFirst{"在", "在吗", "[picture]", "你好，小红"};
        QVERIFY(MsgLogModule::QueryMsg("10003", 0, 20, 0));
        QTRY_COMPARE(m_rec->count("history"), 1);
        ImFriendsRecorder::Event local = m_rec->last("history");
        QCOMPARE(local.id, std::string("10003"));
        QVERIFY(!local.online);
        QCOMPARE(Bodies(local.history.msglogs_), newestFirst);
        for (const nim::IMMessage& m : local.history.msglogs_)
            QCOMPARE(m.local_talk_id_, std::string("10003"));

        QVERIFY(MsgLogModule::QueryMsgOnline("10003", 0, 100, 0, 0, 0, false, false));
        QTRY_COMPARE(m_rec->count("history"), 2);
        QVERIFY(m_rec->last("history").online);
        QCOMPARE(Bodies(m_rec->last("history").history.msglogs_), newestFirst);

        // Paging: the two newest, then what is older than the second of them.
        const std::list<nim::IMMessage>& all = local.history.msglogs_;
        // Safe to step to the second entry, because the list comparison above has already returned
        // if there were fewer than four messages. It is "在吗", so the entries older than it are the
        // picture and the first text.
        const nim::IMMessage second = *std::next(all.begin());
        QVERIFY(MsgLogModule::QueryMsg("10003", 0, 2, 0));
        QVERIFY(MsgLogModule::QueryMsg("10003", 0, 20, second.timetag_));
        // The online query is given both the time and the server id of the boundary message, where
        // the local one takes the time alone. Both must exclude the boundary itself.
        QVERIFY(MsgLogModule::QueryMsgOnline("10003", 0, 100, 0, second.timetag_, second.readonly_server_id_,
                                             false, false));
        // With the reverse flag set, the limit of 2 counts from the old end and the result is
        // ordered oldest first.
        QVERIFY(MsgLogModule::QueryMsgOnline("10003", 0, 2, 0, 0, 0, true, false));
        // Two answers from above plus the four queries just made. The indexes below rely on the
        // answers arriving in call order: 2 is the limited page, 3 the local older page, 4 the
        // online older page and 5 the reversed one.
        QTRY_COMPARE(m_rec->count("history"), 6);
        const auto answers = m_rec->all("history");
        QCOMPARE(Bodies(answers[2].history.msglogs_), newestFirst.mid(0, 2));
        QCOMPARE(Bodies(answers[3].history.msglogs_), newestFirst.mid(2));
        QCOMPARE(Bodies(answers[4].history.msglogs_), newestFirst.mid(2));
        QCOMPARE(Bodies(answers[5].history.msglogs_),
                 (QStringList{"你好，小红", "[picture]"}));  // oldest first

        m_peer.send(QJsonObject{{"cmd", "history"}, {"id", "10001"}});
        const QJsonObject peerHistory = m_peer.take("history");
        QCOMPARE(Bodies(peerHistory.value("msgs").toArray()), newestFirst);
        QCOMPARE(peerHistory.value("msgs").toArray().first().toObject().value("talk_id").toString(),
                 QString("10001"));
    }

    void sessionsOfBothSides() {
        SessionModule::QueryAllRecentSession();
        QTRY_COMPARE(m_rec->count("sessions"), 1);
        const std::list<nim::SessionData> mine = m_rec->last("sessions").sessions;
        // One session despite the two receivers addressed earlier: the refused message to 99999
        // created none.
        QCOMPARE(int(mine.size()), 1);
        QCOMPARE(mine.front().id_, std::string("10003"));
        QCOMPARE(mine.front().msg_content_, std::string("在"));
        // One unread is the peer's single reply. The history queries in the previous test did not
        // mark it as read.
        QCOMPARE(mine.front().unread_count_, 1);

        m_peer.send(QJsonObject{{"cmd", "sessions"}});
        const QJsonArray theirs = m_peer.take("sessions").value("sessions").toArray();
        QCOMPARE(theirs.size(), 1);
        QCOMPARE(theirs[0].toObject().value("id").toString(), QString("10001"));
        // Three unread on the peer's side: the held text, the held picture and the live "在吗".
        QCOMPARE(theirs[0].toObject().value("unread").toInt(), 3);

        QVERIFY(SessionModule::DeleteRecentSession(0, "10003"));
        QTRY_COMPARE(m_rec->count("sessionDelete"), 1);
        QCOMPARE(m_rec->last("sessionDelete").code, 200);
        SessionModule::QueryAllRecentSession();
        QTRY_COMPARE(m_rec->count("sessions"), 2);
        QVERIFY(m_rec->last("sessions").sessions.empty());
    }

    void systemMessageStatusReadAndDelete() {
        // A new request is possible because the first test ended with the friendship deleted.
        m_peer.send(QJsonObject{{"cmd", "request"}, {"accid", "10001"}, {"vt", 2}, {"msg", "老师好"}});
        QTRY_COMPARE(m_rec->count("sysmsg"), 1);
        const nim::SysMessage ask = m_rec->last("sysmsg").sysmsg;
        QCOMPARE(ask.sender_accid_, std::string("10003"));
        QCOMPARE(ask.content_, std::string("老师好"));
        QCOMPARE(ask.status_, nim::kNIMSysMsgStatusNone);

        QVERIFY(SysMsgModule::QueryMsg(20, 0));
        QTRY_COMPARE(m_rec->count("sysmsgs"), 1);
        // For this event the code carries the unread count. It is checked as at least 1, not
        // exactly 1, since system messages from the first test may still be counted.
        QVERIFY(m_rec->last("sysmsgs").code >= 1);                      // unread
        QCOMPARE(m_rec->last("sysmsgs").sysmsgs.front().id_, ask.id_);  // newest first

        // Rejecting answers an open request and gives 200, unlike the repeated agreement in the
        // first test, which gave 404.
        QVERIFY(FriendModule::RequestFriend("10003", nim::kNIMVerifyTypeReject, ""));
        QTRY_COMPARE(m_rec->count("friendRequest"), 1);
        QCOMPARE(m_rec->last("friendRequest").code, 200);
        QCOMPARE(m_peer.take("sysmsg").value("msg").toObject().value("vt").toInt(), 4);
        // The stored message's status is set by its own call, apart from the answer sent to the
        // peer. The query that follows has to see both this change and ReadAll, hence status
        // Decline and an unread count of 0.
        QVERIFY(SysMsgModule::SetStatus(ask.id_, nim::kNIMSysMsgStatusDecline));
        SysMsgModule::ReadAll();
        QVERIFY(SysMsgModule::QueryMsg(20, 0));
        QTRY_COMPARE(m_rec->count("sysmsgs"), 2);
        QCOMPARE(m_rec->last("sysmsgs").code, 0);
        QCOMPARE(m_rec->last("sysmsgs").sysmsgs.front().status_, nim::kNIMSysMsgStatusDecline);

        SysMsgModule::DeleteAll();
        QVERIFY(SysMsgModule::QueryMsg(20, 0));
        QTRY_COMPARE(m_rec->count("sysmsgs"), 3);
        QVERIFY(m_rec->last("sysmsgs").sysmsgs.empty());
    }

    void refusedCallsGiveFalseAndNoCallback() {
        // Each entry pairs a label, printed if the check fails, with a call whose arguments are
        // invalid. Such calls must be turned down on the spot with false, with no callback to wait
        // for.
        const std::vector<std::pair<const char*, std::function<bool()>>> calls{
            {"request, empty account", [] { return FriendModule::RequestFriend("", 2, "hi"); }},
            {"delete, empty account", [] { return FriendModule::DeleteFriend(""); }},
            {"update, empty account", [] { return FriendModule::UpdateFriend(nim::FriendProfile()); }},
            {"session delete, empty id", [] { return SessionModule::DeleteRecentSession(0, ""); }},
            {"system messages, limit 0", [] { return SysMsgModule::QueryMsg(0, 0); }},
            {"history, empty account", [] { return MsgLogModule::QueryMsg("", 0, 20, 0); }},
            {"history, limit 0", [] { return MsgLogModule::QueryMsg("10003", 0, 0, 0); }},
            {"online history, empty account",
             [] { return MsgLogModule::QueryMsgOnline("", 0, 100, 0, 0, 0, false, false); }},
            {"online history, limit -1",
             [] { return MsgLogModule::QueryMsgOnline("10003", 0, -1, 0, 0, 0, false, false); }},
        };
        for (const auto& call : calls) QVERIFY2(!call.second(), call.first);
        // The absence of a callback can't be polled for. The rounds through the SDK and the extra
        // 200 ms give a stray one time to arrive before the recorder is checked to be empty.
        for (int i = 0; i < 4; ++i) QVERIFY(SyncSdk());
        QTest::qWait(200);
        QVERIFY2(m_rec->names().isEmpty(), qPrintable(m_rec->names().join(',')));
    }

    // Last: it logs this client out and in under another account.
    // A changed nick names the sender from then on; the peer's own extension travels untouched.
    void sendersNamedByTheirCardNow() {
        nim::UserNameCard card("10001");
        card.SetName("王老师二");
        QVERIFY(UserModule::UpdateMyUserNameCard(card));
        // Sent without waiting for the card update's callback, so the new nick has to apply to a
        // message sent right after the change.
        TalkModule::SendMsg(
            TalkModule::CreateTextMessage("10003", 0, nim::nim_tool_get_uuid(), "改名了", TeacherSetting()));
        const QJsonObject msg = m_peer.take("msg").value("msg").toObject();
        QCOMPARE(msg.value("body").toString(), QStringLiteral("改名了"));
        QCOMPARE(msg.value("nick").toString(), QStringLiteral("王老师二"));

        // The icon is a number here, not a string as in the other extensions. It must come through
        // as the same text, neither normalised nor dropped.
        m_peer.send(QJsonObject{{"cmd", "text"}, {"to", "10001"}, {"text", "x"}, {"ext", "{\"icon\":7}"}});
        QTRY_COMPARE(m_rec->count("msg"), 1);
        QCOMPARE(m_rec->last("msg").msg.msg_setting_.server_ext_, std::string("{\"icon\":7}"));
    }

    void logoutEmptiesTheCacheBeforeTheNextAccount() {
        FriendModule::GetFriendList();
        QTRY_COMPARE(m_rec->count("friendList"), 1);
        QVERIFY(Cached("10002"));
        ClientModule::Logout(1);
        QTRY_COMPARE(m_rec->count("logout"), 1);
        // Checked without polling: by the time the logout event is recorded, the old account's
        // friends have to be gone already.
        QVERIFY(FriendModule::CachedFriends().empty());
        QVERIFY(loginAs("10002"));
        FriendModule::GetFriendList();
        // The count is 1 again, not 2, because loginAs cleared the recorder.
        QTRY_COMPARE(m_rec->count("friendList"), 1);
        std::list<std::string> cached;
        for (const auto& p : FriendModule::CachedFriends()) cached.push_back(p.GetAccId());
        // The seeded friendship seen from its other end: 10002 has 10001. An entry left from the
        // previous account would show up here as 10002 itself.
        QCOMPARE(cached, std::list<std::string>{"10001"});
    }
};

// Creates a QCoreApplication, so no display is needed; QImage works without a GUI application. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestImFriendsService)
#include "test_imfriends_service.moc"
