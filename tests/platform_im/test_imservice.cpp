/*
 * Runs the IM service in a test host and talks to it over loopback TCP, one JSON line per message,
 * checking reply codes, pushes and when a connection ends. initTestCase starts the host, reads its
 * port and signs two accounts in. Later tests share that host with its cards and sign-ins, so a
 * test that ends a sign-in has to renew it. The service runs on another thread, so tests change
 * its state through blocking queued calls. An area registered here shows that areas get their
 * requests, logins and card changes.
 */
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

#include "devserviceshost.h"
#include "hostsignin.h"
#include "imlineclient.h"
#include "imservice.h"
#include "imservicearea.h"
#include "imservicerequest.h"
#include "imservicesession.h"

namespace {

const char* const kAppKey = "0123456789abcdef0123456789abcdef";

// The third account has no userId and must be skipped; loginChecks tries it as account 0. The
// first one's sex "f" is expected back as gender 2.
QJsonObject Seed() {
    return QJsonObject{
        {"accounts",
         QJsonArray{QJsonObject{{"userId", 10001}, {"nick", "王老师"}, {"sex", "f"}, {"signature", "hi"}},
                    QJsonObject{{"userId", 10002}, {"nick", "小明"}, {"sex", "m"}},
                    QJsonObject{{"nick", "no id"}}}},
        {"im", QJsonObject{{"appKey", kAppKey}}}};
}

// A bare protocol client on the test thread.
class RawClient : public ImLineClient {
public:
    using ImLineClient::ImLineClient;
    // The next push of that name, skipping other lines.
    QJsonObject push(const QString& name) {
        // An empty object from next() ends the search, so the caller gets an empty result when the
        // push does not come. Lines passed over are dropped, so pushes have to be asked for in the
        // order they arrive.
        for (QJsonObject line = next(); !line.isEmpty(); line = next())
            if (line.value("push").toString() == name) return line;
        return QJsonObject();
    }
    // With the token of the account's sign-in unless another password is given.
    int login(const QString& account, const QString& password = QString(), const QString& key = kAppKey) {
        // isNull, not isEmpty: an empty but non-null password is sent as it is. The result is the
        // reply's code, or 0 when the reply has none.
        return call("login", {{"app_key", key},
                              {"account", account},
                              {"password", password.isNull() ? SignedInToken(account) : password}})
            .value("code")
            .toInt();
    }
    // Adds no line end, so a test can leave a line unfinished at the service.
    void writeRaw(const QByteArray& bytes) {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Waits in slices of up to 100 ms until the socket leaves the connected state or the time is
    // up. Tests also use it the other way round: !closedByPeer(200) says that the connection held
    // for about 200 ms, and costs that wait.
    bool closedByPeer(int timeoutMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (m_socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs)
            m_socket.waitForDisconnected(100);
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }
};

// Keeps the reply's order and any repeats, since the tests compare both. A reply without data or
// cards gives an empty list, as the JSON getters fall back to empty values.
QStringList Accids(const QJsonObject& reply) {
    QStringList out;
    for (const QJsonValue& card : reply.value("data").toObject().value("cards").toArray())
        out << card.toObject().value("accid").toString();
    return out;
}

}  // namespace

// An area of this test only: areas slot in from their own file, with their requests and watchers.
class ImEchoArea : public ImServiceArea {
public:
    using ImServiceArea::ImServiceArea;
    // Echoes the account and the arguments found in the request, so a test can see that both
    // reached the handler.
    void addRequests(QHash<QString, Handler>& handlers) override {
        handlers.insert("test_echo", [](const ImServiceRequest& request) {
            request.reply(QJsonObject{{"account", request.account()}, {"args", request.args()}});
        });
    }
    // 10001 hears of 10002's changes.
    QStringList watchersOf(const QString& accid) const override {
        return accid == "10002" ? QStringList{"10001"} : QStringList();
    }
    // This line also goes to connections whose tests do not ask for it; RawClient::push steps over
    // it there.
    void loggedIn(ImServiceSession& session) override { session.push("test_welcome", QJsonObject()); }
};
KV_REGISTER_IM_AREA("test-echo", ImEchoArea);

class TestImService : public QObject {
    Q_OBJECT
    DevServicesHost m_host;
    quint16 m_port = 0;

