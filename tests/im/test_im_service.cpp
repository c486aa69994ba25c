/*
 * Takes the IM modules through a refused login, a good one, card queries, a dropped link, a
 * kick-out and a logout, checking each step by the recorded events and mostly by g_pIMLoginState
 * too. The tests form one session and depend on their order: 10001 stays logged in from
 * loginPushesTheOwnCard until a second login kicks it out, and only then does 10002 log in. The
 * recorder is emptied before each test, so counts start at zero, while the service and the login
 * state carry over.
 */
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

#include "clientmodule.h"
#include "devserviceshost.h"
#include "hostsignin.h"
#include "imloginstate.h"
#include "imrecorder.h"
#include "imservice.h"
#include "imtestlog.h"
#include "myusernamecard.h"
#include "nim_test.h"
#include "serviceconfig.h"
#include "tempworkdir.h"
#include "usermodule.h"

// The IM modules against kelvora-services' IM service, run on a thread of its own; the signals reach this
// thread through blocking queued connections, as they reach the windows.
class TestImAgainstService : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    DevServicesHost m_host;
    QString m_password;   // 10001's sign-in token
    QString m_password2;  // 10002's
    ImRecorder* m_recorder = nullptr;

    // The cast checks nothing and holds because the host is started with "im" in its list. The
    // object belongs to the service's thread, so work on its sessions is passed there, as the
    // dropped-link test does.
    ImService* service() { return static_cast<ImService*>(m_host.service("im")); }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(m_host.start(DevServicesHost::defaultSeed(), {"im"}, &error), qPrintable(error));
        QVERIFY(m_host.writeServiceIni("service.ini"));
        ServiceConfig::Instance().LoadFrom("service.ini");
        m_password = SignInOnHost(service(), 10001);
        m_password2 = SignInOnHost(service(), 10002);
        QCOMPARE(m_password.size(), 32);
        LogInit(0, 0, nullptr, nullptr);
        // Created before Init so that events are caught from the first SDK call on. As a child of
        // the test object it lives on this thread and is deleted with it.
        m_recorder = new ImRecorder(this);
        ClientModule::Init();
        UserModule::Init();
    }

    void cleanupTestCase() {
        UserModule::Cleanup();
        ClientModule::Cleanup();
        // Read after both Cleanup calls, so that signals set off by them are counted too.
        QCOMPARE(m_recorder->offSdkThread.load(), 0);
        QCOMPARE(m_recorder->offReceiverThread, 0);
        QVERIFY(LogLines(m_password).isEmpty());  // the sign-in token never reaches the log
    }

    void init() { m_recorder->clear(); }

    void wrongPasswordIsRefused() {
        // Another account's token is no password of this one.
        ClientModule::Login("10001", m_password2.toStdString());
        // QTRY_COMPARE keeps the event loop turning while it waits. The recorder's slots need
        // that, as they run on this thread and the SDK thread is blocked until they have.
        QTRY_COMPARE(m_recorder->count("login"), 1);
        QCOMPARE(m_recorder->last("login").code, int(nim::kNIMResUidPassError));
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusFailed));
    }

    void loginPushesTheOwnCard() {
        {
            // The block releases the lock before Login, because the login pushes this card and
            // another thread needing it would have to wait.
            std::lock_guard<std::recursive_mutex> lock(MyUserNameCardLock());
            MyUserNameCard().SetName("王老师（新）");
            MyUserNameCard().SetSignature("认真上课");
            MyUserNameCard().SetGender(2);
        }
        ClientModule::Login("10001", m_password.toStdString());
        // The update comes after the login, so once it is counted the whole list can be compared
        // without another wait.
        QTRY_COMPARE(m_recorder->count("update"), 1);
        QCOMPARE(m_recorder->names(), (QStringList{"login", "update"}));
        QCOMPARE(m_recorder->last("login").code, 200);
        QCOMPARE(m_recorder->last("update").code, 200);
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedIn));
    }

    void cardsOfAListLeaveUnknownAccountsOut() {
        QVERIFY(UserModule::GetUserCards({"10001", "99999", "10002"}));
        QTRY_COMPARE(m_recorder->count("userCards"), 1);
        const auto cards = m_recorder->last("userCards").cards;
        // Three accounts were asked for and two cards come back in the order of the request, so
        // front and back are the two known accounts.
        QCOMPARE(int(cards.size()), 2);
        QCOMPARE(cards.front().GetAccId(), std::string("10001"));
        QCOMPARE(cards.front().GetName(), std::string("王老师（新）"));  // the pushed card
        QCOMPARE(cards.front().GetSignature(), std::string("认真上课"));
        QCOMPARE(cards.back().GetAccId(), std::string("10002"));
        QCOMPARE(cards.back().GetName(), std::string("小明"));  // from the seed
        QCOMPARE(cards.back().GetGender(), 1);
        // Nobody found: the search still answers, the stranger query stays silent.
        QVERIFY(UserModule::SearchUserCard("99999"));
        QVERIFY(UserModule::GetStrangerCard("99999"));
        QTRY_COMPARE(m_recorder->count("search"), 1);
        QVERIFY(m_recorder->last("search").cards.empty());
        QVERIFY(UserModule::GetStrangerCard("10002"));
        // The count covers both stranger queries: an answer to the earlier one for 99999 would
        // make it 2.
        QTRY_COMPARE(m_recorder->count("stranger"), 1);
        QCOMPARE(m_recorder->last("stranger").cards.front().GetAccId(), std::string("10002"));
    }

    void droppedLinkLogsInAgainWithoutPushingTheCard() {
        nim_test::SetReloginDelay(10);
        // Runs on the service's own thread and returns once dropSessions is done. The recorder was
        // emptied before this test, so the one login counted below is the re-login.
        QMetaObject::invokeMethod(
            service(), [this] { service()->dropSessions("10001"); }, Qt::BlockingQueuedConnection);
        QTRY_COMPARE(m_recorder->count("login"), 1);
        QCOMPARE(m_recorder->last("login").code, 200);
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedIn));
        QVERIFY(!LogLines("IM Dropping the callback function, dropped.").isEmpty());
        // QTRY cannot wait for something that must not happen, so a fixed time is given in which a
        // card push would show up.
        QTest::qWait(100);
        QCOMPARE(m_recorder->count("update"), 0);
    }

    void secondLoginElsewhereKicksThisClientOut() {
        // A bare socket plays the second client, because the modules in this process share a
        // single login state.
        QTcpSocket other;
        other.connectToHost(QHostAddress::LocalHost, ServiceConfig::Instance().IntValue("ImPort"));
        QVERIFY(other.waitForConnected(5000));
        const QJsonObject login{{"id", 1},
                                {"req", "login"},
                                {"args", QJsonObject{{"app_key", ServiceConfig::Instance().Value("ImAppKey")},
                                                     {"account", "10001"},
                                                     {"password", m_password}}}};
        // A request is one line: the compact form has no line breaks of its own, and the added
        // newline ends it.
        other.write(QJsonDocument(login).toJson(QJsonDocument::Compact) + "\n");
        QTRY_COMPARE(m_recorder->count("kickout"), 1);
        QCOMPARE(m_recorder->last("kickout").kickout.kick_reason_, 1);
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedOut));
        // Waits for a complete line, so that readLine does not return half a reply.
        QTRY_VERIFY(other.canReadLine());
        QCOMPARE(QJsonDocument::fromJson(other.readLine()).object().value("code").toInt(), 200);
        // Kicked out: a logout only logs, and no re-login takes the account back.
        ClientModule::Logout(1);
        QTest::qWait(100);
        QCOMPARE(m_recorder->names(), QStringList{"kickout"});
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedOut));
    }

    void logoutAfterALoginReachesTheService() {
        ClientModule::Login("10002", m_password2.toStdString());
        // Waiting for the update rather than the login lets the card push finish before Logout
        // ends the session.
        QTRY_COMPARE(m_recorder->count("update"), 1);
        ClientModule::Logout(1);
        QTRY_COMPARE(m_recorder->count("logout"), 1);
        QCOMPARE(m_recorder->last("logout").code, 200);
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedOut));
    }
};

QTEST_GUILESS_MAIN(TestImAgainstService)
#include "test_im_service.moc"
