/*
 * Checks the rules that drive a login attempt: what each timer tick does, which text is shown, how
 * a user centre reply becomes an error and which link events still count. The LoginSequence
 * functions are called without an object and get their whole input as arguments, so the rows share
 * no state and may run in any order. Each data slot fills a table, and the slot of the same name
 * without the suffix runs once per row and compares one call with the expected columns.
 */
#include <QTest>

#include "loginsequence.h"
#include "loginverifyresult.h"

using Action = LoginSequence::Action;
using Event = LoginSequence::LinkEvent;
// addColumn and QFETCH carry the enum values in a QVariant, which needs both types known to the
// meta-type system. The macro specialises a template, so it stands at global scope, ahead of the
// first use.
Q_DECLARE_METATYPE(LoginSequence::Action)
Q_DECLARE_METATYPE(LoginSequence::LinkEvent)

class TestLoginSequence : public QObject {
    Q_OBJECT
private slots:
    // Maps a status and the count of ticks so far to the next action. Below the tick limit the
    // status alone decides.
    void tickAction_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("tickCount");
        QTest::addColumn<Action>("action");
        QTest::newRow("1001 first tick") << 1001 << 0 << Action::CheckUserCentre;
        QTest::newRow("1102 waits") << 1102 << 5 << Action::ShowConnecting;
        QTest::newRow("1105 sends") << 1105 << 6 << Action::SendLogin;
        QTest::newRow("1503 waits") << 1503 << 7 << Action::ShowLoggingIn;
        QTest::newRow("1504 opens") << 1504 << 8 << Action::OpenSession;
        QTest::newRow("1201 updater") << 1201 << 9 << Action::StartUpdater;
        // Failure codes, an unlisted number (4242) and the idle status 1000 all end in ShowError,
        // so an unknown status is reported and not waited on.
        for (int code : {1199, 1301, 1404, 1500, 1600, 1100, 1101, 1103, 1106, 4242, 1000})
            QTest::addRow("%d shown", code) << code << 3 << Action::ShowError;
        // The 102nd tick (tickCount 101) ends the attempt whatever step it is in; the 101st does not.
        QTest::newRow("tick 101 at 1503") << 1503 << 100 << Action::ShowLoggingIn;
        QTest::newRow("tick 102 at 1503") << 1503 << 101 << Action::TimedOut;
        QTest::newRow("tick 102 at 1102") << 1102 << 101 << Action::TimedOut;
        // The limit outranks even a finished login: 1504 opens the session at count 8 but times
        // out at 101, so the tick count has to be tested before the status.
        QTest::newRow("tick 102 at 1504") << 1504 << 101 << Action::TimedOut;
        QTest::newRow("tick 102 at 1201") << 1201 << 101 << Action::TimedOut;
        QTest::newRow("tick 102 at 1105") << 1105 << 101 << Action::TimedOut;
    }
    void tickAction() {
        QFETCH(int, status);
        QFETCH(int, tickCount);
        QFETCH(Action, action);
        QCOMPARE(LoginSequence::actionFor(status, tickCount), action);
    }

    // Seven ticks run the three texts twice and start a third round: tick 6 gives 6 % 3 = 0, the
    // first text again.
    void progressTextsCycleWithTheTick() {
        // Spaces replace the dots that drop out, so the variants keep the same length. The
        // comparison is exact and includes those trailing spaces.
        const QStringList connecting{"正在链接服务器...", "正在链接服务器.. ", "正在链接服务器.  "};
        const QStringList logging{"正在登陆...", "正在登陆.. ", "正在登陆.  "};
        for (int tick = 0; tick < 7; ++tick) {
            QCOMPARE(LoginSequence::connectingText(tick), connecting.at(tick % 3));
            QCOMPARE(LoginSequence::loggingInText(tick), logging.at(tick % 3));
        }
        QCOMPARE(LoginSequence::connectedText(), QString("链接服务器成功,进行登陆..."));
        QCOMPARE(LoginSequence::loggedInText(), QString("登陆成功..."));
    }

    // The first number is printed in the brackets and the second picks the message. They differ
    // when a service reports its own number: 302 with code 1305 prints (302) and the text of 1305.
    void errorLines_data() {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("1100") << 1100 << 1100 << "(1100)服务器连接失败";
        QTest::newRow("1101") << 1101 << 1101 << "(1101)服务器连接失败";
        QTest::newRow("1103") << 1103 << 1103 << "(1103)服务器连接失败";
        QTest::newRow("1106") << 1106 << 1106 << "(1106)服务器连接失败";
        QTest::newRow("1199") << 1199 << 1199 << "(1199)登陆失败";
        QTest::newRow("1201") << 1201 << 1201 << "(1201)版本过低(请至官网下载)";
        QTest::newRow("1301") << 1301 << 1301 << "(1301)账号密码错误";
        QTest::newRow("1303") << 1303 << 1303 << "(1303)该账号已登录!";
        // The IM service's refusal of the sign-in's token.
        QTest::newRow("sign-in lost") << 302 << 1305 << "(302)登录已失效（服务中断过久），请重新登录";
        QTest::newRow("1404") << 1404 << 1404 << "(1404)链接数据中心失败";
        QTest::newRow("1408") << 1408 << 1408 << "(1408)登录反馈连接超时。";
        QTest::newRow("1414") << 1414 << 1414 << "(1414)账号密码不可为空";
        QTest::newRow("1600") << 1600 << 1600 << "(1600)数据中心异常";
        // 1500 and any code without an entry share this text, so the printed number is what tells
        // them apart.
        QTest::newRow("1500") << 1500 << 1500 << "(1500)未知错误";
        QTest::newRow("unlisted") << 4242 << 4242 << "(4242)未知错误";
        // The user centre's failures show its own number with the mapped message.
        QTest::newRow("centre 6106") << 6106 << 1301 << "(6106)账号密码错误";
        QTest::newRow("centre empty") << 0 << 1199 << "(0)登陆失败";
        QTest::newRow("centre 6108, 8 s") << 6108 << 1302 << "(6108)尝试次数过多，请8秒后再试";
        QTest::newRow("centre 6108, no wait named") << 6108 << 1302 << "(6108)尝试次数过多，请稍后再试";
    }
    void errorLines() {
        QFETCH(int, shown);
        QFETCH(int, code);
        QFETCH(QString, line);
        // The wait is not a column but is read from the row's name: a tag containing "8 s" passes
        // 8 seconds, the others pass 0, which selects the wording without a number. Renaming that
        // row changes its input.
        const int retryAfter = QString(QTest::currentDataTag()).contains("8 s") ? 8 : 0;
        QCOMPARE(LoginSequence::errorLine(shown, code, retryAfter), line);
    }

    // Turns a user centre reply into a message code and a shown number. 6106 and 6108 have
    // messages of their own, other failures fall back to 1199, and the shown number stays the
    // centre's.
    void userCentreCodes_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("messageCode");
        QTest::addColumn<int>("shown");
        // The last two columns are placeholders here, since they are compared only for a failure.
        QTest::newRow("accepted") << true << 0 << false << 0 << 0;
        QTest::newRow("wrong password") << false << 6106 << true << 1301 << 6106;
        QTest::newRow("other status") << false << 6107 << true << 1199 << 6107;
        // Throttled: never shown as a wrong password.
        QTest::newRow("too many attempts") << false << 6108 << true << 1302 << 6108;
        QTest::newRow("transport error") << false << 7 << true << 1199 << 7;
        // Code 0 without ok is still a failure: the flag decides, not the number.
        QTest::newRow("empty reply") << false << 0 << true << 1199 << 0;
    }
    void userCentreCodes() {
        QFETCH(bool, ok);
        QFETCH(int, code);
        QFETCH(bool, failed);
        QFETCH(int, messageCode);
        QFETCH(int, shown);
        LoginVerifyResult result;
        result.ok = ok;
        result.code = code;
        result.retryAfter = code == 6108 ? 4 : 0;
        // None of the expected values is negative, so a field that userCentreFailed leaves
        // unwritten fails its comparison.
        LoginSequence::UserCentreError error{-1, -1, -1};
        QCOMPARE(LoginSequence::userCentreFailed(result, &error), failed);
        if (failed) {
            QCOMPARE(error.messageCode, messageCode);
            QCOMPARE(error.shownNumber, shown);
            QCOMPARE(error.retryAfter, result.retryAfter);
        }
    }

    // Which link events a status still takes: events left over from a cancelled attempt (idle, or a new
    // attempt that has not reached the link yet) are dropped.
    void linkEvents_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("inSession");
        QTest::addColumn<Event>("event");
        QTest::addColumn<bool>("accepted");
        // Crossing these five events with the five situations in the loop gives 25 rows. The
        // single rows after it cover the steps where the answer depends on the event.
        const struct {
            Event event;
            const char* name;
        } events[] = {{Event::Connected, "connected"},
                      {Event::LoginSucceeded, "login ok"},
                      {Event::LoginRefused, "login refused"},
                      {Event::LinkFailed, "link failed"},
                      {Event::KickedOut, "kicked out"}};
        for (const auto& e : events) {
            QTest::addRow("idle, %s", e.name) << 1000 << false << e.event << false;
            QTest::addRow("new attempt, %s", e.name) << 1001 << false << e.event << false;
            QTest::addRow("error pending, %s", e.name) << 1301 << false << e.event << false;
            QTest::addRow("in session, %s", e.name) << 1504 << true << e.event << true;
            // The session flag outweighs the status: 1106 is an error code, yet all five events
            // are still taken.
            QTest::addRow("in session after a link failure, %s", e.name) << 1106 << true << e.event << true;
        }
        QTest::newRow("connecting, connected") << 1102 << false << Event::Connected << true;
        QTest::newRow("connecting, link failed") << 1102 << false << Event::LinkFailed << true;
        // A login answer is taken only once the request is out, at 1503. At 1102 and 1105 it can
        // only belong to an earlier attempt.
        QTest::newRow("connecting, login answer") << 1102 << false << Event::LoginSucceeded << false;
        QTest::newRow("connected, login answer") << 1105 << false << Event::LoginRefused << false;
        QTest::newRow("request sent, login ok") << 1503 << false << Event::LoginSucceeded << true;
        QTest::newRow("request sent, refused") << 1503 << false << Event::LoginRefused << true;
        QTest::newRow("request sent, link failed") << 1503 << false << Event::LinkFailed << true;
        QTest::newRow("request sent, reconnected") << 1503 << false << Event::Connected << true;
        QTest::newRow("request sent, kicked out") << 1503 << false << Event::KickedOut << true;
        // Same status as the "in session" rows but without the flag: the first answer has already
        // moved the attempt to 1504, so another is dropped.
        QTest::newRow("logged in, second answer") << 1504 << false << Event::LoginRefused << false;
    }
    void linkEvents() {
        QFETCH(int, status);
        QFETCH(bool, inSession);
        QFETCH(Event, event);
        QFETCH(bool, accepted);
        QCOMPARE(LoginSequence::accepts(status, inSession, event), accepted);
    }
};

// Creates no application object, which is enough because the tested functions need no event loop
// or widgets.
QTEST_APPLESS_MAIN(TestLoginSequence)
#include "test_loginsequence.moc"
