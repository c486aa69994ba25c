/*
 * Drives the IM service's chat room requests over plain connections and checks reply codes, pushes
 * and stored data. The host starts once with one class room, one public room and four signed-in
 * accounts, and each test then opens its own connections through login or member. A request's
 * reply comes back from call or code, while pushes gather in a list on the client. Taking a push
 * removes it from that list, so later counts see only what is left and the order of steps within a
 * test matters. After each test the live connections log out, so that no membership reaches the
 * next one.
 */
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>

#include <functional>
#include <memory>

#include "devserviceshost.h"
#include "hostsignin.h"
#include "imlineclient.h"

namespace {
// Goes into the seed and into each login request, so both sides use the same key.
const char* const kAppKey = "0123456789abcdef0123456789abcdef";
// The room of class 501, with teacher 10001 and students 10002 and 10003. Account 10004 exists but
// is not in the class, which makes it the outsider in the tests.
constexpr qint64 kRoom = 9501;
constexpr qint64 kPublicRoom = 9701;

// The tests depend on these exact accounts and roles: the expected 200, 403 and 404 codes follow
// from who is listed as teacher or student here.
QJsonObject Seed() {
    return QJsonObject{{"accounts", QJsonArray{QJsonObject{{"userId", 10001}, {"nick", "王老师"}},
                                               QJsonObject{{"userId", 10002}, {"nick", "小明"}},
                                               QJsonObject{{"userId", 10003}, {"nick", "小红"}},
                                               QJsonObject{{"userId", 10004}, {"nick", "小刚"}}}},
                       {"classes", QJsonArray{QJsonObject{{"classId", 501},
                                                          {"chatRoomId", kRoom},
                                                          {"teacherId", 10001},
                                                          {"students", QJsonArray{10002, 10003}},
                                                          {"name", "三年级数学"}}}},
                       {"publicCourses",
                        QJsonArray{QJsonObject{{"title", "趣味编程入门"},
                                               {"classes", QJsonArray{QJsonObject{{"classId", 701},
                                                                                  {"chatRoomId", kPublicRoom},
                                                                                  {"teacherId", 10001}}}}}}},
                       {"im", QJsonObject{{"appKey", kAppKey}}}};
}

// One client connection speaking the IM service's protocol; pushes are kept as they come.
class Client : public ImLineClient {
public:
    // Logs in at once and keeps the reply code instead of failing, so a test that cares has to
    // check loginCode. The assignment is in the body, after the member's default of 0 has been
    // applied.
    Client(quint16 port, const QString& account) : ImLineClient(port), m_account(account) {
        loginCode = call("login", {{"app_key", kAppKey}, {"account", account}, {"password", SignedInToken(account)}})
                        .value("code")
                        .toInt();
    }
    const QString& account() const { return m_account; }

    // A reply without a code gives 0, which none of the tests expects.
    int code(const QString& name, const QJsonObject& args) { return call(name, args).value("code").toInt(); }

    // The first push of that name matching `match` (kept or still to come), taken out of the list.
    QJsonObject push(const QString& name,
                     const std::function<bool(const QJsonObject& data)>& match = nullptr) {
        // Each round searches the whole kept list before reading one more line, so a push that
        // arrived during an earlier call is found without waiting.
        for (;;) {
            for (int i = 0; i < pushes.size(); ++i) {
                if (pushes[i].value("push").toString() != name) continue;
                const QJsonObject data = pushes[i].value("data").toObject();
                // A push that does not match stays in the list for a later call: waiting for the
                // 301 of 10002 leaves a 301 of 10003 in place.
                if (match && !match(data)) continue;
                // The data was copied out above, so it outlives the removed entry.
                pushes.removeAt(i);
                return data;
            }
            // An empty line ends the wait, and the caller gets an empty object. That is why tests
            // can check a push with isEmpty.
            const QJsonObject line = next();
            if (line.isEmpty()) return QJsonObject();
            // A line that is not a push is dropped here, so the reply to a request made with send
            // has to be collected before waiting for a push.
            if (line.contains("push")) pushes << line;
        }
    }
    // Everything the service has sent so far, once a round trip has gone through.
    void sync() { call("chatroom_get_members", {{"room_id", 1}}); }
    // Looks only at what has already been read. Call sync first when expecting 0, or a push still
    // on its way would go unnoticed.
    int count(const QString& name) const {
        int n = 0;
        for (const QJsonObject& p : pushes) n += p.value("push").toString() == name;
        return n;
    }
    // Closes the socket without a logout, which the service sees as a broken connection. Resetting
    // loginCode keeps cleanup from calling logout on the closed socket.
    void drop() {
        m_socket.abort();
        loginCode = 0;
    }
    // Counts by the id nested in the notification, whoever the operator is. As with count, sync
    // has to come first for the number to be final.
    int notifications(int id) const {
        int n = 0;
        for (const QJsonObject& p : pushes)
            n += p.value("push").toString() == "chatroom_notification" &&
                 p.value("data").toObject().value("notification").toObject().value("id").toInt() == id;
        return n;
    }

