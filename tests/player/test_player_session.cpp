// The stream player in-process over the stand-in live SDK without a live service: its run with injected
// pauses, its session's log lines through injected callbacks, its argument checks and its parent watch.
#include <QTest>

#include <QDir>
#include <QProcess>

#include <atomic>
#include <functional>

#include <unistd.h>

#include "checkparentprocessexthread.h"
#include "livecontrol.h"
#include "log.h"
#include "orvindo.h"
#include "player/czegosdkinterface.h"
#include "processwatch.h"
#include "serviceconfig.h"
#include "tempworkdir.h"

namespace {
const char kStream[] = "release-501-onwheat-10002";

// One run of the player on a fake clock: every pause advances it and lets the SDK thread deliver what it
// owes; `step` runs at each wait with the clock's time and ends the run by returning false.
struct FakeRun {
    long long nowMs = 0;
    std::function<bool(long long)> step;
    // Runs at each pause, before the clock moves.
    std::function<void(long long)> pause;

    int run(QStringList args = {"Orvindo", "4242", "501", "10002"}) {
        QList<QByteArray> bytes;
        for (const QString& arg : args) bytes << arg.toUtf8();
        std::vector<char*> argv;
        for (QByteArray& arg : bytes) argv.push_back(arg.data());
        argv.push_back(nullptr);
        OrvindoHooks hooks;
        hooks.sleep = [this](int ms) {
            // The parent watch's pauses pass in real time, off the fake clock.
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                QThread::msleep(20);
                return;
            }
            if (pause) pause(nowMs);
            nowMs += ms;
            LiveControl::WaitIdle(2000);
        };
        hooks.exit = [this](int code) { exitCode = code; };
        hooks.keepRunning = [this] { return step(nowMs); };
        hooks.parentAlive = [] { return true; };
        hooks.crashDumper = false;
        return OrvindoRun(int(args.size()), argv.data(), hooks);
    }
    std::atomic<int> exitCode{-1};
};

void ResetSession() {
    CZegoSDKInterface* sdk = CZegoSDKInterface::Instance();
    sdk->loggedIn = false;
    sdk->playing = false;
    sdk->playStateSeen = false;
    LiveControl::WaitIdle(2000);
    LiveControl::ClearScripts();
    LiveControl::ClearRecords();
}

QStringList LogLines(const QString& part) {
    LogFlush();
    QStringList out;
    for (const QString& name : QDir("Log").entryList({"Orvindo-*.log"})) {
        QFile file("Log/" + name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (QString::fromUtf8(line).contains(part)) out << QString::fromUtf8(line);
    }
    return out;
}

// The times at which the player asked for the stream (the login callback's first play excluded).
int PlayCalls() { return LiveControl::CallCount("PlayStream"); }
}  // namespace

class TestPlayerSession : public QObject {
    Q_OBJECT

    TempWorkDir m_work;

private slots:
    void initTestCase() {
        m_work.write("service.ini", "[service]\nLiveAppId=12345\nLiveAppSign=" + QByteArray(64, 'a') + "\n");
        ServiceConfig::Instance().LoadFrom(m_work.file("service.ini"));
        LiveControl::SetRecording(true);
    }

    void init() { ResetSession(); }

    // A refused login: both level-50 lines, and the player waits without asking for the stream.
    void loginErrorWaits() {
        LiveControl::FailNext(LiveOp::Login, 1, 7);
        FakeRun run;
        run.step = [](long long now) { return now < 2000; };
        QCOMPARE(run.run(), 0);
        QCOMPARE(
            LogLines("| ERROR |  access OnLoginChannel success, login channel failed----(errcode:7)").size(),
            1);
        QCOMPARE(LogLines("| ERROR |  login channel: 501 failed (errcode:7)").size(), 1);
        QCOMPARE(PlayCalls(), 0);
        QVERIFY(!CZegoSDKInterface::Instance()->loggedIn);
        // The channel is the class id argument, unchanged, under the player's fixed identity.
        const auto logins = LiveControl::CallArgs("LoginChannel");
        QCOMPARE(int(logins.size()), 1);
        QCOMPARE(QString::fromStdString(logins[0][0]), QString("11111111111111111"));
        QCOMPARE(QString::fromStdString(logins[0][1]), QString("11111111111111111111"));
        QCOMPARE(QString::fromStdString(logins[0][2]), QString("501"));
    }

    // Played at once after the login, sound only; a stream that stops is asked for again every 6 s until a
    // play state 0 ends the asking.
    void stoppedStreamAskedAgain() {
        QList<long long> asked;
        int seen = 0;
        bool stopped = false;
        FakeRun run;
        run.pause = [&](long long now) {
            const int calls = PlayCalls();
            for (; seen < calls; ++seen) asked << now;
        };
        run.step = [&](long long now) {
            if (!stopped && CZegoSDKInterface::Instance()->playing) {
                stopped = true;
                // The stream stops, and the next two asks fail.
                LiveControl::FailNext(LiveOp::Play, 2, kLiveErrStreamNotFound);
                LiveControl::Inject([](ZEGO::AV::IZegoLiveCallback* callback) {
                    callback->OnPlayStateUpdate("x", "501", ZEGO::AV::kStateStopped, kStream);
                });
                LiveControl::WaitIdle(2000);
            }
            return now < 40000;
        };
        QCOMPARE(run.run(), 0);
        // The login callback's play, then the asks at 6, 12 and 18 s; the third succeeds and ends them.
        QCOMPARE(asked.size(), 4);
        QVERIFY(asked[1] - asked[0] <= 6000);
        QCOMPARE(asked[2] - asked[1], 6000);
        QCOMPARE(asked[3] - asked[2], 6000);
        QVERIFY(CZegoSDKInterface::Instance()->playing);
        for (const auto& args : LiveControl::CallArgs("PlayStream")) {
            QCOMPARE(QString::fromStdString(args[0]), QString(kStream));
            QCOMPARE(QString::fromStdString(args[1]), QString("1"));
        }
        // No view: the play is sound only.
        const auto views = LiveControl::CallArgs("SetView");
        QVERIFY(!views.empty());
        QCOMPARE(QString::fromStdString(views.back()[0]), QString("(nil)"));
        QVERIFY(LogLines("ccess OnPlayStateUpdate success, play stoped release-501-onwheat-10002").size() >=
                1);
        QVERIFY(LogLines("streamid: release-501-onwheat-10002 play failed (errcode: 1004)").size() >= 2);
    }

