/*
 * Runs chat-room messages both ways through the modules and compares the results with literal
 * expectations. Outgoing calls are read back from the scripted service's request log, while
 * incoming JSON is injected as a push and observed as events in a recorder. Where a test must show
 * that an input yields nothing, a plain text message is sent behind it as an end marker. The
 * recorder, the request log and the process-wide flood guard are shared by the tests, so init()
 * resets them before each run, and a login in initTestCase() has to succeed first.
 */
#include <QTest>

#include <QJsonArray>

#include <functional>

#include "nimsync.h"
#include "chatroomfloodguard.h"
#include "chatroomjson.h"
#include "chatroommodule.h"
#include "chatroomrecorder.h"
#include "clientmodule.h"
#include "imloginstate.h"
#include "log.h"
#include "nim_talk_def.h"
#include "nim_test.h"
#include "serviceconfig.h"
#include "tempworkdir.h"

namespace {
// Used both for sending and inside the pushes. brokenPushesAreDropped() repeats this number as
// text, so that only its JSON type is wrong there.
constexpr qint64 kRoom = 9501;


// Rebuilt from the whole request log on each call, so it can be polled while a send is still on
// its way. Requests of other names, such as a history query, are skipped and don't disturb the
// message count.
QList<QJsonObject> SentMessages() {
    QList<QJsonObject> out;
    for (const auto& sent : nim_test::SentRequests())
        if (sent.name == "chatroom_send_msg") out << sent.args.value("msg").toObject();
    return out;
}

// A message as the service delivers it, from the teacher unless said otherwise.
QJsonObject Received(int type, const QByteArray& attach, const QByteArray& ext = QByteArray(),
                     const QString& from = "10001") {
    // The nickname follows from the account: 10001 gives 王老师, anything else 小明. The time is a
    // double because JSON numbers are doubles; 1700000000123 needs more than 32 bits but is still
    // exact, which oddButValidInputIsRead() checks.
    return QJsonObject{{"room_id", kRoom},
                       {"from_id", from},
                       {"from_nick", from == "10001" ? "王老师" : "小明"},
                       {"from_avatar", "http://127.0.0.1/t.png"},
                       {"timetag", 1700000000123.0},
                       {"msg_type", type},
                       {"msg_attach", QString::fromUtf8(attach)},
                       {"ext", QString::fromUtf8(ext)}};
}

// The room id stands in the envelope as well as in the message itself. The call only injects the
// push and doesn't wait for an event, so callers poll the recorder afterwards.
void Deliver(const QJsonObject& msg) {
    nim_test::InjectPush("chatroom_msg", QJsonObject{{"room_id", kRoom}, {"msg", msg}});
}
}  // namespace

// The classroom's chat-room protocol: the senders' bytes, the receiver against odd and hostile input, and
// the message-count guard. The SDK runs against its scripted service; messages are delivered as pushes on
// the SDK thread and reach this thread through blocking queued connections, as they reach the classroom.
class TestChatRoomProtocol : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    ChatRoomRecorder* m_recorder = nullptr;
    // Atomic because the sleep hook writes these on the thread that delivers messages while the
    // test thread reads them.
    std::atomic<int> m_sleeps{0};
    std::atomic<int> m_sleptMs{0};