    // Also tells cleanup whether to log out: only 200 does. Tests set it to 0 once a connection
    // has logged out or been replaced.
    int loginCode = 0;

private:
    QString m_account;
};

// Takes the data part that Client::push returns, not the whole pushed line. The empty object of a
// failed wait gives an empty notification.
QJsonObject Notification(const QJsonObject& push) { return push.value("notification").toObject(); }

// Both the id and the operator must match, since several members can cause the same id. The lambda
// holds copies, because the account is often a temporary string made for this call.
std::function<bool(const QJsonObject&)> NotificationOf(int id, const QString& operatorId) {
    return [id, operatorId](const QJsonObject& data) {
        const QJsonObject n = Notification(data);
        return n.value("id").toInt() == id && n.value("operator").toString() == operatorId;
    };
}

// Keeps the order of the reply, which the member list tests compare. A reply without members gives
// an empty list.
QStringList Accounts(const QJsonObject& reply) {
    QStringList out;
    for (const QJsonValue& m : reply.value("data").toObject().value("members").toArray())
        out << m.toObject().value("account_id").toString();
    return out;
}
}  // namespace

// The chat rooms of kelvora-services' IM service, spoken to directly: who may enter, announcements, the
// fan-out and history of messages, member queries, kick and mute rights, and the picture store.
class TestChatRoomService : public QObject {
    Q_OBJECT
    DevServicesHost m_host;
    // Stays 0 until initTestCase has started the host and read the port, so no client can be made
    // before that.
    quint16 m_port = 0;
    // Held by pointer so that the references handed out by login stay valid while the vector
    // grows: tests keep using the first client after adding a second and a third.
    std::vector<std::unique_ptr<Client>> m_clients;

    // The reference is good until cleanup clears the list at the end of the test. The login code
    // is not checked here.
    Client& login(const QString& account) {
        m_clients.emplace_back(new Client(m_port, account));
        return *m_clients.back();
    }
    // Logged in and in the room.
    Client& member(const QString& account, const QString& nick, qint64 room = kRoom,
                   const QString& notifyExt = QString()) {
        Client& c = login(account);
        // Entering takes two steps: the service issues a token for this account and room, and the
        // enter request must present it.
        const QString token = c.call("chatroom_request_token", {{"room_id", room}})
                                  .value("data")
                                  .toObject()
                                  .value("token")
                                  .toString();
        const int code = c.code("chatroom_enter", {{"room_id", room},
                                                   {"token", token},
                                                   {"nick", nick},
                                                   {"avatar", "http://127.0.0.1/" + account + ".png"},
                                                   {"notify_ext", notifyExt}});
        // The QtTest checks leave a function with a bare return, which one returning a reference
        // cannot do. A failed entry is therefore only logged, and the test goes on to its own
        // checks.
        if (code != 200) qWarning() << account << "did not enter:" << code;
        return c;
    }
    // The client message id is derived from the text, so two messages with the same text also
    // share their id.
    static QJsonObject textOf(const QString& text, int type = 0) {
        return QJsonObject{{"msg_type", type}, {"msg_attach", text}, {"client_msg_id", "id-" + text}};
    }

private slots:
    // The order matters: the port is known only once the host runs, and the accounts must be
    // signed in before any client logs in with its token.
    void initTestCase() {
        QString error;
        QVERIFY2(m_host.start(Seed(), {"im"}, &error), qPrintable(error));
        m_port = quint16(m_host.serviceIni().value("ImPort").toInt());
        // A missing or unreadable port converts to 0 and stops the run here instead of in each
        // test.
        QVERIFY(m_port > 0);
        // Keeps a proxy configured on the machine from catching the requests to 127.0.0.1.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // All four are signed in, the outsider 10004 too, because whoMayEnter logs in with it.
        for (qint64 user : {10001, 10002, 10003, 10004}) QVERIFY(!SignInOnHost(m_host.service("im"), user).isEmpty());
    }