    // Each quality report gives one level-30 line.
    void qualityLines() {
        const int before = LogLines("current Play quality:").size();
        for (int i = 0; i < 2; ++i)
            LiveControl::Inject([](ZEGO::AV::IZegoLiveCallback* callback) {
                callback->OnPlayQuality(kStream, 2, 15.0, 64.5);
                callback->OnPublishQuality("own", 1, 0, 0);
            });
        QVERIFY(LiveControl::WaitIdle(2000));
        const QStringList lines = LogLines("current Play quality:");
        QCOMPARE(lines.size(), before + 2);
        QVERIFY(
            lines.last().contains("| MSG |  current Play quality: channel 501 stream "
                                  "release-501-onwheat-10002 (quality: 2) (videoFPS: 15.000000) "
                                  "(videoKBS: 64.500000)"));
        QVERIFY(LogLines("current Publish quality: channel 501 stream own (quality: 1)").size() >= 2);
    }

    void argumentChecks_data() {
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("classId");
        QTest::addColumn<QString>("student");
        QTest::addColumn<bool>("taken");
        QTest::newRow("plain") << "4242"
                               << "501"
                               << "10002" << true;
        QTest::newRow("pid zero") << "0"
                                  << "501"
                                  << "10002" << false;
        QTest::newRow("pid negative") << "-1"
                                      << "501"
                                      << "10002" << false;
        QTest::newRow("pid past int") << "4294967295"
                                      << "501"
                                      << "10002" << false;
        QTest::newRow("class with a path") << "4242"
                                           << "../501"
                                           << "10002" << false;
        QTest::newRow("student with a query") << "4242"
                                              << "501"
                                              << "10002?x=1" << false;
        QTest::newRow("empty student") << "4242"
                                       << "501"
                                       << "" << false;
    }
    void argumentChecks() {
        QFETCH(QString, pid);
        QFETCH(QString, classId);
        QFETCH(QString, student);
        QFETCH(bool, taken);
        unsigned parsed = 0;
        const bool ok = OrvindoParentPid(pid.toUtf8().constData(), &parsed) &&
                        OrvindoDecimalId(classId.toUtf8().constData()) &&
                        OrvindoDecimalId(student.toUtf8().constData());
        QCOMPARE(ok, taken);
    }

    // A refused argument ends the run before any channel login.
    void badArgumentsRefused() {
        FakeRun run;
        run.step = [](long long) { return false; };
        QCOMPARE(run.run({"Orvindo", "4242", "501", "1;2"}), 0);
        QCOMPARE(run.exitCode.load(), 0);
        QCOMPARE(LiveControl::CallCount("LoginChannel"), 0);
        FakeRun two;
        two.step = [](long long) { return false; };
        QCOMPARE(two.run({"Orvindo", "4242", "501"}), 0);
        QCOMPARE(two.exitCode.load(), 0);
        QCOMPARE(LiveControl::CallCount("LoginChannel"), 0);
        QVERIFY(LogLines("param number error").size() >= 1);
    }

    // The watch logs its first check, not each one, and ends the player once the parent is gone.
    void parentWatchEnds() {
        int checks = 0;
        std::atomic<int> ended{-1};
        const int counted = LogLines("| DEBUG |  ENUM PROCESS NUM: ").size();
        CheckParentProcessExThread watch(
            4242, [&] { return ++checks < 3; }, [](int) {}, [&](int code) { ended = code; });
        watch.start();
        QVERIFY(watch.wait(5000));
        QCOMPARE(ended.load(), 0);
        QCOMPARE(checks, 3);
        QVERIFY(LogLines("| ERROR |  cannot find pid: 4242").size() >= 1);
        QCOMPARE(LogLines("| DEBUG |  ENUM PROCESS NUM: ").size() - counted, 1);
    }

    // The real probe follows the process itself, past the first 10000 ids and after it ends.
    void processWatch() {
        QProcess child;
        child.start("sleep", {"30"});
        QVERIFY(child.waitForStarted());
        kvos::ProcessWatch watch(pid_t(child.processId()));
        QVERIFY(watch.alive());
        QVERIFY(kvos::ProcessWatch(getpid()).alive());
        QVERIFY(kvos::ProcessWatch::processCount() >= 2);
        child.kill();
        QVERIFY(child.waitForFinished());
        QVERIFY(!watch.alive());
        QVERIFY(!kvos::ProcessWatch(0).alive());
    }
};

QTEST_GUILESS_MAIN(TestPlayerSession)
#include "test_player_session.moc"
