/*
 * Drives the nim client functions against replies scripted through nim_test, or against a local
 * socket, and checks what is called back and on which thread. Callbacks append short texts such as
 * "login 200/3" to one shared Calls list, so a test can compare a whole sequence of events at
 * once. The fixture starts the SDK and registers recorders before each test, then stops it and
 * fails the test if a recorded callback ran off the SDK thread. Tests that need an online account
 * log in first and usually empty the list, so that only later events count.
 */
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <mutex>

#include "nimsync.h"
#include "log.h"
#include "nim_client.h"
#include "nim_test.h"
#include "nim_tool.h"
#include "nim_user.h"
#include "nim_vchat.h"
#include "serviceconfig.h"
#include "stdoutcapture.h"
#include "tempworkdir.h"

namespace {

// What the SDK called back, and on which thread; filled on the SDK thread, read on the test thread.
struct Calls {
    // Guards names only. The counter is atomic because add() raises it before taking the lock.
    std::mutex mutex;
    QStringList names;
    std::atomic<int> offSdkThread{0};

    void add(const QString& name) {
        // Counted here rather than asserted, because a failing QVERIFY only returns from the
        // function it stands in; cleanup() turns a non-zero count into a failure on the test
        // thread.
        if (QThread::currentThread() != nim_test::SdkThread()) ++offSdkThread;
        std::lock_guard<std::mutex> lock(mutex);
        names << name;
    }
    // Copies and empties under one lock, so an event arriving meanwhile lands either in this
    // result or in the next one and is not lost.
    QStringList take() {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList out = names;
        names.clear();
        return out;
    }
    // Leaves the list as it is, which polling needs: QTRY_COMPARE evaluates its expression
    // repeatedly, and take() would throw events away on every try.
    QStringList peek() {
        std::lock_guard<std::mutex> lock(mutex);
        return names;
    }
};

// Code 200 at step 3 gives "login 200/3", or "relogin 200/3" when relogin_ is set. The tests
// compare these texts literally, so a change of format breaks them.
QString Res(const nim::LoginRes& res) {
    return QString("%1%2/%3")
        .arg(res.relogin_ ? "relogin " : "login ")
        .arg(res.res_code_)
        .arg(res.login_step_);
}


QStringList SentNames() {
    QStringList names;
    for (const auto& sent : nim_test::SentRequests()) names << QString::fromStdString(sent.name);
    return names;
}

// initTextCarriesTheConfiguration looks for both values set here and also checks several fields
// left at their defaults.
nim::SDKConfig Config() {
    nim::SDKConfig config;
    config.database_encrypt_key_ = "abcdefghij";
    config.preload_attach_ = false;
    return config;
}

// A fake IM service on the test thread that answers the login after a burst of unusable lines.
class HostileService : public QObject {
public:
    QTcpServer server;
    // Written ahead of each reply, so it has to be filled in before the client connects.
    QByteArray garbage;
    HostileService() {
        // Port 0 lets the system pick a free port; the test reads it back through
        // server.serverPort().
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // One readyRead can stand for several lines or for part of one. The loop answers
                // each complete line and leaves a partial one buffered until more data comes.
                while (socket->canReadLine()) {
                    const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
                    socket->write(garbage);
                    // The id is copied from the request so that the answer can be told from the
                    // garbage before it. Compact JSON holds no line breaks, so the added newline
                    // is the only line end.
                    const QJsonObject reply{
                        {"id", request.value("id")}, {"code", 200}, {"data", QJsonObject()}};
                    socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + "\n");
                }
            });
        });
    }
};

}  // namespace