    // The cast is unchecked, so the name must stay the one the ImService runs under.
    ImService* service() { return static_cast<ImService*>(m_host.service("im")); }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(m_host.start(Seed(), {"im"}, &error), qPrintable(error));
        const auto ini = m_host.serviceIni();
        QCOMPARE(ini.value("ImHost"), QString("127.0.0.1"));
        QCOMPARE(ini.value("ImAppKey"), QString(kAppKey));
        // The settings must not carry a login password, as a login is checked against the token of
        // a sign-in.
        QVERIFY(!ini.contains("ImLoginPassword"));
        // toUShort gives 0 for missing or unreadable text, so the next check catches both.
        m_port = ini.value("ImPort").toUShort();
        QVERIFY(m_port > 0);
        // The later logins, and the tables built from SignedInToken, rely on both accounts being
        // signed in.
        for (qint64 user : {10001, 10002}) QVERIFY(!SignInOnHost(service(), user).isEmpty());
    }

    void generatedCredentialsHaveTheirShape() {
        // Uses a second host with the default seed, because Seed() brings its own app key. Only
        // the shape is checked: 32 lowercase hex digits and 10 letters.
        DevServicesHost host;
        QVERIFY(host.start(DevServicesHost::defaultSeed(), {"im"}));
        const auto ini = host.serviceIni();
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(ini.value("ImAppKey")).hasMatch());
        QVERIFY(QRegularExpression("^[A-Za-z]{10}$").match(ini.value("ImDbKey")).hasMatch());
    }

    void loginChecks_data() {
        QTest::addColumn<QJsonObject>("args");
        QTest::addColumn<int>("code");
        const QJsonObject good{{"app_key", kAppKey}, {"account", "10001"}, {"password", SignedInToken("10001")}};
        // Copies the good arguments and replaces one, so each row built with it has a single
        // reason to be refused.
        auto with = [&](const char* key, const QJsonValue& value) {
            QJsonObject args = good;
            args.insert(key, value);
            return args;
        };
        QTest::newRow("ok") << good << 200;
        QTest::newRow("wrong password") << with("password", "135790") << 302;
        QTest::newRow("another account's token") << with("password", SignedInToken("10002")) << 302;
        QTest::newRow("no token") << with("password", "") << 302;
        QTest::newRow("unknown account") << with("account", "99999") << 302;
        // A missing userId would read as 0, so this row shows that the seed entry without one made
        // no account.
        QTest::newRow("skipped seed entry") << with("account", "0") << 302;
        QTest::newRow("wrong app key") << with("app_key", "ffffffffffffffffffffffffffffffff") << 403;
        QTest::newRow("password not text") << with("password", 246810) << 414;
        // Written out in full, because with() can replace a key but not leave it out.
        QTest::newRow("account missing") << QJsonObject{{"app_key", kAppKey}, {"password", SignedInToken("10001")}}
                                         << 414;
        QTest::newRow("odd client type") << with("client_type", "pc") << 414;
    }
    // The same arguments are sent twice on one connection. After a successful login the second try
    // gets 417; after a refusal it gets the same refusal again.
    void loginChecks() {
        QFETCH(QJsonObject, args);
        QFETCH(int, code);
        RawClient client(m_port);
        QCOMPARE(client.call("login", args).value("code").toInt(), code);
        // Whatever the outcome, the connection goes on.
        QCOMPARE(client.call("login", args).value("code").toInt(), code == 200 ? 417 : code);
    }

    // When the id is missing, negative, fractional, too large or text, the answer carries 0. A
    // usable id, 7 here, comes back even though the rest of the line is wrong.
    void badLinesGetAnErrorAndTheConnectionGoesOn_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("id");
        QTest::newRow("not json") << QByteArray("hello") << 0;
        QTest::newRow("array") << QByteArray("[1,2]") << 0;
        QTest::newRow("no id") << QByteArray(R"({"req":"login"})") << 0;
        QTest::newRow("negative id") << QByteArray(R"({"id":-1,"req":"login"})") << 0;
        QTest::newRow("fractional id") << QByteArray(R"({"id":1.5,"req":"login"})") << 0;
        QTest::newRow("huge id") << QByteArray(R"({"id":1e300,"req":"login"})") << 0;
        QTest::newRow("text id") << QByteArray(R"({"id":"7","req":"login"})") << 0;
        QTest::newRow("no name") << QByteArray(R"({"id":7})") << 7;
        QTest::newRow("args not object") << QByteArray(R"({"id":7,"req":"login","args":[1]})") << 7;
        // Logged in, as a stranger is closed far sooner.
        QTest::newRow("over-long line") << QByteArray(1200 * 1024, 'x') << 0;
    }
    void badLinesGetAnErrorAndTheConnectionGoesOn() {
        QFETCH(QByteArray, line);
        QFETCH(int, id);
        RawClient client(m_port);
        // 1200 x 1024 = 1228800 bytes is over what a connection may hold before its login. It
        // would be closed instead of answered, so this row logs in first.
        const bool member = line.size() > ImServiceSession::kPreLoginBytes;
        if (member) QCOMPARE(client.login("10002"), 200);
        client.writeLine(line);
        const QJsonObject reply = client.reply(id);
        // The fallback of -1 keeps a reply without an id from passing as id 0.
        QCOMPARE(reply.value("id").toInt(-1), id);
        QCOMPARE(reply.value("code").toInt(), 400);
        QVERIFY(!reply.value("error").toString().isEmpty());
        // A logged-in connection cannot show that it still works by logging in again, which gives
        // 417, so it asks for a card instead.
        if (member)
            QCOMPARE(client.call("user_get_cards", {{"accids", QJsonArray{"10001"}}}).value("code").toInt(), 200);
        else
            QCOMPARE(client.login("10001"), 200);
    }

    // Without a login even logout is refused with 403. The unknown name is tried after the login,
    // so a missing login cannot be what refuses it.
    void requestsNeedALoginAndAKnownName() {
        RawClient client(m_port);
        QCOMPARE(client.call("user_get_cards", {{"accids", QJsonArray{"10001"}}}).value("code").toInt(), 403);
        QCOMPARE(client.call("logout").value("code").toInt(), 403);
        QCOMPARE(client.login("10002"), 200);
        QCOMPARE(client.call("no_such_request").value("code").toInt(), 404);
    }

    void cardQueriesLeaveUnknownAccountsOut() {
        RawClient client(m_port);
        QCOMPARE(client.login("10002"), 200);
        const QJsonObject reply =
            client.call("user_get_cards", {{"accids", QJsonArray{"10001", "99999", "10002", "10001"}}});
        QCOMPARE(reply.value("code").toInt(), 200);
        // The order asked for is kept, 99999 is left out, and the repeated 10001 comes once.
        QCOMPARE(Accids(reply), (QStringList{"10001", "10002"}));
        const QJsonObject teacher = reply.value("data").toObject().value("cards").toArray().at(0).toObject();
        QCOMPARE(teacher.value("name").toString(), QString("王老师"));
        QCOMPARE(teacher.value("gender").toInt(), 2);
        QCOMPARE(teacher.value("sign").toString(), QString("hi"));
        QCOMPARE(Accids(client.call("user_get_cards", {{"accids", QJsonArray()}})), QStringList());
        QCOMPARE(client.call("user_get_cards", {{"accids", "10001"}}).value("code").toInt(), 414);
        // An account given as a number counts as malformed, not as unknown, and refuses the whole
        // request.
        QCOMPARE(client.call("user_get_cards", {{"accids", QJsonArray{10001}}}).value("code").toInt(), 414);
        // All 1001 entries name one account and are still refused, so the count is taken before
        // repeats are dropped.
        QJsonArray tooMany;
        for (int i = 0; i < 1001; ++i) tooMany.append("10001");
        QCOMPARE(client.call("user_get_cards", {{"accids", tooMany}}).value("code").toInt(), 414);
    }

    // Another's accid gives 403, and so does the owner's own account as a number, since that is
    // not the text "10002". Bad values in the other fields give 414; a name of 65 characters is
    // too long.
    void cardsAreChangedByTheirOwnerOnly_data() {
        QTest::addColumn<QJsonObject>("card");
        QTest::addColumn<int>("code");
        QTest::newRow("own, no account") << QJsonObject{{"name", "新名字"}, {"gender", 1}} << 200;
        QTest::newRow("own, account given") << QJsonObject{{"accid", "10002"}, {"sign", "s"}} << 200;
        QTest::newRow("another's") << QJsonObject{{"accid", "10001"}, {"name", "冒充"}} << 403;
        QTest::newRow("account not text") << QJsonObject{{"accid", 10002}, {"name", "x"}} << 403;
        QTest::newRow("name not text") << QJsonObject{{"name", 5}} << 414;
        QTest::newRow("name too long") << QJsonObject{{"name", QString(65, 'n')}} << 414;
        QTest::newRow("gender 3") << QJsonObject{{"gender", 3}} << 414;
        QTest::newRow("gender text") << QJsonObject{{"gender", "m"}} << 414;
    }
    void cardsAreChangedByTheirOwnerOnly() {
        QFETCH(QJsonObject, card);
        QFETCH(int, code);
        RawClient owner(m_port);
        QCOMPARE(owner.login("10002"), 200);
        // Earlier rows leave their changes on the shared host, so the comparison uses this
        // snapshot and not Seed().
        const QJsonObject before = owner.call("user_get_cards", {{"accids", QJsonArray{"10001", "10002"}}});
        QCOMPARE(owner.call("user_update_my_card", {{"card", card}}).value("code").toInt(), code);
        const QJsonObject after = owner.call("user_get_cards", {{"accids", QJsonArray{"10001", "10002"}}});
        const QJsonArray cards = after.value("data").toObject().value("cards").toArray();
        QCOMPARE(cards.at(0),
                 before.value("data").toObject().value("cards").toArray().at(0));  // 10001 untouched
        if (code != 200) return;
        // Cards come in the order asked for, so index 1 is 10002. Each field that was sent must
        // read back with the same value.
        for (auto it = card.begin(); it != card.end(); ++it)
            QCOMPARE(cards.at(1).toObject().value(it.key()), it.value());
    }

    void areasGetTheirRequestsAndNotices() {
        RawClient watcher(m_port), owner(m_port);
        // 10001 is the account watchersOf names for 10002. It logs in before the card changes, so
        // there is a connection to push the notice to.
        QCOMPARE(watcher.login("10001"), 200);
        QVERIFY(!watcher.push("test_welcome").isEmpty());
        QCOMPARE(owner.login("10002"), 200);
        const QJsonObject echo = owner.call("test_echo", {{"x", 1}}).value("data").toObject();
        QCOMPARE(echo.value("account").toString(), QString("10002"));
        QCOMPARE(echo.value("args").toObject().value("x").toInt(), 1);
        QCOMPARE(owner.call("user_update_my_card", {{"card", QJsonObject{{"name", "改名"}}}})
                     .value("code")
                     .toInt(),
                 200);
        const QJsonObject changed = watcher.push("user_card_changed");
        const QJsonObject card = changed.value("data").toObject().value("cards").toArray().at(0).toObject();
        QCOMPARE(card.value("accid").toString(), QString("10002"));
        QCOMPARE(card.value("name").toString(), QString("改名"));
    }

    void secondLoginKicksTheFirstConnection() {
        RawClient first(m_port), second(m_port);
        QCOMPARE(first.login("10001"), 200);
        QCOMPARE(second.login("10001"), 200);
        // The kickout arrives before the connection closes, so the push is read first and the
        // closing awaited after it.
        const QJsonObject kick = first.push("kickout");
        QCOMPARE(kick.value("data").toObject().value("reason").toInt(), 1);
        QVERIFY(first.closedByPeer());
        QCOMPARE(second.call("user_get_cards", {{"accids", QJsonArray{"10001"}}}).value("code").toInt(), 200);
    }

    // An IM login ends with the sign-in whose token it showed: at the account's newer sign-in (told it was
    // kicked) and at its logout; that token then opens nothing, and other accounts' logins go on.
    void loginEndsWithItsSignIn_data() {
        QTest::addColumn<bool>("newerSignIn");
        QTest::newRow("a newer sign-in") << true;
        QTest::newRow("a logout") << false;
    }
    void loginEndsWithItsSignIn() {
        QFETCH(bool, newerSignIn);
        // Read before the sign-in ends, because the last login below has to show this token and
        // not a newer one.
        const QString old = SignedInToken("10002");
        RawClient client(m_port), other(m_port);
        QCOMPARE(client.login("10002"), 200);
        QCOMPARE(other.login("10001"), 200);
        if (newerSignIn) {
            QVERIFY(!SignInOnHost(service(), 10002).isEmpty());
            QCOMPARE(client.push("kickout").value("data").toObject().value("reason").toInt(), 1);
        } else {
            // SignIns::onThisThread() depends on the calling thread, so it has to run on the
            // service's. The blocking call keeps the captured local alive until the sign-out is
            // done; made from the service's own thread it would deadlock.
            QMetaObject::invokeMethod(
                service(), [&] { SignIns::onThisThread().signOut(10002, old.toLatin1()); },
                Qt::BlockingQueuedConnection);
        }
        QVERIFY(client.closedByPeer());
        RawClient again(m_port);
        // The old token is passed explicitly, as login() would otherwise look up the current one.
        QCOMPARE(again.login("10002", old), 302);
        QCOMPARE(other.call("user_get_cards", {{"accids", QJsonArray{"10001"}}}).value("code").toInt(), 200);
        // The logout row leaves 10002 without a sign-in. Later tests log in with its token, so it
        // is renewed here.
        if (!newerSignIn) QVERIFY(!SignInOnHost(service(), 10002).isEmpty());
    }

    void logoutAndDropEndTheConnection() {
        RawClient leaving(m_port), dropped(m_port);
        QCOMPARE(leaving.login("10001"), 200);
        QCOMPARE(leaving.call("logout", {{"type", 1}}).value("code").toInt(), 200);
        QVERIFY(leaving.closedByPeer());
        QCOMPARE(dropped.login("10002"), 200);
        // Runs dropSessions on the service's thread and returns only when it is done, so the wait
        // below covers just the closing.
        QMetaObject::invokeMethod(
            service(), [this] { service()->dropSessions("10002"); }, Qt::BlockingQueuedConnection);
        QVERIFY(dropped.closedByPeer());
    }

    // Before its login a connection may hold 64 KiB of an unfinished line and live ten seconds; after it,
    // neither limit applies.
    void strangersAreBounded() {
        RawClient stranger(m_port), member(m_port), silent(m_port);
        QCOMPARE(member.login("10001"), 200);
        // Half is 32768 bytes of a limit of 65536. The first half must be tolerated; the second
        // half plus one byte makes 65537, one over.
        const QByteArray half(ImServiceSession::kPreLoginBytes / 2, 'x');
        stranger.writeRaw(half);
        member.writeRaw(half);
        // Gives the service time to take in the first half by itself.
        QTest::qWait(200);
        QVERIFY(!stranger.closedByPeer(200));
        stranger.writeRaw(half + "x");
        member.writeRaw(half + "x");
        // This waits at most 5 s and so ends before the ten-second deadline: the byte limit must
        // be what closes the stranger.
        QVERIFY(stranger.closedByPeer());
        QVERIFY(!member.closedByPeer(200));

        // The silent one goes for want of a login, not with the stranger.
        QVERIFY(!silent.closedByPeer(200));
        // The silent connection dates from the start of the test, so part of its deadline has
        // already run; the extra 5 s is slack. The member, connected just as long, must outlive
        // it.
        QVERIFY(silent.closedByPeer(ImServiceSession::kLoginDeadlineMs + 5000));
        QVERIFY(!member.closedByPeer(200));
    }
};

// Provides a QCoreApplication without a GUI, which the sockets and queued calls build on.
QTEST_GUILESS_MAIN(TestImService)
#include "test_imservice.moc"