private slots:
    // The configuration and the scripted service are in place before the client starts. Login
    // completes later, so its status is polled, and no test runs before it reads logged in.
    void initTestCase() {
        WriteImTestConfig(m_work);
        nim_test::UseScriptedService(true);
        m_recorder = new ChatRoomRecorder(this);
        ClientModule::Init();
        QVERIFY(ChatRoomModule::Init());
        ClientModule::Login("10001", "123456");
        QTRY_COMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedIn));
        // Replaces the guard's real pause by a counter, so tests that reach the limit take no
        // extra time and can still check how often and for how long it would have slept.
        ChatRoomFloodGuard::Instance().SetSleep([this](int ms) {
            ++m_sleeps;
            m_sleptMs = ms;
        });
    }

    // The modules go down in the reverse order of their start. The thread counters are compared
    // only after that, so a callback on a wrong thread during shutdown is counted too.
    void cleanupTestCase() {
        ChatRoomModule::Cleanup();
        ClientModule::Cleanup();
        QCOMPARE(m_recorder->offSdkThread.load(), 0);
        QCOMPARE(m_recorder->offReceiverThread, 0);
    }

    // Qt calls this before each test function and again for each data row. The SDK is synchronised
    // first, because work left over from the previous row could otherwise still add requests or
    // events after the clearing. m_sleptMs keeps its old value, so it means something only when
    // m_sleeps is not zero.
    void init() {
        QVERIFY(SyncSdk());
        ChatRoomFloodGuard::Instance().Restart();
        nim_test::ClearSentRequests();
        m_recorder->clear();
        m_sleeps = 0;
    }

    // The column "which" is an index into the senders list of the test function below, so rows and
    // lambdas must stay in step. The other columns give the exact attachment, the exact ext, and
    // the event text expected once those bytes are delivered back.
    void sendersWriteTheseBytes_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("attach");
        QTest::addColumn<QByteArray>("ext");
        QTest::addColumn<QString>("decoded");  // the event a receiver makes of it, "" for none
        // A flower carries only the sender's nickname, so this is the one decoded event here
        // without the account at its end.
        QTest::newRow("flower") << 0 << QByteArray("1") << QByteArray() << "flower 王老师";
        QTest::newRow("lesson begun")
            << 1 << QByteArray("2") << QByteArray() << "startLesson http://127.0.0.1/t.png 王老师 10001";
        QTest::newRow("lesson over") << 2 << QByteArray("3") << QByteArray() << "overLesson 10001";
        // Bare codes and the Msg_type values of the JSON messages are separate number ranges: a
        // bare 7 mutes the room, while {"Msg_type":7} further down is the hand-raise status.
        QTest::newRow("mute all") << 3 << QByteArray("7") << QByteArray() << "allMute 1 10001";
        QTest::newRow("lift mute all") << 4 << QByteArray("8") << QByteArray() << "allMute 0 10001";
        // Flags 3, 4 and 5 travel as codes 4, 5 and 6, one higher than the flag, and the on or off
        // state goes into ext as "true" or "false". The receiver turns code 4 back into flag 3.
        QTest::newRow("flag 3 on") << 5 << QByteArray("4") << QByteArray("true") << "function 3 1 10001";
        QTest::newRow("flag 4 off") << 6 << QByteArray("5") << QByteArray("false") << "function 4 0 10001";
        QTest::newRow("flag 5 on") << 7 << QByteArray("6") << QByteArray("true") << "function 5 1 10001";
        // A flag without a code, here 7, is still sent, with an empty attachment. The receiver
        // makes no event of it, although ext says "true".
        QTest::newRow("other flag") << 8 << QByteArray() << QByteArray("true") << "";
        // The JSON form is compact, has its keys in alphabetical order and ends with a newline.
        // The comparison is by bytes, so a change of writer that alters spacing, order or the
        // newline fails here.
        QTest::newRow("hand-raise open")
            << 9 << QByteArray("{\"Msg_type\":7,\"Status\":1}\n") << QByteArray() << "micStatus 1 10001";
        QTest::newRow("on mic, Chinese nick")
            << 10 << QByteArray("{\"Msg_type\":8,\"NickName\":\"小明\",\"Status\":1,\"UserId\":\"10002\"}\n")
            << QByteArray() << "handsMic 1 10002 小明 10001";
        QTest::newRow("escapes") << 11
                                 << QByteArray(
                                        "{\"Msg_type\":8,\"NickName\":\"a\\\"b\\\\c\\n\\u0001/\","
                                        "\"Status\":0,\"UserId\":\"10003\"}\n")
                                 << QByteArray() << "handsMic 0 10003 a\"b\\c\n\x01/ 10001";
        // Entries keep the order of the list and hold only nickname and account; the avatar set in
        // the matching sender is left out.
        QTest::newRow("queue") << 12
                               << QByteArray(
                                      "{\"Data\":[{\"NickName\":\"小明\",\"UserId\":\"10002\"},"
                                      "{\"NickName\":\"小红\",\"UserId\":\"10003\"}],\"Msg_type\":9,"
                                      "\"Status\":1}\n")
                               << QByteArray() << "micList 10002/小明,10003/小红 10001";
        // With no members the Data key is missing altogether rather than an empty array, and the
        // receiver makes no event of it.
        QTest::newRow("empty queue") << 13 << QByteArray("{\"Msg_type\":9,\"Status\":1}\n") << QByteArray()
                                     << "";
        QTest::newRow("on-mic result")
            << 14 << QByteArray("{\"Msg_type\":10,\"Status\":1,\"UserId\":\"10002\"}\n") << QByteArray()
            << "handsMicSucc 1 10002 10001";
        // The account appears twice in the decoded text: first as the member named in the message,
        // then as the sender, who happens to be the same person.
        QTest::newRow("leaving")
            << 15
            << QByteArray("{\"Msg_type\":11,\"NickName\":\"王老师\",\"Status\":0,\"UserId\":\"10001\"}\n")
            << QByteArray() << "membEnter 0 10001 王老师 10001";
    }

    void sendersWriteTheseBytes() {
        QFETCH(int, which);
        QFETCH(QByteArray, attach);
        QFETCH(QByteArray, ext);
        QFETCH(QString, decoded);
        const std::vector<std::function<void()>> senders = {
            [] { ChatRoomModule::SendFlower(kRoom); },
            [] { ChatRoomModule::SendClassMessage(kRoom, "2"); },
            [] { ChatRoomModule::SendClassMessage(kRoom, "3"); },
            [] { ChatRoomModule::SendAllMuteMessage(kRoom, "7"); },
            [] { ChatRoomModule::SendAllMuteMessage(kRoom, "8"); },
            [] { ChatRoomModule::SendFunctionMessage(kRoom, 3, true); },
            [] { ChatRoomModule::SendFunctionMessage(kRoom, 4, false); },
            [] { ChatRoomModule::SendFunctionMessage(kRoom, 5, true); },
            [] { ChatRoomModule::SendFunctionMessage(kRoom, 7, true); },
            [] { ChatRoomModule::SendMicStatus(kRoom, 1); },
            [] { ChatRoomModule::SendHandsMicStatus(kRoom, 1, "10002", "小明"); },
            [] { ChatRoomModule::SendHandsMicStatus(kRoom, 0, "10003", "a\"b\\c\n\x01/"); },
            [] {
                nim_chatroom::ChatRoomMemberInfo first, second;
                first.account_id_ = "10002";
                first.nick_ = "小明";
                first.avatar_ = "not sent";
                second.account_id_ = "10003";
                second.nick_ = "小红";
                ChatRoomModule::SendMicList(kRoom, {first, second});
            },
            [] { ChatRoomModule::SendMicList(kRoom, {}); },
            [] { ChatRoomModule::SendHandsMicSuccStatus(kRoom, 1, "10002"); },
            [] { ChatRoomModule::SendMemberEnterMessage(kRoom, 0, "10001", "王老师"); },
        };
        // at() throws on an index beyond the list, so a data row without a matching lambda can't
        // go unnoticed.
        senders.at(size_t(which))();
        // The request reaches the log from another thread, so it is polled. init() emptied the
        // log, hence exactly one message is expected.
        QTRY_COMPARE(SentMessages().size(), 1);
        const QJsonObject msg = SentMessages().first();
        QCOMPARE(msg.value("msg_type").toInt(), 100);
        QCOMPARE(msg.value("msg_attach").toString().toUtf8(), attach);
        QCOMPARE(msg.value("ext").toString().toUtf8(), ext);
        QCOMPARE(msg.value("client_msg_id").toString().size(), 32);
        QCOMPARE(msg.value("resend_flag").toBool(), false);

        // What a classroom makes of it, with the sender's account attached.
        Deliver(Received(100, attach, ext));
        // Messages are handled in order, so once this text is recorded, whatever the message
        // before it produced is recorded as well. Without it, the rows expecting no event would
        // pass before the receiver had even looked.
        Deliver(Received(0, "sentinel"));
        QTRY_COMPARE(m_recorder->count("text"), 1);
        QStringList seen;
        // Builds the notation of the "decoded" column: name, then flag number, state or members
        // where the event has them, then its texts. Flag 3 switched on by the teacher becomes
        // "function", 3, 1 and 10001, joined to "function 3 1 10001".
        for (const auto& e : m_recorder->events()) {
            if (e.name == "text") continue;
            QStringList parts{e.name};
            if (e.name == "function") parts << QString::number(e.number);
            if (e.name != "flower" && e.name != "startLesson" && e.name != "overLesson" &&
                e.name != "micList")
                parts << QString::number(e.on);
            if (e.name == "micList") {
                QStringList entries;
                for (const auto& m : e.members)
                    entries << QString::fromStdString(m.account_id_ + "/" + m.nick_);
                parts << entries.join(',');
            }
            parts << e.texts;
            seen << parts.join(' ');
        }
        // No event leaves an empty string, and a second event would add a '|' and fail, so this
        // also checks the number of events.
        QCOMPARE(seen.join('|'), decoded);
    }

    // An empty text is not suppressed: it goes out as a message of its own, with its own id. Text
    // uses message type 0, unlike the control messages, which use 100.
    void eachSendGetsAFreshIdAndTextIsSentAsIs() {
        ChatRoomModule::SendTextMessage(kRoom, "你好 [微笑]");
        ChatRoomModule::SendTextMessage(kRoom, "");
        QTRY_COMPARE(SentMessages().size(), 2);
        QCOMPARE(SentMessages()[0].value("msg_type").toInt(), 0);
        QCOMPARE(SentMessages()[0].value("msg_attach").toString(), QString("你好 [微笑]"));
        QCOMPARE(SentMessages()[1].value("msg_attach").toString(), QString());
        QVERIFY(SentMessages()[0].value("client_msg_id") != SentMessages()[1].value("client_msg_id"));
    }

    // Each row must produce no event at all. Many are one step away from a valid message, so a
    // lenient comparison or number conversion would show up as an event.
    void hostileAndOddInputEmitsNothing_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("attach");
        QTest::newRow("empty") << 100 << QByteArray();
        // Codes are matched whole, without trimming: "1" is a flower, but "1" followed by a
        // newline or a blank is nothing.
        QTest::newRow("code with newline") << 100 << QByteArray("1\n");
        QTest::newRow("code with blank") << 100 << QByteArray("1 ");
        QTest::newRow("two codes") << 100 << QByteArray("11");
        QTest::newRow("array") << 100 << QByteArray("[7,1]");
        QTest::newRow("string") << 100 << QByteArray("\"7\"");
        QTest::newRow("number") << 100 << QByteArray("12");
        QTest::newRow("null") << 100 << QByteArray("null");
        QTest::newRow("truncated") << 100 << QByteArray("{\"Msg_type\":7,\"Status\":1");
        QTest::newRow("not UTF-8") << 100 << QByteArray("{\"Msg_type\":7,\"\xff\xfe\":1");
        QTest::newRow("type as text") << 100 << QByteArray("{\"Msg_type\":\"7\",\"Status\":1}");
        QTest::newRow("type null") << 100 << QByteArray("{\"Msg_type\":null,\"Status\":1}");
        QTest::newRow("status as text") << 100 << QByteArray("{\"Msg_type\":7,\"Status\":\"1\"}");
        QTest::newRow("status as object") << 100 << QByteArray("{\"Msg_type\":7,\"Status\":{}}");
        QTest::newRow("user id as number")
            << 100 << QByteArray("{\"Msg_type\":8,\"Status\":1,\"UserId\":10002}");
        QTest::newRow("nick as array") << 100 << QByteArray("{\"Msg_type\":11,\"NickName\":[\"a\"]}");
        QTest::newRow("huge type") << 100
                                   << QByteArray("{\"Msg_type\":99999999999999999999999,\"Status\":1}");
        // 4294967303 is 2^32 + 7, so cutting it to 32 bits would leave 7 and raise a hand-raise
        // event. The row 7.5 guards in the same way against dropping the fraction.
        QTest::newRow("type 2^32+7") << 100 << QByteArray("{\"Msg_type\":4294967303,\"Status\":1}");
        QTest::newRow("type 1e300") << 100 << QByteArray("{\"Msg_type\":1e300,\"Status\":1}");
        QTest::newRow("type 7.5") << 100 << QByteArray("{\"Msg_type\":7.5,\"Status\":1}");
        QTest::newRow("type -7") << 100 << QByteArray("{\"Msg_type\":-7,\"Status\":1}");
        QTest::newRow("unknown type") << 100 << QByteArray("{\"Msg_type\":12,\"Status\":1}");
        // A list with Status 0 is ignored even though its entry is well formed.
        QTest::newRow("queue closed")
            << 100 << QByteArray("{\"Msg_type\":9,\"Status\":0,\"Data\":[{\"UserId\":\"1\"}]}");
        QTest::newRow("queue not an array")
            << 100 << QByteArray("{\"Msg_type\":9,\"Status\":1,\"Data\":{\"UserId\":\"1\"}}");
        // None of the entries is usable, so no event comes, not even one with an empty list. When
        // at least one entry is good, the list is delivered with that one, as
        // oddButValidInputIsRead() shows.
        QTest::newRow("queue of junk")
            << 100 << QByteArray("{\"Msg_type\":9,\"Status\":1,\"Data\":[1,\"x\",null,[],{\"UserId\":5}]}");
        // Nesting this deep would exhaust the stack of a parser that recurses without a limit, so
        // it has to be refused, not followed to the end.
        QTest::newRow("deep arrays") << 100 << QByteArray(100000, '[');
        QTest::newRow("deep objects") << 100 << QByteArray("{\"a\":").repeated(20000);
        QTest::newRow("type 5, not JSON") << 5 << QByteArray("{{{");
        QTest::newRow("type 5, id as text") << 5 << QByteArray("{\"id\":\"301\"}");
        // The bare codes count only in messages of type 100. The same text under another type must
        // not start or end a lesson.
        QTest::newRow("type 2 with a code") << 2 << QByteArray("1");
        QTest::newRow("type 101 with a code") << 101 << QByteArray("2");
        QTest::newRow("type -1 with a code") << -1 << QByteArray("3");
    }

    void hostileAndOddInputEmitsNothing() {
        QFETCH(int, type);
        QFETCH(QByteArray, attach);
        Deliver(Received(type, attach));
        Deliver(Received(0, "sentinel"));
        QTRY_COMPARE(m_recorder->count("text"), 1);
        // Comparing the full list of names, not just a count, proves that the end marker is the
        // only event.
        QCOMPARE(m_recorder->names(), QStringList{"text"});
    }

    // Here the fault lies in the push around the attachment: a room id as text or out of range, a
    // message that is no object, a type as text, a notification that is a number. The attachment
    // "2" would start a lesson if one of the message pushes got through.
    void brokenPushesAreDropped() {
        nim_test::InjectPush("chatroom_msg", QJsonObject{{"room_id", "9501"}, {"msg", Received(100, "2")}});
        nim_test::InjectPush("chatroom_msg", QJsonObject{{"room_id", 1e300}, {"msg", Received(100, "2")}});
        nim_test::InjectPush("chatroom_msg", QJsonObject{{"room_id", kRoom}, {"msg", "2"}});
        QJsonObject typeAsText = Received(100, "2");
        typeAsText.insert("msg_type", "100");
        Deliver(typeAsText);
        nim_test::InjectPush("chatroom_notification", QJsonObject{{"room_id", kRoom}, {"notification", 301}});
        Deliver(Received(0, "sentinel"));
        QTRY_COMPARE(m_recorder->count("text"), 1);
        QCOMPARE(m_recorder->names(), QStringList{"text"});
    }

    // Counterpart to the rows that must yield nothing: these deviate from what the senders write
    // but still have a defined reading. The expected text omits the sender, which the test checks
    // separately.
    void oddButValidInputIsRead_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("attach");
        QTest::addColumn<QByteArray>("ext");
        QTest::addColumn<QString>("event");
        QTest::newRow("status true") << 100 << QByteArray("{\"Msg_type\":7,\"Status\":true}") << QByteArray()
                                     << "micStatus 1";
        QTest::newRow("status missing")
            << 100 << QByteArray("{\"Msg_type\":7}") << QByteArray() << "micStatus 0";
        // 4294967296 is 2^32, whose low 32 bits are all zero. Status must be tested for being
        // non-zero before any narrowing, or this would read as 0 instead of 1.
        QTest::newRow("huge status") << 100
                                     << QByteArray("{\"Msg_type\":10,\"Status\":4294967296,\"UserId\":\"7\"}")
                                     << QByteArray() << "handsMicSucc 1 7";
        // Missing texts become empty strings rather than making the message invalid. The two
        // blanks at the end are the separators before an empty account and an empty nickname.
        QTest::newRow("texts missing")
            << 100 << QByteArray("{\"Msg_type\":8,\"Status\":1}") << QByteArray() << "handsMic 1  ";
        // 11.0 is a whole number and so a valid type, whereas 7.5 is refused. The nickname is
        // missing, which leaves the blank at the end.
        QTest::newRow("type 11.0") << 100
                                   << QByteArray("{\"Msg_type\":11.0,\"Status\":1,\"UserId\":\"10003\"}")
                                   << QByteArray() << "membEnter 1 10003 ";
        QTest::newRow("queue keeps good entries")
            << 100
            << QByteArray(
                   "{\"Msg_type\":9,\"Status\":1,\"Data\":[1,{\"UserId\":\"10002\",\"NickName\":\"小明\"},{"
                   "\"UserId\":7}]}")
            << QByteArray() << "micList 10002/小明";
        // Only the exact text "true" switches a flag on; capitals or a missing ext read as off,
        // and the event is still sent.
        QTest::newRow("flag in capitals") << 100 << QByteArray("4") << QByteArray("TRUE") << "function 3 0";
        QTest::newRow("flag without ext") << 100 << QByteArray("6") << QByteArray() << "function 5 0";
        QTest::newRow("text") << 0 << QByteArray("你好") << QByteArray() << "text 小明 你好";
        // The attachment of a picture is handed on as text, byte for byte, including its last
        // newline. Whoever receives the image event gets the url and ext just as the sender wrote
        // them.
        QTest::newRow("picture passes unchanged")
            << 1 << QByteArray("{\"ext\":\"../../x\",\"md5\":\"zz\",\"url\":\"file:///etc/passwd\"}\n")
            << QByteArray()
            << "image 小明 {\"ext\":\"../../x\",\"md5\":\"zz\",\"url\":\"file:///etc/passwd\"}\n";
    }

    void oddButValidInputIsRead() {
        QFETCH(int, type);
        QFETCH(QByteArray, attach);
        QFETCH(QByteArray, ext);
        QFETCH(QString, event);
        Deliver(Received(type, attach, ext, "10002"));
        // No end marker is needed, since each row yields exactly one event that can be waited for.
        QTRY_COMPARE(m_recorder->events().size(), 1);
        const auto e = m_recorder->events().first();
        QStringList parts{e.name};
        if (e.name == "function") parts << QString::number(e.number);
        if (e.name != "text" && e.name != "image" && e.name != "micList") parts << QString::number(e.on);
        if (e.name == "micList") {
            for (const auto& m : e.members) parts << QString::fromStdString(m.account_id_ + "/" + m.nick_);
        } else {
            QStringList texts = e.texts;
            // Control events carry the sender's account as their last text. It is cut off here so
            // the rows needn't repeat it, and compared with 10002 at the end.
            if (e.name != "text" && e.name != "image") texts.removeLast();  // the sender, checked below
            parts << texts;
        }
        QCOMPARE(parts.join(' '), event);
        if (e.name == "text" || e.name == "image")
            QCOMPARE(e.timetag, qint64(1700000000123));
        else
            QCOMPARE(e.texts.last(), QString("10002"));
    }

    // A notification arrives as its own signal and must not also appear as a chat event. Its ext
    // is JSON inside a string and has to come through unparsed, with its newline.
    void notificationsComeAsSignalsAndTheirMessagesOnlyLog() {
        const QJsonObject body{{"id", 301},
                               {"ext", "{\"headicon\":\"http://a/s.png\",\"type\":0}\n"},
                               {"operator", "10002"},
                               {"operator_nick", "小明"},
                               {"targets", QJsonArray{"10002"}},
                               {"target_nicks", QJsonArray{"小明"}},
                               {"muted", true}};
        nim_test::InjectPush("chatroom_notification",
                             QJsonObject{{"room_id", kRoom}, {"notification", body}});
        Deliver(Received(0, "sentinel"));
        QTRY_COMPARE(m_recorder->count("text"), 1);
        QCOMPARE(m_recorder->names(), (QStringList{"notify", "text"}));
        const auto n = m_recorder->last("notify").notification;
        QCOMPARE(n.id_, 301);
        QCOMPARE(n.operator_id_, std::string("10002"));
        QCOMPARE(n.operator_nick_, std::string("小明"));
        QCOMPARE(n.ext_, std::string("{\"headicon\":\"http://a/s.png\",\"type\":0}\n"));
        QCOMPARE(n.target_ids_, std::list<std::string>{"10002"});
        QVERIFY(n.muted_);
        // The notification's message copy went through the guard too, and so did the sentinel.
        QCOMPARE(ChatRoomFloodGuard::Instance().count(), 2);
    }

    // Events are numbered from 0, so events[299] is message 300, events[300] is the warning that
    // takes the place of message 301, and events[301] is message 302. The total stays 302: 301
    // texts and one warning. The final count of 1 shows that the warning reset the counter and
    // message 302 began a new round.
    void the301stChatMessageIsDroppedOnce() {
        for (int i = 1; i <= 302; ++i) Deliver(Received(0, QByteArray::number(i), QByteArray(), "10002"));
        QTRY_COMPARE(m_recorder->events().size(), 302);
        const auto& events = m_recorder->events();
        QCOMPARE(events[299].texts.last(), QString("300"));
        QCOMPARE(events[300].name, QString("tooMuch"));
        QCOMPARE(events[300].room, kRoom);
        QCOMPARE(events[301].texts.last(), QString("302"));  // the first of a new count
        QCOMPARE(m_recorder->count("tooMuch"), 1);
        QCOMPARE(m_sleeps.load(), 1);
        QCOMPARE(m_sleptMs.load(), 1000);
        QCOMPARE(ChatRoomFloodGuard::Instance().count(), 1);
    }

    void controlMessagesAreNeverDropped_data() {
        QTest::addColumn<QByteArray>("attach");
        QTest::addColumn<QString>("event");
        QTest::newRow("lesson over") << QByteArray("3") << "overLesson";
        QTest::newRow("mute all") << QByteArray("7") << "allMute";
        QTest::newRow("on mic") << QByteArray("{\"Msg_type\":8,\"Status\":1,\"UserId\":\"10002\"}")
                                << "handsMic";
    }

    // Calling Count() directly fills the guard to its limit without producing events. The next
    // message then sets off the warning and the pause, but as a control message it is still
    // delivered after them. The count ends at 0, so that message doesn't count towards the new
    // round.
    void controlMessagesAreNeverDropped() {
        QFETCH(QByteArray, attach);
        QFETCH(QString, event);
        for (int i = 0; i < ChatRoomFloodGuard::kLimit; ++i) ChatRoomFloodGuard::Instance().Count();
        Deliver(Received(100, attach));
        QTRY_COMPARE(m_recorder->events().size(), 2);
        QCOMPARE(m_recorder->names(), (QStringList{"tooMuch", event}));
        QCOMPARE(m_sleeps.load(), 1);
        QCOMPARE(ChatRoomFloodGuard::Instance().count(), 0);
    }

    // The one run with the real pause.
    void theGuardPausesTheDeliveringThread() {
        ChatRoomFloodGuard::Instance().SetSleep(nullptr);
        for (int i = 0; i < ChatRoomFloodGuard::kLimit; ++i) ChatRoomFloodGuard::Instance().Count();
        Deliver(Received(0, "dropped"));
        Deliver(Received(0, "kept"));
        // The time limit is derived from the pause, so a longer pause doesn't make the wait
        // expire. The second message can only arrive after the delivering thread has finished
        // sleeping.
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->events().size(), 2, 5 * ChatRoomFloodGuard::kPauseMs);
        QCOMPARE(m_recorder->names(), (QStringList{"tooMuch", "text"}));
        QCOMPARE(m_recorder->last("text").texts.last(), QString("kept"));
        // Puts the counting hook back, as the guard outlives this test and later ones would
        // otherwise sleep for real at the limit.
        ChatRoomFloodGuard::Instance().SetSleep([this](int ms) {
            ++m_sleeps;
            m_sleptMs = ms;
        });
    }

    // Texts, pictures and flowers of a history are shown as live ones; its control messages are never
    // obeyed.
    void historyGoesThroughTheReceiverAndCounts() {
        // Of these 21 messages 18 are shown: 16 texts, the flower and the picture. The two bare
        // control codes and the JSON message of type 11 must vanish.
        QJsonArray msgs;
        for (int i = 0; i < 16; ++i) msgs.append(Received(0, QByteArray::number(i), QByteArray(), "10002"));
        msgs.append(Received(100, "1"));  // a flower
        msgs.append(Received(100, "2"));  // an old lesson start
        msgs.append(Received(100, "7"));  // an old room mute
        msgs.append(Received(1,
                             "{\"md5\":\"0123456789abcdef0123456789abcdef\",\"ext\":\"png\","
                             "\"url\":\"http://127.0.0.1:9/a.png\"}"));
        msgs.append(Received(100, "{\"Msg_type\":11,\"Status\":0,\"UserId\":\"10003\",\"NickName\":\"h\"}"));
        nim_test::SetReply("chatroom_get_history", 200, QJsonObject{{"msgs", msgs}});
        ChatRoomModule::QueryMsgHistory(kRoom, -1, 20);
        QTRY_COMPARE(m_recorder->events().size(), 18);
        // Polling stops as soon as 18 events are there, so the SDK is synchronised and the number
        // compared again to catch a late nineteenth.
        QVERIFY(SyncSdk());
        QCOMPARE(m_recorder->events().size(), 18);
        QCOMPARE(m_recorder->count("text"), 16);
        QCOMPARE(m_recorder->count("flower"), 1);
        QCOMPARE(m_recorder->names().last(), QString("image"));
        // Only the messages that were shown are counted; the skipped control messages leave the
        // guard untouched.
        QCOMPARE(ChatRoomFloodGuard::Instance().count(), 18);
        const auto sent = nim_test::SentRequests().back();
        QCOMPARE(sent.name, std::string("chatroom_get_history"));
        QCOMPARE(sent.args.value("start_timetag").toInt(), -1);
        QCOMPARE(sent.args.value("limit").toInt(), 20);

        m_recorder->clear();
        // The failing reply deliberately carries the same messages, to prove that the result code
        // decides and not the presence of data. Only the marker is counted, taking the guard from
        // 18 to 19.
        nim_test::SetReply("chatroom_get_history", 500, QJsonObject{{"msgs", msgs}});
        ChatRoomModule::QueryMsgHistory(kRoom, -1, 20);
        QVERIFY(SyncSdk());
        Deliver(Received(0, "sentinel"));
        QTRY_COMPARE(m_recorder->events().size(), 1);
        QCOMPARE(ChatRoomFloodGuard::Instance().count(), 19);
        // init() doesn't remove scripted replies, so the failing one would stay in force for later
        // history queries.
        nim_test::ClearReplies();
    }

    // Empty strings and a size of 0 are left out of the JSON, not written as empty values. Width
    // and height are the same in each row, which is why "w" and "h" appear in all the expected
    // texts.
    void pictureAttachmentForm_data() {
        QTest::addColumn<QString>("md5");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("uploaded")
            << "0cc175b9c0f1b6a831c399e269772661" << qint64(1000000) << "http://127.0.0.1:9/nos/a.png"
            << ""
            << ".png"
            << QByteArray(
                   "{\"ext\":\".png\",\"h\":480,\"md5\":\"0cc175b9c0f1b6a831c399e269772661\","
                   "\"size\":1000000,\"url\":\"http://127.0.0.1:9/nos/a.png\",\"w\":640}\n");
        QTest::newRow("named, no suffix")
            << "" << qint64(0) << ""
            << "截图 1"
            << "." << QByteArray("{\"ext\":\".\",\"h\":480,\"name\":\"截图 1\",\"w\":640}\n");
        // 5000000000 doesn't fit into 32 bits and must be written in plain digits, neither wrapped
        // nor in exponent form.
        QTest::newRow("big and bare") << "" << qint64(5000000000) << ""
                                      << ""
                                      << "" << QByteArray("{\"h\":480,\"size\":5000000000,\"w\":640}\n");
    }

    // Calls the JSON writer directly, with no message sent, so only the formatting is under test.
    void pictureAttachmentForm() {
        QFETCH(QString, md5);
        QFETCH(qint64, size);
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QFETCH(QByteArray, text);
        nim::IMImage image;
        image.md5_ = md5.toStdString();
        image.size_ = size;
        image.url_ = url.toStdString();
        image.display_name_ = name.toStdString();
        image.file_extension_ = ext.toStdString();
        image.width_ = 640;
        image.height_ = 480;
        QCOMPARE(QByteArray::fromStdString(ChatRoomJson::ImageAttachment(image)), text);
    }
};

// Provides an application object without a GUI; its event processing is what lets the queued calls
// from the SDK thread reach the test thread while QTRY_COMPARE waits.
QTEST_GUILESS_MAIN(TestChatRoomProtocol)
#include "test_chatroom_protocol.moc"
