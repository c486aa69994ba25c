// The classroom's answers to live-SDK failures, without a window: one count for logins and publishes,
// retried while fewer than three retries were made, given up at the fourth failure in a row, cleared by any
// success; plays retried without a count.
#include <QTest>

#include "streamretry.h"

using Step = StreamRetry::Step;
// The "steps" column holds this type, and a test data column takes only types known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(QList<int>)

namespace {
// Must agree with the "501" literals in the scripts and play rows: a result for any other channel
// counts as foreign to both Who values.
constexpr int kClass = 501;
// The student's id, which also ends the on-mic stream name built in loginAndPublish(), making that
// stream the student's own.
constexpr int64_t kUser = 10002;

StreamRetry::Who Teacher() { return {kClass, 10001, true}; }
StreamRetry::Who Student() { return {kClass, kUser, false}; }

// Steps become plain ints so that expected and actual lists compare as QList<int>;
// loginAndPublish() converts its results the same way.
QList<int> Steps(std::initializer_list<Step> steps) {
    QList<int> out;
    for (Step step : steps) out << int(step);
    return out;
}
}  // namespace

// Each data row starts with a fresh StreamRetry, so no count leaks between rows. The object only
// decides: it returns a step, and the test plays the window's part by reporting the retry.
class TestRoadRetry : public QObject {
    Q_OBJECT
private slots:
    // A script of live-SDK results; after each retry step the window makes the retry, which counts.
    //   l / L   login of class 501 failed / succeeded     o   login of another channel failed
    //   p / P   publish of the teacher stream failed / succeeded
    //   m       publish of the own on-mic stream failed   x   publish failed in another channel
    void loginAndPublish_data() {
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<int>("count");

        QTest::newRow("login: three retries, the fourth failure gives up")
            << false << "llll"
            << Steps({Step::RetryLogin, Step::RetryLogin, Step::RetryLogin, Step::GiveUpLogin}) << 0;
        // The count runs 1, 2, 3, drops to 0 with the give-up, and the fifth failure is a first
        // one again, leaving 1.
        QTest::newRow("login: after giving up it starts over")
            << false << "lllll"
            << Steps({Step::RetryLogin, Step::RetryLogin, Step::RetryLogin, Step::GiveUpLogin,
                      Step::RetryLogin})
            << 1;
        QTest::newRow("login: a success clears the count")
            << true << "lllLl"
            << Steps({Step::RetryLogin, Step::RetryLogin, Step::RetryLogin, Step::None, Step::RetryLogin})
            << 1;
        // The count is 2 when the foreign login fails; it ends at 0 although no step is asked for.
        QTest::newRow("login of another channel: no retry, the count goes")
            << false << "llo" << Steps({Step::RetryLogin, Step::RetryLogin, Step::None}) << 0;
        QTest::newRow("teacher stream: three retries, then the tip")
            << true << "pppp"
            << Steps({Step::RepublishMain, Step::RepublishMain, Step::RepublishMain, Step::GiveUpMain}) << 0;
        // The login retry uses up one of the three, so the third publish failure is the fourth in
        // the run. The kind of the last failure picks the give-up step: GiveUpMain here, not
        // GiveUpLogin.
        QTest::newRow("one count for login and publish")
            << true << "lppp"
            << Steps({Step::RetryLogin, Step::RepublishMain, Step::RepublishMain, Step::GiveUpMain}) << 0;
        // The count goes 1, 2, back to 0 at L, then 1, 2, 3: all three publish retries are
        // available again.
        QTest::newRow("login success, then publish failures: a fresh count")
            << true << "llLppp"
            << Steps({Step::RetryLogin, Step::RetryLogin, Step::None, Step::RepublishMain,
                      Step::RepublishMain, Step::RepublishMain})
            << 3;
        QTest::newRow("published: the teacher's controls, the count cleared")
            << true << "ppP" << Steps({Step::RepublishMain, Step::RepublishMain, Step::ShowControls}) << 0;
        QTest::newRow("published as a student: no controls") << false << "P" << Steps({Step::None}) << 0;
        QTest::newRow("a student's failed teacher stream is not its to publish")
            << false << "pppp" << Steps({Step::None, Step::None, Step::None, Step::None}) << 0;
        QTest::newRow("own on-mic stream: three retries, then the room is told")
            << false << "mmmm"
            << Steps({Step::RepublishSec, Step::RepublishSec, Step::RepublishSec, Step::GiveUpSec}) << 0;
        // The count goes 1, stays 1 through x, then 2. Contrast the foreign login above, which
        // clears it.
        QTest::newRow("another class's publish: no retry, the count stays")
            << true << "pxp" << Steps({Step::RepublishMain, Step::None, Step::RepublishMain}) << 2;
        // With the count already at 3, the foreign failure still returns None but resets it to 0,
        // so only the count column shows the difference from the row above.
        QTest::newRow("another class's publish at the limit still ends the run")
            << true << "pppx"
            << Steps({Step::RepublishMain, Step::RepublishMain, Step::RepublishMain, Step::None}) << 0;
    }
    void loginAndPublish() {
        QFETCH(bool, teacher);
        QFETCH(QString, script);
        const StreamRetry::Who who = teacher ? Teacher() : Student();
        const std::string onWheat = StreamRetry::onWheatPrefix(kClass) + std::to_string(kUser);
        // One object lives through the whole script, since each answer depends on the failures
        // before it.
        StreamRetry retry;
        QList<int> steps;
        for (QChar c : script) {
            Step step = Step::None;
            switch (c.toLatin1()) {
                case 'l':
                    step = retry.loginResult("501", false, who);
                    break;
                case 'L':
                    step = retry.loginResult("501", true, who);
                    break;
                case 'o':
                    step = retry.loginResult("502", false, who);
                    break;
                case 'p':
                    step = retry.publishResult("501", "release-501", false, who);
                    break;
                case 'P':
                    step = retry.publishResult("501", "release-501", true, who);
                    break;
                case 'm':
                    step = retry.publishResult("501", onWheat, false, who);
                    break;
                case 'x':
                    step = retry.publishResult("502", "release-502", false, who);
                    break;
                default:
                    // QFAIL returns from the function, so a mistyped letter ends the row before
                    // any comparison.
                    QFAIL("bad script");
            }
            steps << int(step);
            // Only steps that ask for a login or publish again are reported as retries. None,
            // ShowControls and the give-up steps must not be, or the expected counts would no
            // longer hold.
            if (step == Step::RetryLogin || step == Step::RepublishMain || step == Step::RepublishSec)
                retry.retried();
        }
        QTEST(steps, "steps");
        // Checked apart from the steps because a reset can happen behind a None, as in "llo" and
        // "pppx".
        QTEST(retry.count(), "count");
    }

