/*
 * Checks what a scripted answer or an injected push turns into: cached friends, follow-up
 * requests, message JSON, recorded signals and log lines. One login from initTestCase serves many
 * tests; init repeats it only when a test has left another state, and then empties the replies,
 * requests, friend cache and recorder. Results arrive from the SDK thread, so checks wait with
 * QTRY or Settle. The log is not emptied, so several tests compare its line count with an earlier
 * one.
 */
#include <QTest>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include "nimsync.h"
#include "clientmodule.h"
#include "friendcallback.h"
#include "friendmodule.h"
#include "imfriendsrecorder.h"
#include "immodules.h"
#include "imloginstate.h"
#include "imtestlog.h"
#include "msglogmodule.h"
#include "nim_talk.h"
#include "nim_test.h"
#include "serviceconfig.h"
#include "sessioncallback.h"
#include "sessionmodule.h"
#include "sysmsgmodule.h"
#include "talkmodule.h"
#include "teammodule.h"
#include "tempworkdir.h"
#include "usermodule.h"

namespace {

// A push, the requests it starts and their scripted replies all run their course.
bool Settle() {
    // One round covers the work already queued, while work that a callback queues needs the next.
    // The chain from push to request to reply to signal therefore takes several, and four must be
    // enough for the longest one used here.
    for (int i = 0; i < 4; ++i)
        if (!SyncSdk()) return false;
    return true;
}

// "accid" or "accid:alias" per cached friend, in cache order.
QStringList CacheText() {
    QStringList out;
    for (const nim::FriendProfile& p : FriendModule::CachedFriends()) {
        QString entry = QString::fromStdString(p.GetAccId());
        if (!p.GetAlias().empty()) entry += ":" + QString::fromStdString(p.GetAlias());
        out << entry;
    }
    return out;
}

// Reads the format CacheText writes, so both sides of a comparison look alike. The text is split
// at the first colon: "10002:甲" gives accid 10002 and alias 甲, and "10003" gives no alias. Should
// an accid appear twice, the first entry stays, as AddCachedFriend leaves known friends unchanged.
void SetCache(const QStringList& entries) {
    FriendModule::ClearCachedFriends();
    for (const QString& entry : entries) {
        nim::FriendProfile p(entry.section(':', 0, 0).toStdString());
        p.SetRelationship(nim::kNIMFriendFlagNormal);
        if (entry.contains(':')) p.SetAlias(entry.section(':', 1).toStdString());
        FriendModule::AddCachedFriend(p);
    }
}

// "name:accid" of each request sent that concerns friends or cards.
QStringList FriendRequestsSent() {
    // Other requests are left out. Several accids of one card request are joined by commas into a
    // single entry, so the list length equals the number of requests.
    QStringList out;
    for (const auto& sent : nim_test::SentRequests()) {
        if (sent.name == "user_get_cards") {
            QStringList accids;
            for (const QJsonValue& v : sent.args.value("accids").toArray()) accids << v.toString();
            out << "cards:" + accids.join(',');
        } else if (sent.name == "friend_get_profile") {
            out << "profile:" + sent.args.value("accid").toString();
        }
    }
    return out;
}

// Flag 1 marks a friend and 0 someone who is not, as friendListKeepsFriendsOnly shows. Without an
// alias the key is missing altogether, not empty.
QJsonObject Profile(const char* accid, int flag, const char* alias = nullptr) {
    QJsonObject p{{"accid", accid}, {"flag", flag}};
    if (alias) p.insert("alias", alias);
    return p;
}

// Text that is not a JSON object gives an empty object, so a bad message fails the key comparison
// instead of crashing.
QJsonObject Parse(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Sorting lets tests compare the full key set, whatever order the keys were written in.
QStringList SortedKeys(const QJsonObject& o) {
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

// The extension is a string that itself holds JSON. It is the only setting changed here, so it
// alone shows up in the message text.
nim::MessageSetting ChatSetting() {
    nim::MessageSetting setting;
    setting.server_ext_ = "{\"icon\":\"http://a/1.png\",\"signature\":\"好好学习\"}";
    return setting;
}

}  // namespace

// The friend, session, system-message, talk, history and team modules against the SDK's scripted
// service: the friend cache, the change events, the message texts, and what reaches the signals.
class TestImFriendsModules : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    ImFriendsRecorder* m_recorder = nullptr;

    // Clearing first makes sure the counted "login" is the new one. Settle then lets the work
    // started by the login finish, so that it does not leak into the test that follows.
    bool loginOk() {
        m_recorder->clear();
        ClientModule::Login("10001", "123456");
        return QTest::qWaitFor([this] { return m_recorder->count("login") > 0; }, 10000) &&
               g_pIMLoginState->status == kIMLoginStatusLoggedIn && Settle();
    }

private slots:
    // The recorder has to be connected before the login, because loginOk waits for the event it
    // stores. If the login fails here, QtTest skips the tests.
    void initTestCase() {
        WriteImTestConfig(m_work);
        nim_test::UseScriptedService(true);
        InitIMModules();
        m_recorder = new ImFriendsRecorder(this);
        QVERIFY(loginOk());
    }

    // The thread counters are checked once for the whole run, after the modules have shut down, so
    // a failure here does not tell which test caused it.
    void cleanupTestCase() {
        CleanupIMModules();
        QCOMPARE(m_recorder->offSdkThread.load(), 0);
        QCOMPARE(m_recorder->offReceiverThread, 0);
    }

    // The login comes before the clears, so its requests and signals are not counted. It is needed
    // after logoutAndKickoutEmptyTheCache, for one, which ends logged out.
    void init() {
        if (g_pIMLoginState->status != kIMLoginStatusLoggedIn) QVERIFY(loginOk());
        nim_test::ClearReplies();
        nim_test::ClearSentRequests();
        FriendModule::ClearCachedFriends();
        m_recorder->clear();
    }

    // Uses the cache alone, with no request. The results tell whether the accid was known: Find
    // gives an empty optional for an unknown one, Remove gives false, and Update gives false but
    // still appends.
    void cacheOperations() {
        QVERIFY(!FriendModule::FindCachedFriend("10002"));
        QVERIFY(!FriendModule::RemoveCachedFriend("10002"));
        SetCache({"10002:甲", "10003"});
        nim::FriendProfile again("10002");
        again.SetAlias("乙");
        FriendModule::AddCachedFriend(again);  // known: unchanged
        QCOMPARE(CacheText(), (QStringList{"10002:甲", "10003"}));
        QVERIFY(FriendModule::UpdateCachedFriend(again));                         // replaced in place
        QVERIFY(!FriendModule::UpdateCachedFriend(nim::FriendProfile("10004")));  // appended
        QCOMPARE(CacheText(), (QStringList{"10002:乙", "10003", "10004"}));
        // Readers hold copies: changing one leaves the cache alone until it is written back.
        std::optional<nim::FriendProfile> copy = FriendModule::FindCachedFriend("10003");
        QVERIFY(copy);
        copy->SetAlias("丙");
        QCOMPARE(CacheText(), (QStringList{"10002:乙", "10003", "10004"}));
        // Writing the copy back is what changes the entry. Removing 10002 then leaves "10003:丙"
        // and "10004", still in their old order.
        QVERIFY(FriendModule::UpdateCachedFriend(*copy));
        QVERIFY(FriendModule::RemoveCachedFriend("10002"));
        QVERIFY(!FriendModule::RemoveCachedFriend("10002"));
        QCOMPARE(CacheText(), (QStringList{"10003:丙", "10004"}));
    }

    // The before and after columns use the CacheText format, and requests the FriendRequestsSent
    // format. Event type 1 is an add, 2 a delete, 3 an update and 5 a sync. Within an add, the
    // inner type decides: 1 and 3 make a friend, while 2 and 4 are only logged.
    void changeEvents_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("type");
        QTest::addColumn<QJsonObject>("content");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("logLine");
        const QStringList none;
        // A friend new to the cache is followed up with a card request and a profile request. The
        // alias in "10005:新" comes from the scripted profile answer, as the event itself carries
        // none.
        const QStringList asksFor10005{"cards:10005", "profile:10005"};
        QTest::newRow("add accepted, new friend")
            << QStringList{"10002"} << 1 << QJsonObject{{"accid", "10005"}, {"type", 3}}
            << QStringList{"10002", "10005:新"} << asksFor10005 << "add_type=3  accid=10005";
        QTest::newRow("add direct, new friend")
            << none << 1 << QJsonObject{{"accid", "10005"}, {"type", 1}} << QStringList{"10005:新"}
            << asksFor10005 << "add_type=1  accid=10005";
        QTest::newRow("add accepted, cached")
            << QStringList{"10005"} << 1 << QJsonObject{{"accid", "10005"}, {"type", 3}}
            << QStringList{"10005"} << none << "add_type=3  accid=10005";
        QTest::newRow("add asked") << none << 1 << QJsonObject{{"accid", "10005"}, {"type", 2}} << none
                                   << none << "add_type=2  accid=10005";
        QTest::newRow("add refused") << none << 1 << QJsonObject{{"accid", "10005"}, {"type", 4}} << none
                                     << none << "add_type=4  accid=10005";
        QTest::newRow("delete") << QStringList{"10002", "10005"} << 2 << QJsonObject{{"accid", "10005"}}
                                << QStringList{"10002"} << none << "to delete friends accid_=10005";
        QTest::newRow("delete, not cached")
            << QStringList{"10002"} << 2 << QJsonObject{{"accid", "10005"}} << QStringList{"10002"} << none
            << "to delete friends accid_=10005";
        QTest::newRow("update, cached")
            << QStringList{"10002:旧", "10003"} << 3 << QJsonObject{{"info", Profile("10002", 1, "新")}}
            << QStringList{"10002:新", "10003"} << none << "update friend information accid_=10002";
        // Flag 0 does not matter for an update: the profile is appended all the same. The sync row
        // below treats flag 0 differently.
        QTest::newRow("update, not cached, any relationship")
            << QStringList{"10003"} << 3 << QJsonObject{{"info", Profile("10002", 0, "新")}}
            << QStringList{"10003", "10002:新"} << none << "update friend information accid_=10002";
        // Traced by entry: 10002 is cached and takes the new alias, 10004 is new, so it is
        // appended and its card is asked for, and 10003 has flag 0, so its alias "x" is ignored
        // and the cached entry stays. The log still counts all three.
        QTest::newRow("sync") << QStringList{"10002:旧", "10003:留"} << 5
                              << QJsonObject{{"list",
                                              QJsonArray{Profile("10002", 1, "新"), Profile("10004", 1),
                                                         Profile("10003", 0, "x")}}}
                              << QStringList{"10002:新", "10003:留", "10004"} << QStringList{"cards:10004"}
                              << "synchronize friends information accid_size=3";
        // An empty log text tells the test to expect no new line.
        QTest::newRow("type 4 is ignored") << QStringList{"10002"} << 4 << QJsonObject{{"accid", "10002"}}
                                           << QStringList{"10002"} << none << QString();
    }
    void changeEvents() {
        QFETCH(QStringList, before);
        QFETCH(int, type);
        QFETCH(QJsonObject, content);
        QFETCH(QStringList, after);
        QFETCH(QStringList, requests);
        QFETCH(QString, logLine);
        // Scripted for all rows, though just the rows that expect "profile:10005" ask for it.
        nim_test::SetReply("friend_get_profile", 200, QJsonObject{{"profile", Profile("10005", 1, "新")}});
        SetCache(before);
        const int logsBefore = LogLines("IM Friends callback module, friends change").size();
        // The same event twice: the second finds the cache up to date and asks for nothing more.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(nim_test::InjectPush("friend_change", QJsonObject{{"type", type}, {"content", content}}));
            QVERIFY(Settle());
            QCOMPARE(CacheText(), after);
            // The request list is not cleared between rounds, so finding the same list in round
            // two proves that nothing more was sent.
            QCOMPARE(FriendRequestsSent(), requests);
        }
        const QStringList logs = LogLines("IM Friends callback module, friends change");
        if (logLine.isEmpty()) {
            QCOMPARE(logs.size(), logsBefore);
        } else {
            // One line per round: a repeated event is logged even when it changes nothing.
            QCOMPARE(logs.size(), logsBefore + 2);
            QVERIFY2(logs.last().contains("| DEBUG |") && logs.last().contains(logLine),
                     qPrintable(logs.last()));
        }
        // Change events emit nothing; only the profile answer does.
        QCOMPARE(m_recorder->count("friendProfile"), requests.contains("profile:10005") ? 1 : 0);
        QCOMPARE(m_recorder->names().size(), m_recorder->count("friendProfile"));
    }

    // Three profiles come back, but 10003 has flag 0 and is dropped from both the signal and the
    // cache. 10004 is cached already and keeps its alias 留 although the answer says 新.
    void friendListKeepsFriendsOnly() {
        SetCache({"10004:留"});
        nim_test::SetReply("friend_get_list", 200,
                           QJsonObject{{"profiles", QJsonArray{Profile("10002", 1), Profile("10003", 0),
                                                               Profile("10004", 1, "新")}}});
        FriendModule::GetFriendList();
        QTRY_COMPARE(m_recorder->count("friendList"), 1);
        QCOMPARE(m_recorder->last("friendList").code, 200);
        QCOMPARE(m_recorder->last("friendList").accids, (std::list<std::string>{"10002", "10004"}));
        QCOMPARE(CacheText(), (QStringList{"10004:留", "10002"}));  // cached entries stay as they were
        QVERIFY(!LogLines("friends list callback  res_code =200 FriendSize=3").isEmpty());
        // A failed answer is passed on with what came with it.
        nim_test::SetReply("friend_get_list", 500,
                           QJsonObject{{"profiles", QJsonArray{Profile("10006", 1)}}});
        FriendModule::GetFriendList();
        // The recorder still holds the first answer, hence two.
        QTRY_COMPARE(m_recorder->count("friendList"), 2);
        QCOMPARE(m_recorder->last("friendList").code, 500);
        QCOMPARE(m_recorder->last("friendList").accids, std::list<std::string>{"10006"});
    }

    // The entry is gone as soon as DeleteFriend returns, before the service has answered. A
    // refusal, here 404, is reported but does not bring the friend back.
    void deleteRemovesBeforeTheAnswer() {
        SetCache({"10002", "10003"});
        nim_test::SetReply("friend_delete", 404);
        QVERIFY(FriendModule::DeleteFriend("10002"));
        QCOMPARE(CacheText(), QStringList{"10003"});
        QTRY_COMPARE(m_recorder->count("friendDelete"), 1);
        QCOMPARE(m_recorder->last("friendDelete").code, 404);
        QCOMPARE(CacheText(), QStringList{"10003"});
    }

    // The signal is sent for a failed query too, with the accid that was asked for. It carries no
    // result code, so the empty cache is what shows the failure.
    void failedProfileQueryCachesNothing() {
        nim_test::SetReply("friend_get_profile", 404);
        FriendModule::GetFriendProfile("10009");
        QTRY_COMPARE(m_recorder->count("friendProfile"), 1);
        QCOMPARE(m_recorder->last("friendProfile").id, std::string("10009"));
        QVERIFY(CacheText().isEmpty());
    }

    // The previous account's friends must not show under the next one.
    void logoutAndKickoutEmptyTheCache() {
        // Both ways out of an account are tried, each with a filled cache. The login in between is
        // needed because the logout ended the session, and it also clears the recorder.
        SetCache({"10002", "10003"});
        ClientModule::Logout(1);
        QTRY_COMPARE(m_recorder->count("logout"), 1);
        QVERIFY(CacheText().isEmpty());
        QVERIFY(loginOk());
        SetCache({"10002"});
        QVERIFY(nim_test::InjectPush("kickout", QJsonObject{{"client_type", 4}, {"reason", 1}}));
        QTRY_COMPARE(m_recorder->count("kickout"), 1);
        QVERIFY(CacheText().isEmpty());
    }

    // No request is sent here: the message texts are built, parsed and compared. Comparing the
    // full key list also catches a key that should not be there.
    void messageTextKeys() {
        nim::MessageSetting setting = ChatSetting();
        const QJsonObject text =
            Parse(TalkModule::CreateTextMessage("10002", 0, "id-1", "你好 [微笑]", setting));
        QCOMPARE(SortedKeys(text), (QStringList{"client_msg_id", "msg_body", "msg_type", "server_ext",
                                                "talk_id", "to_accid", "to_type"}));
        QCOMPARE(text.value("to_accid").toString(), QString("10002"));
        QCOMPARE(text.value("talk_id").toString(), QString("10002"));
        // The default of -1 tells a missing key from the expected 0.
        QCOMPARE(text.value("to_type").toInt(-1), 0);
        QCOMPARE(text.value("client_msg_id").toString(), QString("id-1"));
        QCOMPARE(text.value("msg_type").toInt(-1), 0);
        QCOMPARE(text.value("msg_body").toString(), QString("你好 [微笑]"));
        QCOMPARE(text.value("server_ext").toString().toStdString(), setting.server_ext_);

        nim::IMImage image;
        image.md5_ = "0123";
        image.size_ = 42;
        const QJsonObject picture = Parse(
            nim::CreateImageMessage("10002", nim::kNIMSessionTypeP2P, "id-2", image, "/tmp/a.png", setting));
        // Compared with a text message, an image has an attachment, a resource id equal to the
        // message id and a local path, and no msg_body.
        QCOMPARE(SortedKeys(picture),
                 (QStringList{"client_msg_id", "local_res_path", "msg_attach", "msg_type", "res_id",
                              "server_ext", "talk_id", "to_accid", "to_type"}));
        QCOMPARE(picture.value("msg_type").toInt(), 1);
        QCOMPARE(picture.value("res_id").toString(), QString("id-2"));
        QCOMPARE(picture.value("local_res_path").toString(), QString("/tmp/a.png"));

        // A setting that was set is written, defaults are left out.
        setting.server_ext_.clear();
        // With the extension emptied, this is the one setting left that differs from its default,
        // so it is the only one written, as the number 0.
        setting.need_offline_ = nim::BS_FALSE;
        const QJsonObject offline = Parse(TalkModule::CreateTextMessage("10002", 0, "id-3", "", setting));
        QCOMPARE(offline.value("need_offline").toInt(-1), 0);
        QVERIFY(!offline.contains("history_save") && !offline.contains("server_ext"));
        // An empty body must still be written; the "absent" default would show up if the key were
        // missing.
        QCOMPARE(offline.value("msg_body").toString("absent"), QString());
    }

    void imageMessageFields_data() {
        QTest::addColumn<QByteArray>("content");  // "" writes no file
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // The sides differ, 5 by 3, so swapped width and height would be noticed.
        QImage img(5, 3, QImage::Format_RGB32);
        img.fill(Qt::red);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        QVERIFY(img.save(&png, "PNG"));
        QTest::newRow("picture") << png.data() << 5 << 3;
        QTest::newRow("not a picture") << QByteArray("plain text, not an image") << 0 << 0;
        QTest::newRow("missing file") << QByteArray() << 0 << 0;
    }
    // In all three rows the message is sent and acknowledged. The 24 bytes of plain text still
    // give a size of 24 and an MD5, just no dimensions, while a missing file gives size 0 and an
    // empty MD5.
    void imageMessageFields() {
        QFETCH(QByteArray, content);
        QFETCH(int, width);
        QFETCH(int, height);
        const QString path = content.isEmpty() ? m_work.file("gone.png") : m_work.write("pic.png", content);
        // JSON numbers are doubles; this time is well below 2^53, so it comes back exact in the
        // ack.
        nim_test::SetReply("talk_send", 200, QJsonObject{{"time", 1700000000123.0}, {"server_msg_id", 7}});
        TalkModule::SendImageMessage("10002", path.toStdString(), ChatSetting());
        QTRY_COMPARE(m_recorder->count("ack"), 1);

        QCOMPARE(int(Sent("talk_send").size()), 1);
        const QJsonObject msg = Sent("talk_send")[0].args.value("msg").toObject();
        QCOMPARE(msg.value("msg_type").toInt(), 1);
        QCOMPARE(msg.value("to_accid").toString(), QString("10002"));
        QCOMPARE(msg.value("to_type").toInt(-1), 0);
        const QString id = msg.value("client_msg_id").toString();
        // The id is made by the module, so just its form is checked: 32 lowercase hex digits. The
        // same id must then appear as res_id and in the ack.
        QVERIFY2(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch(), qPrintable(id));
        QCOMPARE(msg.value("res_id").toString(), id);
        QVERIFY(!msg.contains("time"));            // the service stamps it
        QVERIFY(!msg.contains("local_res_path"));  // the path stays on this machine
        QCOMPARE(msg.value("server_ext").toString().toStdString(), ChatSetting().server_ext_);

        // The attachment is JSON kept as a string inside the message, so it is parsed separately.
        nim::IMImage image;
        QVERIFY(nim::IMImage::FromJsonString(msg.value("msg_attach").toString().toStdString(), &image));
        QCOMPARE(image.width_, width);
        QCOMPARE(image.height_, height);
        QCOMPARE(image.size_, qint64(content.size()));
        QCOMPARE(image.md5_,
                 content.isEmpty()
                     ? std::string()
                     : QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toStdString());
        QVERIFY(image.url_.empty() && image.file_extension_.empty() && image.display_name_.empty());

        const nim::SendMessageArc ack = m_recorder->last("ack").ack;
        QCOMPARE(ack.rescode_, nim::kNIMResSuccess);
        QCOMPARE(ack.talk_id_, std::string("10002"));
        QCOMPARE(ack.msg_id_, id.toStdString());
        QCOMPARE(ack.msg_timetag_, qint64(1700000000123));
    }

    // A batch of three must come out as three separate signals in the batch's order. The middle
    // message carries the full set of fields, so one check covers the mapping from JSON to
    // IMMessage.
    void receivedMessagesOneByOne() {
        const QJsonObject picture{{"from_id", "10002"},
                                  {"from_nick", "小明"},
                                  {"to_accid", "10001"},
                                  {"talk_id", "10002"},
                                  {"time", 1700000000456.0},
                                  {"msg_type", 1},
                                  {"msg_attach", "{\"md5\":\"ab\",\"ext\":\"png\",\"url\":\"http://x/ab\"}"},
                                  {"server_ext", "{\"icon\":\"i\",\"signature\":\"s\"}"},
                                  {"client_msg_id", "c2"},
                                  {"server_msg_id", 12}};
        QJsonArray batch{QJsonObject{{"from_id", "10002"}, {"msg_type", 0}, {"msg_body", "一"}}, picture,
                         QJsonObject{{"from_id", "10003"}, {"msg_type", 0}, {"msg_body", "三"}}};
        QVERIFY(nim_test::InjectPush("talk_receive_msgs", QJsonObject{{"msgs", batch}}));
        QTRY_COMPARE(m_recorder->count("msg"), 3);
        QVERIFY(Settle());
        // Compared after Settle, so an extra signal for the batch as a whole would show up.
        QCOMPARE(m_recorder->names(), (QStringList{"msg", "msg", "msg"}));
        const auto msgs = m_recorder->all("msg");
        QCOMPARE(msgs[0].msg.content_, std::string("一"));
        QCOMPARE(msgs[2].msg.content_, std::string("三"));
        const nim::IMMessage& m = msgs[1].msg;
        QCOMPARE(m.sender_accid_, std::string("10002"));
        QCOMPARE(m.readonly_sender_nickname_, std::string("小明"));
        QCOMPARE(m.timetag_, qint64(1700000000456));
        QCOMPARE(m.type_, nim::kNIMMessageTypeImage);
        QCOMPARE(m.local_talk_id_, std::string("10002"));
        QCOMPARE(m.readonly_server_id_, qint64(12));
        QCOMPARE(m.msg_setting_.server_ext_, std::string("{\"icon\":\"i\",\"signature\":\"s\"}"));
        nim::IMImage image;
        QVERIFY(nim::IMImage::FromJsonString(m.attach_, &image));
        QCOMPARE(image.url_, std::string("http://x/ab"));

        // A message pushed alone comes under another push name but ends in the same signal, the
        // fourth.
        QVERIFY(nim_test::InjectPush("talk_receive", QJsonObject{{"msg", picture}}));
        QTRY_COMPARE(m_recorder->count("msg"), 4);
    }

    // Session type 0 is logged and signalled, even when the query failed with 500. Type 1 must
    // leave no trace, which the empty line text stands for.
    void historyAnswers_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("sessionType");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("local") << false << 0 << 200 << "to get history  Res_code = 200 id =10002";
        QTest::newRow("local, failed") << false << 0 << 500 << "to get history  Res_code = 500 id =10002";
        QTest::newRow("online") << true << 0 << 200
                                << "to get online history message  Res_code = 200 id =10002";
        QTest::newRow("local, team") << false << 1 << 200 << QString();
        QTest::newRow("online, team") << true << 1 << 200 << QString();
    }
    void historyAnswers() {
        QFETCH(bool, online);
        QFETCH(int, sessionType);
        QFETCH(int, code);
        QFETCH(QString, line);
        // The newer message, time 2, comes first. That order must survive, so front() below is the
        // one with body 后.
        const QJsonArray msgs{QJsonObject{{"from_id", "10002"}, {"msg_body", "后"}, {"time", 2.0}},
                              QJsonObject{{"from_id", "10001"}, {"msg_body", "前"}, {"time", 1.0}}};
        nim_test::SetReply(online ? "msglog_query_online" : "msglog_query_local", code,
                           QJsonObject{{"msgs", msgs}});
        const int logsBefore = LogLines("IM Historical message callback").size();
        if (online)
            QVERIFY(MsgLogModule::QueryMsgOnline("10002", sessionType, 100, 0, 0, 0, false, false));
        else
            QVERIFY(MsgLogModule::QueryMsg("10002", sessionType, 20, 0));
        // Used in place of QTRY because the team rows expect no signal that could be waited for.
        QVERIFY(Settle());
        const QStringList logs = LogLines("IM Historical message callback");
        if (line.isEmpty()) {
            // Another kind of conversation: no line, no signal.
            QCOMPARE(logs.size(), logsBefore);
            QCOMPARE(m_recorder->count("history"), 0);
            return;
        }
        QCOMPARE(logs.size(), logsBefore + 1);
        QVERIFY2(logs.last().contains(line), qPrintable(logs.last()));
        QCOMPARE(m_recorder->names(), QStringList{"history"});
        const ImFriendsRecorder::Event e = m_recorder->last("history");
        QCOMPARE(e.id, std::string("10002"));
        QCOMPARE(e.online, online);
        QCOMPARE(int(e.history.msglogs_.size()), 2);
        QCOMPARE(e.history.msglogs_.front().content_, std::string("后"));
        // The line written when asking, with the count of 20 in it, is checked for the local query
        // alone.
        if (!online)
            QVERIFY(
                !LogLines("query 20 chats  account_id = 10002 SessionType = " + QString::number(sessionType))
                     .isEmpty());
    }

    void sessionAnswers() {
        SessionModule::QueryAllRecentSession();  // the scripted answer holds no session
        QTRY_COMPARE(m_recorder->count("sessions"), 1);
        QVERIFY(m_recorder->last("sessions").sessions.empty());
        // A change is passed on whatever its code.
        QVERIFY(nim_test::RunOnSdkThread([] {
            // Has to run on the SDK thread: the recorder's connection blocks the emitter until
            // this thread takes the event, so calling the callback from here would deadlock. The
            // error code arrives as 500, and the session is passed on with it.
            nim::SessionData data;
            data.id_ = "10002";
            nim_zelquor::SessionCallback::OnSessionChangeCallback(nim::kNIMResUnknownError, data, 3);
        }));
        QTRY_COMPARE(m_recorder->count("sessionChange"), 1);
        QCOMPARE(m_recorder->last("sessionChange").code, 500);
        QCOMPARE(m_recorder->last("sessionChange").session.id_, std::string("10002"));
    }

    void systemMessages() {
        const QJsonArray msgs{
            QJsonObject{{"msg_id", 2}, {"msg_type", 5}, {"from_accid", "10003"}, {"attach", "{\"vt\":2}"}},
            QJsonObject{{"msg_id", 1}, {"msg_type", 6}, {"from_accid", "10004"}}};
        // The unread count, 1, differs from the number of messages, 2, so mixing them up would
        // fail the checks.
        nim_test::SetReply("sysmsg_query", 200, QJsonObject{{"unread", 1}, {"msgs", msgs}});
        QVERIFY(SysMsgModule::QueryMsg(20, 0));
        QTRY_COMPARE(m_recorder->count("sysmsgs"), 1);
        QCOMPARE(m_recorder->last("sysmsgs").code, 1);  // the unread count
        const std::list<nim::SysMessage> list = m_recorder->last("sysmsgs").sysmsgs;
        QCOMPARE(int(list.size()), 2);
        // The order of the answer is kept, so message 2 comes first.
        QCOMPARE(list.front().id_, qint64(2));
        QCOMPARE(list.front().type_, nim::kNIMSysMsgTypeFriendAdd);
        QCOMPARE(list.front().sender_accid_, std::string("10003"));
        QCOMPARE(list.front().attach_, std::string("{\"vt\":2}"));
        QVERIFY(!LogLines("| DEBUG |  IM System message callback  QueryMsg CallBack count=2  unread_count=1")
                     .isEmpty());
        // Incoming messages of any type are passed on.
        for (int type : {6, 100})
            QVERIFY(nim_test::InjectPush("sysmsg_receive",
                                         QJsonObject{{"msg", QJsonObject{{"msg_type", type}}}}));
        QTRY_COMPARE(m_recorder->count("sysmsg"), 2);
        // The second of the two pushes, type 100, and thus index 1 in order of arrival.
        QCOMPARE(m_recorder->all("sysmsg")[1].sysmsg.type_, nim::kNIMSysMsgTypeCustomP2PMsg);
    }

    // The tid, the notification id and the list of accids must reach the signal unchanged.
    void teamEvents() {
        QVERIFY(nim_test::InjectPush(
            "team_event", QJsonObject{{"notification_id", 3}, {"tid", "77"}, {"ids", QJsonArray{"10002"}}}));
        QTRY_COMPARE(m_recorder->count("team"), 1);
        const nim::TeamEvent e = m_recorder->last("team").team;
        QCOMPARE(e.team_id_, std::string("77"));
        QCOMPARE(e.notification_id_, 3);
        QCOMPARE(e.ids_, std::list<std::string>{"10002"});
    }
};

// Runs without a display, yet the image rows work because QImage can save and read a PNG under a
// plain QCoreApplication.
QTEST_GUILESS_MAIN(TestImFriendsModules)
#include "test_imfriends_modules.moc"