class TestNimSdk : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    // The recorder lambdas reach this through the test object, so it outlives a single test
    // function and a late callback still has somewhere to write.
    Calls m_calls;

    // Serves both the explicit login and the automatic one; the prefix made by Res() tells them
    // apart.
    nim::LoginCallback loginRecorder() {
        return [this](const nim::LoginRes& res) { m_calls.add(Res(res)); };
    }
    void registerRecorders() {
        nim::nim_client_reg_auto_relogin_cb("", loginRecorder());
        nim::nim_client_reg_kickout_cb("", [this](const nim::KickoutRes& res) {
            m_calls.add(QString("kickout %1/%2").arg(res.client_type_).arg(res.kick_reason_));
        });
        nim::nim_client_reg_disconnect_cb("", [this] { m_calls.add("disconnect"); });
        nim::nim_client_reg_multispot_login_notify_cb("", [this](const nim::MultiSpotLoginRes& res) {
            m_calls.add(QString("multispot %1").arg(res.other_clients_.size()));
        });
        // Only the number of devices is kept, which is enough to notice a dropped entry.
        nim::nim_client_reg_kickout_other_client_cb("", [this](const nim::KickOtherRes& res) {
            m_calls.add(QString("kickother %1/%2").arg(res.res_code_).arg(res.device_ids_.size()));
        });
    }
    // Waits up to ten seconds for the last login step and gives false when the request is refused
    // or the time runs out. It searches the list instead of comparing it, since step 1 is recorded
    // before step 3.
    bool login() {
        if (!nim::nim_client_login("key", "10001", "123456", "", loginRecorder())) return false;
        return QTest::qWaitFor([this] { return m_calls.peek().contains("login 200/3"); }, 10000);
    }