    // Each test's members leave: the service has cleaned up before the next test begins.
    void cleanup() {
        // call waits for the reply, so the logout has been handled before the connection is
        // destroyed. Connections with another code are skipped because their session is already
        // over.
        for (auto& client : m_clients)
            if (client->loginCode == 200) client->call("logout", {});
        m_clients.clear();
    }

    void whoMayEnter_data() {
        QTest::addColumn<QString>("account");
        // The room is a raw JSON value, so that rows can send text or a fraction where a room
        // number belongs.
        QTest::addColumn<QJsonValue>("room");
        QTest::addColumn<int>("code");
        QTest::newRow("student") << "10002" << QJsonValue(kRoom) << 200;
        QTest::newRow("teacher") << "10001" << QJsonValue(kRoom) << 200;
        // Account 10004 is neither the teacher nor a student of class 501. The next row lets the
        // same account into the public course.
        QTest::newRow("not in the class") << "10004" << QJsonValue(kRoom) << 403;
        QTest::newRow("public course") << "10004" << QJsonValue(kPublicRoom) << 200;
        // A well-formed number without a room gives 404, while the malformed values below give
        // 414.
        QTest::newRow("no such room") << "10002" << QJsonValue(9999) << 404;
        // The digits are those of an existing room, so 414 shows that text is not converted to a
        // number.
        QTest::newRow("room as text") << "10002" << QJsonValue("9501") << 414;
        // Cut to an integer this would be 9501, a room the student may enter. The 414 shows that
        // the fraction is noticed.
        QTest::newRow("fraction") << "10002" << QJsonValue(9501.5) << 414;
        // Far beyond the range of a 64-bit integer, which ends near 9.2e18. Converting such a
        // double is undefined in C++, so the service has to check the range first.
        QTest::newRow("huge") << "10002" << QJsonValue(1e300) << 414;
    }

    // Stops at the token request, because the right to enter is already decided there and not only
    // on entering.
    void whoMayEnter() {
        QFETCH(QString, account);
        QFETCH(QJsonValue, room);
        QFETCH(int, code);
        Client& c = login(account);
        QCOMPARE(c.loginCode, 200);
        const QJsonObject reply = c.call("chatroom_request_token", {{"room_id", room}});
        QCOMPARE(reply.value("code").toInt(), code);
        const QString token = reply.value("data").toObject().value("token").toString();
        // A refused request carries no token, and the missing value reads as an empty string of
        // length 0.
        QCOMPARE(token.size(), code == 200 ? 32 : 0);
    }

    // One token is tried in several wrong ways before it is used properly. That it still works
    // afterwards shows that refused attempts do not use it up.
    void enterTokensAreOneTimeAndPersonal() {
        Client& s1 = login("10002");
        Client& s2 = login("10003");
        const QString token = s1.call("chatroom_request_token", {{"room_id", kRoom}})
                                  .value("data")
                                  .toObject()
                                  .value("token")
                                  .toString();
        // Account 10003 belongs to the class as well, so the refusal comes from the token being
        // issued to 10002.
        QCOMPARE(s2.code("chatroom_enter", {{"room_id", kRoom}, {"token", token}}), 403);
        QCOMPARE(s1.code("chatroom_enter", {{"room_id", kPublicRoom}, {"token", token}}), 403);
        // A nick of the wrong type is a malformed request, 414, unlike the 403 for a token that
        // does not fit.
        QCOMPARE(s1.code("chatroom_enter", {{"room_id", kRoom}, {"token", token}, {"nick", 7}}), 414);
        // A missing token counts as malformed too, not as a wrong token.
        QCOMPARE(s1.code("chatroom_enter", {{"room_id", kRoom}}), 414);
        QCOMPARE(s1.code("chatroom_enter", {{"room_id", kRoom}, {"token", token}, {"nick", "小明"}}), 200);
        QCOMPARE(s1.code("chatroom_enter", {{"room_id", kRoom}, {"token", token}}), 403);  // used
        // Not a member: no messages, no members, no history.
        QCOMPARE(s2.code("chatroom_send_msg", {{"room_id", kRoom}, {"msg", textOf("hi")}}), 403);
        QCOMPARE(s2.code("chatroom_get_members",
                         {{"room_id", kRoom}, {"type", 0}, {"time_offset", 0}, {"limit", 0}}),
                 403);
        QCOMPARE(s2.code("chatroom_get_history", {{"room_id", kRoom}, {"start_timetag", 0}, {"limit", 20}}),
                 403);
    }

