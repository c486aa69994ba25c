/*
 * Runs the login and user-card code against a scripted service: a test sets a reply or injects a
 * push, calls a module, and then compares the recorded signals, the global login state, the
 * requests sent and the log lines. The callbacks run on the SDK thread, so a check either polls
 * with QTRY or calls SyncSdk first. Login state, recorder and log outlive a single test. The init
 * slot resets the first two but not the log, which is why several tests compare line counts from
 * before and after.
 */
#include <QTest>

#include <QJsonArray>

#include <future>

#include "nimsync.h"
#include "clientmodule.h"
#include "imloginstate.h"
#include "imrecorder.h"
#include "imtestlog.h"
#include "logincallback.h"
#include "myusernamecard.h"
#include "nim_test.h"
#include "serviceconfig.h"
#include "tempworkdir.h"
#include "usercallback.h"
#include "usermodule.h"

namespace {



// Accids count up from 10002, the one the card queries below ask for: Cards(2) holds 10002 and
// 10003, and Cards(0) is an empty array.
QJsonArray Cards(int n) {
    QJsonArray cards;
    for (int i = 0; i < n; ++i)
        cards.append(QJsonObject{{"accid", QString::number(10002 + i)}, {"name", "小明"}});
    return cards;
}

}  // namespace

// The IM client and user modules against the SDK's scripted service: state, signals, log lines.
class TestImModules : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    // Created once in initTestCase and owned by this object through its QObject parent.
    ImRecorder* m_recorder = nullptr;

    // Logged in, with the own card's push answered.
    bool loginOk() {
        // Waits for the answered card push, not just for the login signal, so that no late
        // "update" lands in a test that clears the recorder afterwards. The recorder must hold no
        // "update" on entry, or the wait ends at once; init sees to that. Gives false after ten
        // seconds.
        ClientModule::Login("10001", "123456");
        return QTest::qWaitFor([this] { return m_recorder->count("update") > 0; }, 10000) &&
               g_pIMLoginState->status == kIMLoginStatusLoggedIn;
    }