private slots:
    void initTestCase() { LogInit(0, 0, nullptr, nullptr); }

    // The scripted service is switched on again and old replies are dropped before the SDK starts,
    // because some tests change both. Requests and calls are emptied last, so that each test
    // counts from zero.
    void init() {
        nim_test::UseScriptedService(true);
        nim_test::ClearReplies();
        nim_test::SetReloginDelay(10);
        QVERIFY(nim::nim_client_init("key", "Zelquor", "", Config()));
        registerRecorders();
        nim_test::ClearSentRequests();
        m_calls.take();
        m_calls.offSdkThread = 0;
    }

    // QtTest runs this after a failed test too. The thread count is read last, so it also covers
    // callbacks made during the shutdown.
    void cleanup() {
        nim::nim_client_unreg_cb();
        nim::nim_client_cleanup("");
        QCOMPARE(m_calls.offSdkThread.load(), 0);
    }

    void initTextCarriesTheConfiguration() {
        const QJsonObject init =
            QJsonDocument::fromJson(QByteArray::fromStdString(nim_test::LastInitText())).object();
        QCOMPARE(init.value("app_key").toString(), QString("key"));
        const QJsonObject global = init.value("global_config").toObject();
        QCOMPARE(global.value("db_encrypt_key").toString(), QString("abcdefghij"));
        // The default given to toBool is the opposite of the expected value, so a missing key
        // fails the check. The -1 for login_retry_max_times below does the same.
        QCOMPARE(global.value("preload_attach").toBool(true), false);
        QCOMPARE(global.value("preload_image_quality").toInt(), -1);
        QCOMPARE(global.value("preload_image_resize").toString(), QString());
        QCOMPARE(global.value("sdk_log_level").toInt(), 5);
        QCOMPARE(global.value("sync_session_ack").toBool(), true);
        QCOMPARE(global.value("login_retry_max_times").toInt(-1), 0);
        QVERIFY(!global.contains("private_server_setting"));
        // A second init is harmless and an empty key is refused.
        QVERIFY(nim::nim_client_init("key", "Zelquor", "", Config()));
        QVERIFY(!nim::nim_client_init("", "Zelquor", "", Config()));
    }

    // Step 1 reports 200 even when the login is refused afterwards: a scripted 302 gives "login
    // 200/1" and then "login 302/2", while success goes on to step 3.
    void loginReportsStepsOnTheSdkThread_data() {
        QTest::addColumn<int>("reply");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("success") << 200 << QStringList{"login 200/1", "login 200/3"};
        QTest::newRow("wrong password") << 302 << QStringList{"login 200/1", "login 302/2"};
        QTest::newRow("service error") << 500 << QStringList{"login 200/1", "login 500/2"};
    }
    void loginReportsStepsOnTheSdkThread() {
        QFETCH(int, reply);
        QFETCH(QStringList, expected);
        nim_test::SetReply("login", reply);
        QVERIFY(nim::nim_client_login("key", "10001", "123456", "", loginRecorder()));
        QTRY_COMPARE(m_calls.peek(), expected);
        const auto sent = nim_test::SentRequests();
        // The size is checked first because a failing QCOMPARE leaves the function, so sent[0] is
        // not read from an empty list.
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].args.value("account").toString(), QString("10001"));
        QVERIFY(!sent[0].args.contains("password"));  // never kept by the recorder
    }

    void refusedRequestsGiveFalseAndNoCallback_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("empty key") << 0;
        QTest::newRow("empty account") << 1;
        QTest::newRow("empty password") << 2;
        QTest::newRow("no callback") << 3;
        QTest::newRow("empty card account") << 4;
        QTest::newRow("card query without callback") << 5;
    }
    void refusedRequestsGiveFalseAndNoCallback() {
        QFETCH(int, which);
        auto cards = [this](const std::list<nim::UserNameCard>&) { m_calls.add("cards"); };
        // Starts as true so that a row without a matching case fails the check below.
        bool accepted = true;
        switch (which) {
            case 0:
                accepted = nim::nim_client_login("", "10001", "123456", "", loginRecorder());
                break;
            case 1:
                accepted = nim::nim_client_login("key", "", "123456", "", loginRecorder());
                break;
            case 2:
                accepted = nim::nim_client_login("key", "10001", "", "", loginRecorder());
                break;
            case 3:
                accepted = nim::nim_client_login("key", "10001", "123456", "", nullptr);
                break;
            case 4:
                // One empty account among usable ones refuses the whole query.
                accepted = nim::nim_user_get_user_name_card_online({"10001", ""}, "", cards);
                break;
            case 5:
                accepted = nim::nim_user_get_user_name_card_online({"10001"}, "", nullptr);
                break;
        }
        QVERIFY(!accepted);
        // An absence cannot be polled for. Without the sync the list might be empty merely because
        // a callback had not come yet.
        QVERIFY(SyncSdk());
        QVERIFY(SyncSdk());
        QVERIFY(m_calls.peek().isEmpty());
        QVERIFY(nim_test::SentRequests().empty());
    }

    // Without a login both requests are accepted, yet they are answered through their callbacks
    // with an empty card list and code 415, and nothing is sent to the service.
    void requestsNeedALogin() {
        QVERIFY(nim::nim_user_get_user_name_card_online({"10001"}, "",
                                                        [this](const std::list<nim::UserNameCard>& c) {
                                                            m_calls.add(QString("cards %1").arg(c.size()));
                                                        }));
        QVERIFY(nim::nim_user_update_my_user_name_card(
            nim::UserNameCard("10001"), "",
            [this](nim::NIMResCode code) { m_calls.add(QString("update %1").arg(code)); }));
        QTRY_COMPARE(m_calls.peek(), (QStringList{"cards 0", "update 415"}));
        QVERIFY(nim_test::SentRequests().empty());
    }

    void repliesReachTheirCallback() {
        QVERIFY(login());
        // The second card holds a number where a name belongs and a time far beyond the int64_t
        // range, to show that one bad field spoils neither its card nor the answer.
        QJsonArray cards{QJsonObject{{"accid", "10002"}, {"name", "小明"}, {"gender", 1}},
                         QJsonObject{{"accid", "10003"}, {"name", 7}, {"create_timetag", 1e300}}};
        nim_test::SetReply("user_get_cards", 200, QJsonObject{{"cards", cards}});
        std::list<nim::UserNameCard> got;
        QVERIFY(nim::nim_user_get_user_name_card_online({"10002", "10003"}, "",
                                                        [&](const std::list<nim::UserNameCard>& c) {
                                                            // Must stay before add(). The test thread reads got
                                                            // only after it has seen "cards" under the mutex,
                                                            // which guarantees that this assignment is complete.
                                                            got = c;
                                                            m_calls.add("cards");
                                                        }));
        QTRY_VERIFY(m_calls.peek().contains("cards"));
        QCOMPARE(got.size(), size_t(2));
        QCOMPARE(got.front().GetName(), std::string("小明"));
        QCOMPARE(got.front().GetGender(), 1);
        // A field of the wrong kind stays unset rather than failing the answer.
        QVERIFY(!got.back().ExistValue(nim::kUserNameCardKeyName));
        QCOMPARE(got.back().GetCreateTimetag(), int64_t(0));
    }

    // Registering twice must leave only the second callback in force, and another init must not
    // bring the first one back.
    void registrationsReplaceEarlierOnes() {
        nim::nim_client_reg_kickout_cb("", [this](const nim::KickoutRes&) { m_calls.add("first"); });
        nim::nim_client_reg_kickout_cb("", [this](const nim::KickoutRes&) { m_calls.add("second"); });
        QVERIFY(nim::nim_client_init("key", "Zelquor", "", Config()));  // again: changes nothing
        QVERIFY(nim_test::InjectPush("kickout", QJsonObject{{"client_type", 4}, {"reason", 1}}));
        QVERIFY(SyncSdk());
        QCOMPARE(m_calls.take(), QStringList{"second"});
        nim::nim_client_unreg_cb();
        // The push is still accepted after unregistering, but it must reach nobody.
        QVERIFY(nim_test::InjectPush("kickout"));
        QVERIFY(SyncSdk());
        QVERIFY(m_calls.take().isEmpty());
    }

    // The test makes no second login call: "disconnect" and both relogin steps have to follow from
    // the dropped link alone.
    void droppedLinkLogsInAgain() {
        QVERIFY(login());
        m_calls.take();
        QVERIFY(nim_test::DropLink());
        QTRY_COMPARE(m_calls.peek(), (QStringList{"disconnect", "relogin 200/1", "relogin 200/3"}));
        m_calls.take();
        // Credentials refused on a re-login end the retries; the link stays down.
        nim_test::SetReply("login", 302);
        QVERIFY(nim_test::DropLink());
        QTRY_COMPARE(m_calls.peek(), (QStringList{"disconnect", "relogin 200/1", "relogin 302/2"}));
        // Code 415 is what a request gets without a login, so it shows that the link is down. The
        // list already holds three entries, hence the search instead of a comparison.
        QVERIFY(nim::nim_user_update_my_user_name_card(nim::UserNameCard(), "", [this](nim::NIMResCode code) {
            m_calls.add(QString("update %1").arg(code));
        }));
        QTRY_VERIFY(m_calls.peek().contains("update 415"));
    }

    void kickoutEndsTheLinkWithoutRelogin() {
        QVERIFY(login());
        m_calls.take();
        QVERIFY(nim_test::InjectPush("kickout", QJsonObject{{"client_type", 4}, {"reason", 1}}));
        QVERIFY(nim::nim_user_update_my_user_name_card(nim::UserNameCard(), "", [this](nim::NIMResCode code) {
            m_calls.add(QString("update %1").arg(code));
        }));
        // Comparing the whole list also shows that neither a disconnect nor a relogin step was
        // recorded before the update was answered.
        QTRY_COMPARE(m_calls.peek(), (QStringList{"kickout 4/1", "update 415"}));
    }

    void logoutAnswersOnceOnlineOrNot() {
        auto logout = [this](nim::NIMResCode code) { m_calls.add(QString("logout %1").arg(code)); };
        // Nobody is logged in yet, so the answer is 200 although no request goes out; SentNames()
        // confirms that below.
        QVERIFY(nim::nim_client_logout(1, "", logout));
        QTRY_COMPARE(m_calls.peek(), QStringList{"logout 200"});
        m_calls.take();
        QVERIFY(SentNames().isEmpty());
        QVERIFY(login());
        m_calls.take();
        QVERIFY(nim::nim_client_logout(1, "", logout));
        QTRY_COMPARE(m_calls.peek(), QStringList{"logout 200"});
        // The requests were cleared in init() and the offline logout sent none, so this list
        // belongs to the online part alone.
        QCOMPARE(SentNames(), (QStringList{"login", "logout"}));
    }

    void pushesKeepTheirFields() {
        QVERIFY(nim_test::InjectPush(
            "multispot_login",
            QJsonObject{{"notify_type", 2}, {"clients", QJsonArray{QJsonObject{{"client_type", 1}}}}}));
        // The second device id is a number and is dropped, which leaves one of two: "kickother
        // 200/1".
        QVERIFY(nim_test::InjectPush("kick_other_client",
                                     QJsonObject{{"code", 200}, {"device_ids", QJsonArray{"a", 5}}}));
        // An unknown push is accepted but calls nothing back, so the list below has just two
        // entries.
        QVERIFY(nim_test::InjectPush("no_such_push"));
        QVERIFY(SyncSdk());
        QCOMPARE(m_calls.take(), (QStringList{"multispot 1", "kickother 200/1"}));
    }

    // A service that sends garbage is survived; the login still completes.
    void hostileServiceLinesAreDropped() {
        HostileService service;
        // Covers text that is not JSON, an array in place of an object, unusable ids, a push of
        // the wrong kind, an empty line and a single line of 9 MiB.
        service.garbage =
            "not json\n[1,2]\n{\"id\": 1e300}\n{\"id\": 99}\n{\"push\": 5}\n\n{\"id\": \"x\"}\n" +
            QByteArray(9 * 1024 * 1024, 'x') + "\n";
        // The port is known only once the server listens, so the settings are written and loaded
        // here, before the login that needs them.
        m_work.write(
            "service.ini",
            QString("[service]\nImHost=127.0.0.1\nImPort=%1\n").arg(service.server.serverPort()).toUtf8());
        ServiceConfig::Instance().LoadFrom("service.ini");
        nim_test::UseScriptedService(false);
        QVERIFY(nim::nim_client_login("key", "10001", "123456", "", loginRecorder()));
        // QTRY also runs the event loop. The fake service lives on this thread and could not
        // answer without it.
        QTRY_COMPARE_WITH_TIMEOUT(m_calls.peek(), (QStringList{"login 200/1", "login 200/3"}), 20000);
    }

    void unreachableServiceFailsTheLogin_data() {
        QTest::addColumn<QString>("ini");
        QTest::newRow("no address") << QString("[service]\n");
        QTest::newRow("bad port") << QString("[service]\nImHost=127.0.0.1\nImPort=70000\n");
        // The %1 is filled in by the test with a port that was just closed.
        QTest::newRow("nobody listening") << QString("[service]\nImHost=127.0.0.1\nImPort=%1\n");
    }
    void unreachableServiceFailsTheLogin() {
        QFETCH(QString, ini);
        quint16 closedPort;
        {
            // Borrows a free port from the system; the probe is destroyed at the end of the block,
            // so nothing of this test listens there any more.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            closedPort = probe.serverPort();
        }
        // QString::arg prints a warning when the text has no placeholder, so it is applied only to
        // the row that has one.
        m_work.write("service.ini", ini.contains("%1") ? ini.arg(closedPort).toUtf8() : ini.toUtf8());
        ServiceConfig::Instance().LoadFrom("service.ini");
        nim_test::UseScriptedService(false);
        QVERIFY(nim::nim_client_login("key", "10001", "123456", "", loginRecorder()));
        // All three rows fail at step 0, before a "login 200/1" could be reported, and with one
        // callback only.
        QTRY_COMPARE_WITH_TIMEOUT(m_calls.peek(), QStringList{"login 415/0"}, 10000);
    }

    void missingLibraryPrintsAndDoesNothing() {
        // init() has already started the SDK, so it is stopped first; otherwise the check that no
        // SDK thread exists would fail.
        nim::nim_client_cleanup("");
        nim_test::SetLibraryMissing(true);
        StdoutCapture capture;
        const bool init = nim::nim_client_init("key", "Zelquor", "", Config());
        const bool vchat = nim::nim_vchat_init("");
        nim::nim_client_reg_kickout_cb("", [this](const nim::KickoutRes&) { m_calls.add("kickout"); });
        const bool login = nim::nim_client_login("key", "10001", "123456", "", loginRecorder());
        const bool cards = nim::nim_user_get_user_name_card_online(
            {"10001"}, "", [](const std::list<nim::UserNameCard>&) {});
        const std::string uuid = nim::nim_tool_get_uuid();
        const QString out = capture.text();
        // Reset before the first check, because a failing QVERIFY returns at once and would leave
        // the flag set for later tests. This is why the results above are stored first.
        nim_test::SetLibraryMissing(false);
        QVERIFY(!init && !vchat && !login && !cards && uuid.empty());
        for (const char* function :
             {"nim_client_init", "nim_vchat_init", "nim_client_reg_kickout_cb", "nim_client_login",
              "nim_user_get_user_name_card_online", "nim_tool_get_uuid"})
            QVERIFY2(out.contains(QString("function [ %1 ] not found \n").arg(function)), qPrintable(out));
        QVERIFY(!nim_test::SdkThread());  // nothing started
        QVERIFY(m_calls.peek().isEmpty());
    }

    void toolsGiveIdsAndDigests() {
        const std::string a = nim::nim_tool_get_uuid(), b = nim::nim_tool_get_uuid();
        // The id is 32 lowercase hex digits without dashes.
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromStdString(a)).hasMatch());
        QVERIFY(a != b);
        const QString path = m_work.write("pic.bin", "abc");
        QCOMPARE(nim::nim_tool_get_file_md5(path.toStdString()),
                 std::string("900150983cd24fb0d6963f7d28e17f72"));
        // A missing file and an empty path both give an empty string.
        QCOMPARE(nim::nim_tool_get_file_md5(m_work.file("missing").toStdString()), std::string());
        QCOMPARE(nim::nim_tool_get_file_md5(""), std::string());
    }

    // A callback blocked in a blocking queued emit towards the cleaning thread must not hang cleanup.
    void cleanupReleasesABlockedEmitter() {
        QObject relay;  // lives on the test thread, like a window
        std::atomic<bool> entered{false};
        std::atomic<int> delivered{0};
        // Captures locals by reference, so the callback has to end before this function returns;
        // the cleanup below sees to that.
        nim::nim_client_reg_kickout_cb("", [&](const nim::KickoutRes&) {
            entered = true;
            // Blocks the SDK thread until the thread of relay, which is the test thread, runs the
            // inner lambda.
            QMetaObject::invokeMethod(
                &relay, [&] { ++delivered; }, Qt::BlockingQueuedConnection);
        });
        QVERIFY(nim_test::InjectPush("kickout"));
        // Waits by plain sleeping, since QTRY would process events and release the callback before
        // cleanup is put to the test.
        QElapsedTimer timer;
        timer.start();
        while (!entered && timer.elapsed() < 10000) QThread::msleep(1);  // no event processing here
        QVERIFY(entered);
        nim::nim_client_cleanup("");
        // The queued call must have run exactly once, so dropping it to get free would fail here.
        QCOMPARE(delivered.load(), 1);
        QVERIFY(!nim_test::SdkThread());
    }
};

// Creates a QCoreApplication, which gives the tests an event loop without needing a display.
QTEST_GUILESS_MAIN(TestNimSdk)
#include "test_nim_sdk.moc"