    // The teacher enters first and stays throughout, as the witness of every entry and departure.
    // It enters step by step instead of through member because the reply to the enter request is
    // checked here.
    void membersAreAnnouncedListedAndLeave() {
        const QString teacherExt = "{\"headicon\":\"http://127.0.0.1/10001.png\",\"type\":2}\n";
        Client& teacher = login("10001");
        const QString token = teacher.call("chatroom_request_token", {{"room_id", kRoom}})
                                  .value("data")
                                  .toObject()
                                  .value("token")
                                  .toString();
        const QJsonObject entered = teacher.call("chatroom_enter", {{"room_id", kRoom},
                                                                    {"token", token},
                                                                    {"nick", "王老师"},
                                                                    {"avatar", "http://127.0.0.1/10001.png"},
                                                                    {"notify_ext", teacherExt}});
        QCOMPARE(entered.value("code").toInt(), 200);
        const QJsonObject info = entered.value("data").toObject().value("info").toObject();
        const QJsonObject me = entered.value("data").toObject().value("me").toObject();
        QCOMPARE(info.value("id").toInt(), int(kRoom));
        QCOMPARE(info.value("creator").toString(), QString("10001"));
        QCOMPARE(me.value("account_id").toString(), QString("10001"));
        // The room's teacher has member type 2, although the member query below finds it under
        // list type 1. The two numberings are separate.
        QCOMPARE(me.value("type").toInt(), 2);
        QCOMPARE(me.value("nick").toString(), QString("王老师"));

        const QString studentExt = "{\"headicon\":\"http://127.0.0.1/10002.png\",\"type\":0}\n";
        Client& s1 = member("10002", "小明", kRoom, studentExt);
        const QJsonObject in = teacher.push("chatroom_notification", NotificationOf(301, "10002"));
        QCOMPARE(in.value("room_id").toInt(), int(kRoom));
        QVERIFY(in.value("timetag").toDouble() > 0);
        const QJsonObject n = Notification(in);
        QCOMPARE(n.value("operator_nick").toString(), QString("小明"));
        // The notify_ext given on entering comes back unchanged, down to the line break at its
        // end.
        QCOMPARE(n.value("ext").toString(), studentExt);
        QCOMPARE(n.value("targets").toArray(), QJsonArray{"10002"});
        QCOMPARE(n.value("muted").toBool(), false);
        Client& s2 = member("10003", "小红");
        // Waiting here makes sure the second entry has been announced before s1 counts what it
        // received.
        teacher.push("chatroom_notification", NotificationOf(301, "10003"));
        s1.sync();
        QCOMPARE(s1.notifications(301), 1);  // of 10003, not of itself

        // Ordinary members, then the others; newest first; limit 0 lists all.
        auto members = [&](int type, double offset, int limit) {
            // The offset is a double because it carries a millisecond time, which does not fit an
            // int.
            return teacher.call(
                "chatroom_get_members",
                {{"room_id", kRoom}, {"type", type}, {"time_offset", offset}, {"limit", limit}});
        };
        QCOMPARE(Accounts(members(0, 0, 0)), (QStringList{"10003", "10002"}));
        QCOMPARE(Accounts(members(1, 0, 0)), QStringList{"10001"});
        const QJsonObject newest = members(0, 0, 1);
        QCOMPARE(Accounts(newest), QStringList{"10003"});
        // The entry time of the newest member serves as the offset for the next query, as when
        // paging through the list.
        const double enteredAt = newest.value("data")
                                     .toObject()
                                     .value("members")
                                     .toArray()
                                     .first()
                                     .toObject()
                                     .value("enter_timetag")
                                     .toDouble();
        // The offset is exclusive: with the entry time of 10003 only the earlier 10002 is left.
        QCOMPARE(Accounts(members(0, enteredAt, 0)), QStringList{"10002"});
        // Only list types 0 and 1 are used with success here; 2 is refused, although it is a valid
        // member type.
        QCOMPARE(members(2, 0, 0).value("code").toInt(), 414);
        // A limit of 0 lists all, but a negative one is an error.
        QCOMPARE(members(0, 0, -1).value("code").toInt(), 414);

        QCOMPARE(s1.code("chatroom_exit", {{"room_id", kRoom}}), 200);
        QVERIFY(!Notification(teacher.push("chatroom_notification", NotificationOf(302, "10002"))).isEmpty());
        // Leaving a room one is no longer in gives 404, not the 403 that sending or querying
        // gives.
        QCOMPARE(s1.code("chatroom_exit", {{"room_id", kRoom}}), 404);
        s2.drop();  // a dropped connection leaves the room too
        QVERIFY(!Notification(teacher.push("chatroom_notification", NotificationOf(302, "10003"))).isEmpty());
        // Both departures have been announced by now, so the list is settled. The teacher is still
        // inside but does not appear under type 0.
        QCOMPARE(Accounts(members(0, 0, 0)), QStringList());
    }