private slots:
    // Runs once, ahead of the first init, which already needs the recorder in order to clear it.
    void initTestCase() {
        WriteImTestConfig(m_work);
        nim_test::UseScriptedService(true);
        m_recorder = new ImRecorder(this);
    }

    // Runs before each test function and each data row. Requests and signals are cleared last, so
    // whatever the Init calls left behind is not counted.
    void init() {
        nim_test::ClearReplies();
        // Short enough for the re-login rows to finish while QTRY polls. It is set again for each
        // test because droppedLinkSetsUnlinkedSilently raises it to 600000.
        nim_test::SetReloginDelay(10);
        ClientModule::Init();
        UserModule::Init();
        // The state is global and keeps the last test's value; refusedLoginsSendNothing relies on
        // starting from this one.
        g_pIMLoginState->status = kIMLoginStatusInit;
        nim_test::ClearSentRequests();
        m_recorder->clear();
    }

    // Runs after a failed test too. The thread counters are read after both modules are shut down,
    // so an emission during the shutdown is covered as well.
    void cleanup() {
        UserModule::Cleanup();
        ClientModule::Cleanup();
        QCOMPARE(m_recorder->offSdkThread.load(), 0);
        QCOMPARE(m_recorder->offReceiverThread, 0);
    }

    // The status column is the raw number the login state must end on: 3 after a 200, 7 after a
    // 302 or 500, 6 after a 415. A card push is expected only for a first login that succeeds, not
    // for a re-login. The line column must match the log text exactly, spaces and full-width
    // commas included.
    void loginResults_data() {
        QTest::addColumn<bool>("relogin");
        QTest::addColumn<int>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("cardPushes");
        QTest::addColumn<QString>("line");
        QTest::newRow("login ok") << false << 200 << 3 << 1
                                  << "| DEBUG |  IM Login CallBack, Login Succ   ResCode = 200 ";
        QTest::newRow("login refused")
            << false << 302 << 7 << 0 << "| DEBUG |  IM Login CallBack, Login Failed    ResCode = 302 ";
        QTest::newRow("relogin ok")
            << true << 200 << 3 << 0
            << "| DEBUG |  IIM Relogin callback function，Login Success   ResCode = 200 ";
        QTest::newRow("relogin failed")
            << true << 500 << 7 << 0
            << "| ERROR |  IIM Relogin callback function，Login Failed   ResCode = 500 ";
        // The service away (restarting): the SDK links again by itself; no error of the client's.
        QTest::newRow("relogin without a link")
            << true << 415 << 6 << 0
            << "| WARMING |  IIM Relogin callback function，Login Failed   ResCode = 415 ";
    }
    // One body serves both paths: a plain login is asked for by the test, while a re-login is
    // started by the SDK after its link is dropped.
    void loginResults() {
        QFETCH(bool, relogin);
        QFETCH(int, reply);
        QFETCH(int, status);
        QFETCH(int, cardPushes);
        QFETCH(QString, line);
        {
            // The own card is shared with other threads, so it is changed under its lock, and the
            // block ends before the login starts. It gets a name but no accid; the push checked
            // below carries accid 10001, so the login has to fill that in.
            std::lock_guard<std::recursive_mutex> lock(MyUserNameCardLock());
            MyUserNameCard() = nim::UserNameCard();
            MyUserNameCard().SetName("王老师");
        }
        if (relogin) {
            // This login must succeed, so it comes before SetReply; otherwise it would itself get
            // the code meant for the re-login. The clears then drop its card push and signals from
            // the counts.
            QVERIFY(loginOk());
            nim_test::ClearSentRequests();
            m_recorder->clear();
            // Has to be set before the link drops, since the SDK logs in again by itself shortly
            // afterwards.
            nim_test::SetReply("login", reply);
            QVERIFY(nim_test::DropLink());
        } else {
            nim_test::SetReply("login", reply);
            ClientModule::Login("10001", "123456");
        }
        QTRY_VERIFY(m_recorder->count("login") > 0);
        QCOMPARE(m_recorder->names().first(), QString("login"));  // a failed re-login goes on trying
        QCOMPARE(m_recorder->last("login").code, reply);
        QCOMPARE(g_pIMLoginState->status.load(), status);
        QCOMPARE(g_pIMLoginState->account.get(), std::string("10001"));
        // The rows that expect no card push have nothing to poll for, so the SDK thread is given
        // time to finish its callback before the requests are counted.
        QVERIFY(SyncSdk());
        const auto pushes = Sent("user_update_my_card");
        QCOMPARE(int(pushes.size()), cardPushes);
        if (cardPushes) {
            // The comparison above has already left the function if the count was wrong, so
            // element 0 exists here.
            const QJsonObject card = pushes[0].args.value("card").toObject();
            QCOMPARE(card, (QJsonObject{{"accid", "10001"}, {"name", "王老师"}}));
            QTRY_COMPARE(m_recorder->count("update"), 1);
        }
        // Only the presence of the line is checked, because an earlier login in the same process
        // may have written the same text.
        QVERIFY(!LogLines(line).isEmpty());
    }

    // Only step 3 ends a login: a success before it leaves state, card and signals alone.
    void successBeforeTheLastStepChangesNothing() {
        // A value that differs from both the initial and the logged-in state, so a write by either
        // callback would show.
        g_pIMLoginState->status = kIMLoginStatusFailed;
        // The callbacks are called directly, but on the SDK thread, as cleanup demands of their
        // signals. The result keeps its default code, which the log lines show as 200; just the
        // step, logged as 2, is short of the last one.
        QVERIFY(nim_test::RunOnSdkThread([] {
            nim::LoginRes res;
            res.login_step_ = nim::kNIMLoginStepAuthing;
            nim_zelquor::LoginCallback::OnLoginCallback(res);
            nim_zelquor::LoginCallback::OnReloginCallback(res);
        }));
        QVERIFY(SyncSdk());
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusFailed));
        QVERIFY(m_recorder->names().isEmpty());
        QVERIFY(nim_test::SentRequests().empty());
        // An exact count works here as long as no earlier test in the process logs this step.
        QCOMPARE(LogLines("IM Login CallBack，ResCode = 200 login_step = 2").size(), 1);
        QCOMPARE(LogLines("IM Relogin callback function，ResCode = 200 login_step = 2").size(), 1);
    }

    // The kickout already sets the logged-out state, so the Logout that follows must stay local:
    // one log line, no request and no signal.
    void kickoutThenLogoutSendsNothing() {
        QVERIFY(loginOk());
        QVERIFY(nim_test::InjectPush("kickout", QJsonObject{{"client_type", 4}, {"reason", 1}}));
        QTRY_COMPARE(m_recorder->count("kickout"), 1);
        QCOMPARE(m_recorder->last("kickout").kickout.client_type_, 4);
        QCOMPARE(m_recorder->last("kickout").kickout.kick_reason_, 1);
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedOut));
        // Taken after the kickout, so the difference of one below belongs to the Logout call
        // alone.
        const int before = LogLines("IM Logout Request Return , Reson is KicOut...").size();
        ClientModule::Logout(1);
        QVERIFY(SyncSdk());
        QCOMPARE(LogLines("IM Logout Request Return , Reson is KicOut...").size(), before + 1);
        QVERIFY(Sent("logout").empty());
        QCOMPARE(m_recorder->count("logout"), 0);
    }

    // Counterpart of the test above: from the logged-in state the same call does go out, with its
    // argument 1 as the type. No reply is scripted, and the answer is 200.
    void logoutReachesTheService() {
        QVERIFY(loginOk());
        ClientModule::Logout(1);
        QTRY_COMPARE(m_recorder->count("logout"), 1);
        QCOMPARE(m_recorder->last("logout").code, 200);
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedOut));
        QCOMPARE(int(Sent("logout").size()), 1);
        QCOMPARE(Sent("logout")[0].args.value("type").toInt(), 1);
    }

    void droppedLinkSetsUnlinkedSilently() {
        nim_test::SetReloginDelay(600000);  // no re-login during this test
        QVERIFY(loginOk());
        // Drops the login and card signals, so that the empty list below speaks for the lost link
        // alone.
        m_recorder->clear();
        QVERIFY(nim_test::DropLink());
        QTRY_COMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusUnlinked));
        QVERIFY(SyncSdk());
        QVERIFY(m_recorder->names().isEmpty());
        QVERIFY(!LogLines("| DEBUG |  IM Dropping the callback function, dropped.").isEmpty());
    }

    // A push is signalled only if it names someone: a multispot needs clients, and a kick-other
    // needs both code 200 and devices. The expected column holds the resulting signal names, none
    // or one.
    void multispotAndKickOtherAreFiltered_data() {
        QTest::addColumn<QString>("push");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QStringList>("expected");
        const QJsonArray one{QJsonObject{{"client_type", 1}}};
        QTest::newRow("multispot, no clients")
            << "multispot_login" << QJsonObject{{"notify_type", 2}} << QStringList();
        QTest::newRow("multispot, a client")
            << "multispot_login" << QJsonObject{{"notify_type", 2}, {"clients", one}}
            << QStringList{"multispot"};
        QTest::newRow("kick other failed")
            << "kick_other_client" << QJsonObject{{"code", 404}, {"device_ids", QJsonArray{"d"}}}
            << QStringList();
        QTest::newRow("kick other, no devices")
            << "kick_other_client" << QJsonObject{{"code", 200}} << QStringList();
        QTest::newRow("kick other done")
            << "kick_other_client" << QJsonObject{{"code", 200}, {"device_ids", QJsonArray{"d"}}}
            << QStringList{"kickother"};
    }
    void multispotAndKickOtherAreFiltered() {
        QFETCH(QString, push);
        QFETCH(QJsonObject, data);
        QFETCH(QStringList, expected);
        // Both kinds of line are counted and their sum must grow by expected.size(), so a filtered
        // push adds 0 lines and a delivered one adds 1, in step with its signal.
        const int multispotLines = LogLines("IM Multiple login callback function").size();
        const int kickLines = LogLines("IM Multiterminal kicked off").size();
        // Set by hand, as no login is needed here; the last check shows that none of these pushes
        // changes it.
        g_pIMLoginState->status = kIMLoginStatusLoggedIn;
        QVERIFY(nim_test::InjectPush(push.toStdString(), data));
        QVERIFY(SyncSdk());
        QCOMPARE(m_recorder->names(), expected);
        QCOMPARE(LogLines("IM Multiple login callback function").size() +
                     LogLines("IM Multiterminal kicked off").size(),
                 multispotLines + kickLines + expected.size());
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedIn));
    }

    // The init slot has already run both Init calls, so these are repeats. If they registered a
    // callback or connected a signal again, "kickout" would be recorded twice and the card line
    // would grow by two.
    void initTwiceDeliversEachEventOnce() {
        ClientModule::Init();
        UserModule::Init();
        const int cardLines = LogLines("modify user information callback listsize=1").size();
        QVERIFY(nim_test::InjectPush("kickout"));
        QVERIFY(nim_test::InjectPush("user_card_changed", QJsonObject{{"cards", Cards(1)}}));
        QVERIFY(SyncSdk());
        QCOMPARE(m_recorder->names(), QStringList{"kickout"});  // a changed card is only logged
        QCOMPARE(LogLines("| DEBUG |  IM User callback, modify user information callback listsize=1").size(),
                 cardLines + 1);
    }

    // The login that counts is the latest. One still under way when the next is asked for gives way: its
    // failure comes after that request and leaves the account alone. One that finished first has pushed
    // its own card before the latest pushes its own.
    void latestLoginAccountWins_data() {
        // The cards column lists the accids of the own-card pushes in the order they must be sent.
        QTest::addColumn<bool>("overlap");
        QTest::addColumn<QStringList>("cards");
        QTest::newRow("first still under way") << true << QStringList{"10002"};
        QTest::newRow("first done first") << false << QStringList{"10001", "10002"};
    }
    void latestLoginAccountWins() {
        QFETCH(bool, overlap);
        QFETCH(QStringList, cards);
        if (overlap) {
            // Both requests wait behind the held SDK thread: the first cannot finish before the second.
            std::promise<void> hold;
            // RunOnSdkThread has to return while the lambda is still waiting, or set_value below
            // would never be reached. The share call makes the captured future copyable, and with
            // it the lambda.
            QVERIFY(nim_test::RunOnSdkThread([held = hold.get_future().share()] { held.wait(); }));
            ClientModule::Login("10001", "123456");
            ClientModule::Login("10002", "123456");
            hold.set_value();
        } else {
            ClientModule::Login("10001", "123456");
            // Waiting for the first card push keeps the two logins apart; without it the second
            // request could overtake the first, as in the other row.
            QTRY_COMPARE(int(Sent("user_update_my_card").size()), 1);
            ClientModule::Login("10002", "123456");
        }
        // Checked with no wait in between, so Login must set the account when it is called, not
        // when the answer comes.
        QCOMPARE(g_pIMLoginState->account.get(), std::string("10002"));
        // Each request yields one login signal, even the one that gave way. The code 200 checked
        // below is that of the last one.
        QTRY_COMPARE(m_recorder->count("login"), 2);
        QVERIFY(SyncSdk());
        QVERIFY(SyncSdk());  // the card request the last callback queued
        QCOMPARE(m_recorder->names().first(), QString("login"));
        QCOMPARE(m_recorder->last("login").code, 200);
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedIn));
        QCOMPARE(g_pIMLoginState->account.get(), std::string("10002"));
        QStringList sent;
        for (const auto& card : Sent("user_update_my_card"))
            sent << card.args.value("card").toObject().value("accid").toString();
        QCOMPARE(sent, cards);
    }

    // Each row takes away one thing a login needs: the account, the password or the key in the
    // service configuration.
    void refusedLoginsSendNothing_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("ini");
        const QString ini = "[service]\nImAppKey=0123456789abcdef0123456789abcdef\n";
        QTest::newRow("empty account") << ""
                                       << "123456" << ini;
        QTest::newRow("empty password") << "10001"
                                        << "" << ini;
        QTest::newRow("no application key") << "10001"
                                            << "123456"
                                            << "[service]\n";
    }
    void refusedLoginsSendNothing() {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, ini);
        // The key is read from the configuration, so the file is replaced and loaded again before
        // the login is tried.
        m_work.write("service.ini", ini.toUtf8());
        ServiceConfig::Instance().LoadFrom("service.ini");
        ClientModule::Login(account.toStdString(), password.toStdString());
        // A working configuration goes back before any check, because a failed QVERIFY leaves the
        // function at once and later tests would then run without a key.
        m_work.write("service.ini",
                     "[service]\nImAppKey=0123456789abcdef0123456789abcdef\nImDbKey=abcdefghij\n");
        ServiceConfig::Instance().LoadFrom("service.ini");
        // Nothing is expected, so there is nothing to poll for. The second round catches a request
        // that a callback of the first might have queued.
        QVERIFY(SyncSdk());
        QVERIFY(SyncSdk());
        QVERIFY(nim_test::SentRequests().empty());
        QVERIFY(m_recorder->names().isEmpty());
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusInit));
    }

    // Builds ten rows from five queries, each answered with no card and with two. With no card
    // only the search, number 4, still signals. The size=1 in the log lines counts the accids
    // asked for, not the cards found, so both rows of a query share one line; the search has no
    // line to check.
    void cardQueriesEmitOnlyWhatTheyFound_data() {
        QTest::addColumn<int>("query");
        QTest::addColumn<int>("found");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("line");
        const char* names[] = {"teacher", "stranger", "sender", "userCards", "search"};
        const char* lines[] = {"IM User module, online access to chat room teacher information size=1",
                               "IM User module to obtain details of strangers  size=1",
                               "IM User module, online access to System Msg User infomation  size=1",
                               "IM User module, online access to chat room user information  size=1", ""};
        for (int q = 0; q < 5; ++q) {
            QTest::addRow("%s, none", names[q]) << q << 0 << (q == 4 ? "search" : "") << lines[q];
            QTest::addRow("%s, two", names[q]) << q << 2 << names[q] << lines[q];
        }
    }
    void cardQueriesEmitOnlyWhatTheyFound() {
        QFETCH(int, query);
        QFETCH(int, found);
        QFETCH(QString, signal);
        QFETCH(QString, line);
        QVERIFY(loginOk());
        m_recorder->clear();
        // Scripted after the login, then answered to whichever query the switch picks.
        nim_test::SetReply("user_get_cards", 200, QJsonObject{{"cards", Cards(found)}});
        // An empty text stands for "no line to check" and is not searched for.
        const int lines = line.isEmpty() ? 0 : LogLines(line).size();
        const std::string accid = "10002";
        bool asked = false;
        switch (query) {
            case 0:
                asked = UserModule::GetChatRoomTeacherCard(accid);
                break;
            case 1:
                asked = UserModule::GetStrangerCard(accid);
                break;
            case 2:
                asked = UserModule::GetSysMsgSenderCard(accid);
                break;
            case 3:
                asked = UserModule::GetUserCards({accid});
                break;
            case 4:
                asked = UserModule::SearchUserCard(accid);
                break;
        }
        QVERIFY(asked);
        QTRY_COMPARE(int(Sent("user_get_cards").size()), 1);
        QCOMPARE(Sent("user_get_cards")[0].args.value("accids").toArray(), QJsonArray{"10002"});
        // Two rounds let the answer reach the recorder, or show that no signal comes when nothing
        // was found.
        QVERIFY(SyncSdk());
        QVERIFY(SyncSdk());
        QCOMPARE(m_recorder->names(), signal.isEmpty() ? QStringList() : QStringList{signal});
        if (!signal.isEmpty()) {
            QCOMPARE(int(m_recorder->last(signal).cards.size()), found);
            // The search signals with an empty list too, and front() on an empty list is
            // undefined, hence the guard.
            if (found) QCOMPARE(m_recorder->last(signal).cards.front().GetName(), std::string("小明"));
        }
        if (!line.isEmpty()) QCOMPARE(LogLines(line).size(), lines + 1);
    }

    // An empty list is not cut short: the request goes out with an empty accids array, and the log
    // line says size=0.
    void emptyCardListStillAsks() {
        QVERIFY(loginOk());
        QVERIFY(UserModule::GetUserCards({}));
        QTRY_COMPARE(int(Sent("user_get_cards").size()), 1);
        QCOMPARE(Sent("user_get_cards")[0].args.value("accids").toArray(), QJsonArray());
        QVERIFY(!LogLines("online access to chat room user information  size=0").isEmpty());
    }

    void ownCardUpdateSendsSetFieldsAndReportsTheCode() {
        QVERIFY(loginOk());
        QTRY_COMPARE(m_recorder->count("update"), 1);  // the push after login
        m_recorder->clear();
        nim_test::ClearSentRequests();
        // Set after the login's own push has been answered, so the 403 goes to the update made
        // here.
        nim_test::SetReply("user_update_my_card", 403);
        {
            std::lock_guard<std::recursive_mutex> lock(MyUserNameCardLock());
            // A fresh card drops the fields of earlier tests. The name is not set and must be
            // absent from the request, which holds accid, sign and gender alone.
            MyUserNameCard() = nim::UserNameCard("10001");
            MyUserNameCard().SetSignature("新签名");
            MyUserNameCard().SetGender(2);
        }
        QVERIFY(UserModule::UpdateMyUserNameCard(MyUserNameCard()));
        QTRY_COMPARE(m_recorder->count("update"), 1);
        QCOMPARE(m_recorder->last("update").code, 403);
        QCOMPARE(Sent("user_update_my_card")[0].args.value("card").toObject(),
                 (QJsonObject{{"accid", "10001"}, {"sign", "新签名"}, {"gender", 2}}));
        QVERIFY(!LogLines("IM User callback, modify their information callback  code = 403").isEmpty());
    }

    // Needs no login. The whole signal list is compared, so a second signal would fail it as well.
    void relationshipChangeIsSignalled() {
        QVERIFY(nim_test::InjectPush("special_relationship_changed",
                                     QJsonObject{{"type", 2}, {"content", "{}"}}));
        QTRY_COMPARE(m_recorder->names(), QStringList{"relationship"});
        QCOMPARE(m_recorder->last("relationship").relationship.type_, 2);
        QCOMPARE(m_recorder->last("relationship").relationship.content_, std::string("{}"));
        QCOMPARE(LogLines("IM User CallBack ,Friend relationship change").size(), 1);
    }
};

// Starts a QCoreApplication, so no display is needed. The moc include after it is required because
// a Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestImModules)
#include "test_immodules.moc"