    // Plays are asked for again every time, however often they fail, and never touch the count.
    void playFailures_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("stream");
        QTest::addColumn<int>("step");
        QTest::newRow("teacher stream") << "501"
                                        << "release-501" << int(Step::ReplayMain);
        // The stream ends in 10003 while the asking student is 10002: this is someone else's
        // on-mic stream, to be played and not published.
        QTest::newRow("on-mic stream") << "501"
                                       << "release-501-onwheat-10003" << int(Step::ReplaySec);
        QTest::newRow("another channel") << "502"
                                         << "release-502" << int(Step::None);
        QTest::newRow("a stream of nobody here") << "501"
                                                 << "other" << int(Step::None);
    }
    void playFailures() {
        QFETCH(QString, channel);
        QFETCH(QString, stream);
        QFETCH(int, step);
        StreamRetry retry;
        // Fifty failures in a row go far past the three-retry limit, so a limit applied to plays
        // by mistake would show up here.
        for (int i = 0; i < 50; ++i)
            QCOMPARE(int(retry.playFailed(channel.toStdString(), stream.toStdString(), Student())), step);
        QCOMPARE(retry.count(), 0);
    }
};

// The tests call StreamRetry directly and wait for no events, so no application object is created.
QTEST_APPLESS_MAIN(TestRoadRetry)
#include "test_road_retry.moc"