    // Follows messages from the acknowledgement through the fan-out to the stored history. The
    // three messages accepted before the bulk send matter for the count of what is kept.
    void messagesFanOutToTheOthersAndAreKept() {
        Client& teacher = member("10001", "王老师");
        Client& s1 = member("10002", "小明");
        Client& s2 = member("10003", "小红");
        const QJsonObject ack = s1.call("chatroom_send_msg", {{"room_id", kRoom}, {"msg", textOf("你好")}});
        QCOMPARE(ack.value("code").toInt(), 200);
        // The client sent only a type, a text and an id; the sender's fields and the time are
        // filled in by the service from the room entry.
        const QJsonObject stamped = ack.value("data").toObject().value("msg").toObject();
        QCOMPARE(stamped.value("from_id").toString(), QString("10002"));
        QCOMPARE(stamped.value("from_nick").toString(), QString("小明"));
        QCOMPARE(stamped.value("from_avatar").toString(), QString("http://127.0.0.1/10002.png"));
        QCOMPARE(stamped.value("msg_attach").toString(), QString("你好"));
        // The time is in milliseconds: 1.6e12 lies in September 2020, while a time in seconds
        // would be near 1.7e9 and fail.
        QVERIFY(stamped.value("timetag").toDouble() > 1.6e12);
        for (Client* other : {&teacher, &s2}) {
            const QJsonObject push = other->push("chatroom_msg");
            QCOMPARE(push.value("room_id").toInt(), int(kRoom));
            // The whole object is compared, so receivers get the same time and sender fields as
            // the acknowledgement.
            QCOMPARE(push.value("msg").toObject(), stamped);
        }
        s1.sync();
        QCOMPARE(s1.count("chatroom_msg"), 0);  // not to the sender

        // The sender's member type is the service's: a student cannot pass for the teacher.
        QCOMPARE(stamped.value("from_type").toInt(), 0);
        // The forged type 2 is put into the message itself; the reply still says 0.
        QJsonObject forged = textOf("2", 100);
        forged.insert("from_type", 2);
        const QJsonObject claimed = s1.call("chatroom_send_msg", {{"room_id", kRoom}, {"msg", forged}});
        QCOMPARE(claimed.value("data").toObject().value("msg").toObject().value("from_type").toInt(), 0);
        const QJsonObject fromTeacher =
            teacher.call("chatroom_send_msg", {{"room_id", kRoom}, {"msg", textOf("2", 100)}});
        QCOMPARE(fromTeacher.value("data").toObject().value("msg").toObject().value("from_type").toInt(), 2);

        // Types 0 and 100 are accepted in this test, 5 is not.
        QCOMPARE(s1.code("chatroom_send_msg", {{"room_id", kRoom}, {"msg", textOf("x", 5)}}), 414);
        QCOMPARE(s1.code("chatroom_send_msg", {{"room_id", kRoom}, {"msg", "hi"}}), 414);
        // 65537 is one more than 64 KiB, with one byte for each letter.
        QCOMPARE(s1.code("chatroom_send_msg", {{"room_id", kRoom}, {"msg", textOf(QString(65537, 'a'))}}),
                 414);
        QCOMPARE(s1.code("chatroom_send_msg", {{"room_id", kRoom}, {"msg", QJsonObject{{"msg_type", "0"}}}}),
                 414);

        // The history keeps the last 500 and serves them oldest first.
        for (int i = 0; i < 505; ++i)
            s1.send("chatroom_send_msg", {{"room_id", kRoom}, {"msg", textOf(QString::number(i), 100)}});
        // The 505 messages were sent without waiting for each reply. The reply to the last one
        // shows that the service has worked through them.
        QCOMPARE(s1.reply(s1.lastId()).value("code").toInt(), 200);
        // Asked by s2, which sent none of them: the history belongs to the room, not to the
        // sender.
        auto history = [&](double start, int limit) {
            const QJsonObject reply = s2.call(
                "chatroom_get_history", {{"room_id", kRoom}, {"start_timetag", start}, {"limit", limit}});
            return reply.value("data").toObject().value("msgs").toArray();
        };
        QJsonArray page = history(-1, 20);
        QCOMPARE(page.size(), 20);
        // The newest 20 of the messages 0 to 504 begin at 504 - 20 + 1 = 485. A start of -1 asks
        // for the newest page, as 0 does below.
        QCOMPARE(page.first().toObject().value("msg_attach").toString(), QString("485"));
        QCOMPARE(page.last().toObject().value("msg_attach").toString(), QString("504"));
        QCOMPARE(page.last().toObject().value("from_id").toString(), QString("10002"));
        // A larger limit is cut to 100 instead of being refused.
        QCOMPARE(history(0, 1000).size(), 100);
        int kept = 0;
        QString oldest;
        // Walks back in time: the time of each page's first, oldest message is the start of the
        // next request, until a page comes back empty. With 500 kept that takes five full pages
        // and an empty sixth.
        for (double start = 0;;) {
            page = history(start, 100);
            if (page.isEmpty()) break;
            kept += page.size();
            oldest = page.first().toObject().value("msg_attach").toString();
            start = page.first().toObject().value("timetag").toDouble();
        }
        // Exactly 500 also shows that no message is lost or repeated where two pages meet.
        QCOMPARE(kept, 500);
        // 508 messages were accepted, three before the loop and 505 in it. Dropping the oldest
        // eight removes those three and 0 to 4, which leaves 5 to 504.
        QCOMPARE(oldest, QString("5"));
        // Unlike in the member query, a limit of 0 does not mean all here.
        QCOMPARE(s2.code("chatroom_get_history", {{"room_id", kRoom}, {"start_timetag", 0}, {"limit", 0}}),
                 414);
    }

    // A member whose connection broke hears on its next login that its link to the room was lost; one
    // that logged out, or entered again meanwhile, hears nothing.
    void lostLinkIsToldOnTheNextLogin() {
        // Stays in the room so that it can tell when the service has noticed a broken connection.
        Client& teacher = member("10001", "王老师");
        member("10002", "小明").drop();
        // The next login must not come before the service has seen the break, and this
        // announcement shows that it has.
        teacher.push("chatroom_notification", NotificationOf(302, "10002"));
        Client& loggedOut = member("10003", "小红");
        QCOMPARE(loggedOut.code("logout", {}), 200);
        // Already logged out, so cleanup must not do it again.
        loggedOut.loginCode = 0;

        Client& back = login("10002");
        QCOMPARE(back.loginCode, 200);
        const QJsonObject lost = back.push("chatroom_link_condition");
        QCOMPARE(lost.value("room_id").toInt(), int(kRoom));
        QCOMPARE(lost.value("condition").toInt(), 2);
        Client& again = login("10003");
        // The round trip gives an unwanted push time to arrive before it is counted.
        again.sync();
        QCOMPARE(again.count("chatroom_link_condition"), 0);

        // Told once: a second broken link after entering again is told again, not the first.
        const QString token = back.call("chatroom_request_token", {{"room_id", kRoom}})
                                  .value("data")
                                  .toObject()
                                  .value("token")
                                  .toString();
        // Needs a new token, as the one from the first entry has been used.
        QCOMPARE(back.code("chatroom_enter", {{"room_id", kRoom}, {"token", token}, {"nick", "小明"}}), 200);
        back.drop();
        Client& third = login("10002");
        QCOMPARE(third.push("chatroom_link_condition").value("condition").toInt(), 2);
        third.loginCode = 0;              // kicked out by the next login
        Client& fourth = login("10002");  // a newer login of the account: the room is not lost again
        fourth.sync();
        QCOMPARE(fourth.count("chatroom_link_condition"), 0);
    }

    // The refused requests come first, while all three are in the room. Had one of them taken
    // effect, the steps after it would fail.
    void onlyTheTeacherKicksAndMutes() {
        Client& teacher = member("10001", "王老师");
        Client& s1 = member("10002", "小明");
        Client& s2 = member("10003", "小红");
        // The option is a raw JSON value so that a number can be sent in place of a boolean. The
        // default attribute, -2, is the one the service accepts here.
        auto mute = [](Client& by, const QString& target, const QJsonValue& opt, int attribute = -2) {
            return by.call("chatroom_set_member_attribute",
                           {{"room_id", kRoom}, {"account", target}, {"attribute", attribute}, {"opt", opt}});
        };
        QCOMPARE(s1.code("chatroom_kick", {{"room_id", kRoom}, {"account", "10003"}}), 403);
        QCOMPARE(s1.code("chatroom_kick", {{"room_id", kRoom}, {"account", "10001"}}), 403);
        QCOMPARE(mute(s1, "10003", true).value("code").toInt(), 403);
        // The teacher has the right to kick but not itself, so this is a bad request, 414, and not
        // the 403 a student gets.
        QCOMPARE(teacher.code("chatroom_kick", {{"room_id", kRoom}, {"account", "10001"}}), 414);
        // An account that is not in the room gives 404, a missing account 414.
        QCOMPARE(teacher.code("chatroom_kick", {{"room_id", kRoom}, {"account", "10004"}}), 404);
        QCOMPARE(teacher.code("chatroom_kick", {{"room_id", kRoom}}), 414);
        QCOMPARE(mute(teacher, "10003", true, 1).value("code").toInt(), 414);
        // The number 1 is not taken for true.
        QCOMPARE(mute(teacher, "10003", 1).value("code").toInt(), 414);
        QCOMPARE(mute(teacher, "10004", true).value("code").toInt(), 404);

        const QJsonObject muted = mute(teacher, "10003", true);
        QCOMPARE(muted.value("code").toInt(), 200);
        QVERIFY(muted.value("data").toObject().value("member").toObject().value("is_muted").toBool());
        // The mute is announced to the whole room, including the teacher who did it and the
        // student it concerns.
        for (Client* c : {&teacher, &s1, &s2}) {
            const QJsonObject n =
                Notification(c->push("chatroom_notification", NotificationOf(305, "10001")));
            QCOMPARE(n.value("targets").toArray(), QJsonArray{"10003"});
            QCOMPARE(n.value("target_nicks").toArray(), QJsonArray{"小红"});
        }
        // A muted member gets a code of its own, unlike the 403 for somebody outside the room.
        QCOMPARE(s2.code("chatroom_send_msg", {{"room_id", kRoom}, {"msg", textOf("hi")}}), 13004);
        QCOMPARE(mute(teacher, "10003", false).value("code").toInt(), 200);
        QVERIFY(!s2.push("chatroom_notification", NotificationOf(306, "10001")).isEmpty());
        QCOMPARE(s2.code("chatroom_send_msg", {{"room_id", kRoom}, {"msg", textOf("hi")}}), 200);

        QCOMPARE(
            teacher.code("chatroom_kick", {{"room_id", kRoom}, {"account", "10002"}, {"notify_ext", ""}}),
            200);
        // The push has the same name as the request for leaving, but here it is the service that
        // puts the member out.
        const QJsonObject out = s1.push("chatroom_exit");
        QCOMPARE(out.value("room_id").toInt(), int(kRoom));
        QCOMPARE(out.value("reason").toInt(), 2);
        for (Client* c : {&teacher, &s2}) {
            const QJsonObject n =
                Notification(c->push("chatroom_notification", NotificationOf(313, "10001")));
            QCOMPARE(n.value("targets").toArray(), QJsonArray{"10002"});
            // The nick is still given, although the member is already out of the room.
            QCOMPARE(n.value("target_nicks").toArray(), QJsonArray{"小明"});
        }
        s1.sync();
        QCOMPARE(s1.notifications(313), 0);  // the kicked member hears of it by its exit
        // The kick ends the membership, not the login: the connection still answers, now with 403.
        QCOMPARE(s1.code("chatroom_send_msg", {{"room_id", kRoom}, {"msg", textOf("hi")}}), 403);
        QCOMPARE(Accounts(teacher.call("chatroom_get_members",
                                       {{"room_id", kRoom}, {"type", 0}, {"time_offset", 0}, {"limit", 0}})),
                 QStringList{"10003"});
    }

    // A ticket is fetched over the IM connection, then the picture is posted by HTTP with the
    // ticket's token and read back from the address in the answer. A login is enough; the client
    // never enters a room.
    void picturesAreStoredAndServedOverHttp() {
        Client& s1 = login("10002");
        QCOMPARE(s1.code("nos_upload_ticket", {{"size", 17.0 * 1024 * 1024}, {"ext", "png"}}), 414);
        QCOMPARE(s1.code("nos_upload_ticket", {{"size", "big"}}), 414);
        // The size matches the eight bytes posted below.
        const QJsonObject ticket =
            s1.call("nos_upload_ticket", {{"size", 8}, {"ext", "png"}}).value("data").toObject();
        const QUrl uploadUrl(ticket.value("upload_url").toString());
        const QByteArray token = ticket.value("token").toString().toLatin1();
        QCOMPARE(uploadUrl.host(), QString("127.0.0.1"));
        QCOMPARE(token.size(), 32);

        QNetworkAccessManager network;
        // Runs the event loop until the reply is finished, for at most 10 seconds. The reply is
        // already marked for deletion, so a caller must read it before the next wait, which may
        // delete it.
        auto finish = [](QNetworkReply* reply) {
            if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000)) qWarning() << "no answer";
            reply->deleteLater();
            return reply;
        };
        auto post = [&](const QByteArray& withToken) {
            QNetworkRequest request(uploadUrl);
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
            // An empty token leaves the header out altogether, for the case of an upload without
            // one.
            if (!withToken.isEmpty()) request.setRawHeader("X-Nos-Token", withToken);
            return finish(network.post(request, QByteArray("\x89PNG\r\n\x1a\n", 8)));
        };
        QNetworkReply* uploaded = post(token);
        QCOMPARE(uploaded->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // The address is chosen by the service and not known in advance, so the download has to
        // use this one.
        const QUrl served(QJsonDocument::fromJson(uploaded->readAll()).object().value("url").toString());
        QCOMPARE(served.scheme(), QString("http"));
        QCOMPARE(served.host(), QString("127.0.0.1"));
        QVERIFY(served.path().endsWith(".png"));
        QCOMPARE(post(token)->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);  // used
        QCOMPARE(post(QByteArray())->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);

        QNetworkReply* download = finish(network.get(QNetworkRequest(served)));
        QCOMPARE(download->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // The upload was declared as application/octet-stream, so the served type is not simply
        // the uploaded one.
        QCOMPARE(download->header(QNetworkRequest::ContentTypeHeader).toString(), QString("image/png"));
        QCOMPARE(download->readAll(), QByteArray("\x89PNG\r\n\x1a\n", 8));
        QUrl unknown = served;
        // Only the path changes, so the request reaches the same server and the 404 is about the
        // name.
        unknown.setPath("/nos/0123456789abcdef0123456789abcdef.png");
        QCOMPARE(finish(network.get(QNetworkRequest(unknown)))
                     ->attribute(QNetworkRequest::HttpStatusCodeAttribute)
                     .toInt(),
                 404);
    }
};

// Runs with an event loop but without a GUI. The .moc include is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestChatRoomService)
#include "test_chatroom_service.moc"
