/*
 * Runs the chat-room module against scripted replies and pushes, and checks what comes out in
 * three places: the requests sent, the signals recorded and the log lines written. The module's
 * callbacks run on the SDK thread and block until the main thread has handled their signals, so
 * results are awaited with QTRY macros, which keep the event loop turning. Delayed enters are
 * caught in a list and run by hand, so hardly any test waits for real time. Qt Test runs the slots
 * in the order of declaration, and the missing-library test depends on being first. Room, login
 * and log carry over between tests, so tests leave the room at their end and often compare log
 * counts with an earlier count.
 */
#include <QTest>

#include <QJsonArray>

#include <mutex>

#include "nimsync.h"
#include "chatroomcallback.h"
#include "chatroomjson.h"
#include "chatroommodule.h"
#include "chatroomrecorder.h"
#include "chatroomreenter.h"
#include "clientmodule.h"
#include "imloginstate.h"
#include "imtestlog.h"
#include "log.h"
#include "nim_chatroom.h"
#include "nim_talk_def.h"
#include "nim_test.h"
#include "serviceconfig.h"
#include "stdoutcapture.h"
#include "tempworkdir.h"

namespace {
constexpr qint64 kRoom = 9501;

// Delayed enters are run by the test.
struct Delayed {
    // Guards tasks: the scheduler adds to it from the SDK thread while the test takes from it on
    // the main thread.
    std::mutex mutex;
    // The delay in milliseconds with its task, oldest first. The delay is only compared with the
    // expected value, never waited for.
    std::vector<std::pair<int, ChatRoomReEnter::Task>> tasks;
    int pending() {
        std::lock_guard<std::mutex> lock(mutex);
        return int(tasks.size());
    }
    // Runs the oldest task on the calling thread, as if its timer had fired. Returns false when
    // nothing was scheduled, so a QVERIFY around it also checks that something was.
    bool runOne() {
        ChatRoomReEnter::Task task;
        {
            // The lock ends before the task runs. A task that scheduled the next one straight away
            // would otherwise lock the same mutex twice and hang.
            std::lock_guard<std::mutex> lock(mutex);
            if (tasks.empty()) return false;
            task = tasks.front().second;
            tasks.erase(tasks.begin());
        }
        task();
        return true;
    }
};
}  // namespace

// ChatRoomModule and its callbacks against the SDK's scripted service: the two enter stages, bounded
// re-entering, queries, kick and mute requests, pictures.
class TestChatRoomModule : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    // Owned by the test object as its QObject parent; made once, with init() emptying its events
    // between tests.
    ChatRoomRecorder* m_recorder = nullptr;
    Delayed m_delayed;
    bool m_loggedIn = false;

    // Once, before the first test that needs the library, whichever runs first.
    void loginAndInit() {
        if (m_loggedIn) return;
        // Set before the work, not after it: a failed login is reported by the first test that
        // needs it, and later tests do not wait for it again.
        m_loggedIn = true;
        ClientModule::Init();
        QVERIFY(ChatRoomModule::Init());
        ClientModule::Login("10001", "123456");
        // The login is answered on another thread, so the status is polled.
        QTRY_COMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedIn));
        // The attempt without the library logged "ret = 0", so exactly one line with 1 belongs to
        // the Init above.
        QCOMPARE(LogLines("IM ChatRoom Init Begin... ret = 1").size(), 1);
    }

private slots:
    void initTestCase() {
        WriteImTestConfig(m_work);
        // Switched on before the first login, so that login is already answered by the script.
        nim_test::UseScriptedService(true);
        m_recorder = new ChatRoomRecorder(this);
        // Replaces the timer for the whole run: a scheduled enter lands in m_delayed with its
        // delay, and nothing happens until a test calls runOne.
        ChatRoomReEnter::Instance().SetScheduler([this](int delayMs, ChatRoomReEnter::Task task) {
            std::lock_guard<std::mutex> lock(m_delayed.mutex);
            m_delayed.tasks.emplace_back(delayMs, std::move(task));
        });
    }

    // First, before anything loads the library.
    void missingLibraryRefusesEverything() {
        nim_test::SetLibraryMissing(true);
        // The "not found" lines go to stdout and not to the log, so stdout is captured.
        StdoutCapture out;
        QVERIFY(!ChatRoomModule::Init());
        ChatRoomModule::Enter(kRoom);
        ChatRoomModule::SendTextMessage(kRoom, "hi");
        const QString printed = out.text();
        // Restored before the first check: a failing QVERIFY returns from the function, and the
        // later tests would then run without the library.
        nim_test::SetLibraryMissing(false);
        // One function is named for each step refused: the initialisation, the registration of a
        // callback, the enter and the sending of a message.
        QVERIFY(printed.contains("function [ nim_chatroom_init ] not found \n"));
        QVERIFY(printed.contains("function [ nim_chatroom_reg_link_condition_cb ] not found \n"));
        QVERIFY(printed.contains("function [ nim_plugin_chatroom_request_enter_async ] not found \n"));
        QVERIFY(printed.contains("function [ nim_chatroom_send_msg ] not found \n"));
        QCOMPARE(LogLines("IM ChatRoom Init Begin... ret = 0").size(), 1);
        // Ends the enter begun above, so the room does not count as wanted in later tests.
        ChatRoomModule::Exit(kRoom);
    }

    // The thread counters are read after both cleanups, so signals emitted while shutting down
    // count too. They cover the whole run, because clear() empties only the events.
    void cleanupTestCase() {
        ChatRoomModule::Cleanup();
        ClientModule::Cleanup();
        QCOMPARE(m_recorder->offSdkThread.load(), 0);
        QCOMPARE(m_recorder->offReceiverThread, 0);
    }

    // Qt Test calls this before each test function and each of its data rows. The missing-library
    // test is left out because the login would load the library it needs absent.
    void init() {
        if (QByteArray(QTest::currentTestFunction()) != "missingLibraryRefusesEverything") {
            loginAndInit();
            // A failing QVERIFY leaves only loginAndInit, not its caller, so the failure has to be
            // asked for here.
            if (QTest::currentTestFailed()) return;
        }
        // Lets the SDK thread finish what the previous test left behind. Without it a late request
        // could arrive after the lists are cleared and be counted in the next test.
        QVERIFY(SyncSdk());
        nim_test::ClearReplies();
        nim_test::ClearSentRequests();
        m_recorder->clear();
        m_delayed.tasks.clear();
    }

    // "code" is the service's answer to the token request, "passed" the code that the error signal
    // should carry, and "entered" whether an enter request should follow.
    void tokenReplyTable_data() {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("passed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("entered");
        QTest::newRow("token") << kRoom << 200 << "t-1" << 200 << "进入聊天室成功" << true;
        // The token itself is good, but entering room 0 is refused, so the signal carries 100 and
        // not the service's 200.
        QTest::newRow("enter refused")
            << qint64(0) << 200 << "t-1" << 100 << "进入聊天室失败或不存在" << false;
        QTest::newRow("no token") << kRoom << 200 << "" << 200 << "" << false;
        QTest::newRow("403") << kRoom << 403 << "" << 403 << "聊天室禁止操作" << false;
        QTest::newRow("404") << kRoom << 404 << "" << 404 << "聊天室不存在" << false;
        QTest::newRow("408") << kRoom << 408 << "" << 408 << "进入聊天室超时" << false;
        QTest::newRow("20000") << kRoom << 20000 << "" << 20000 << "聊天室未初始化" << false;
        QTest::newRow("20001") << kRoom << 20001 << "" << 20001 << "未登录禁止操作聊天室" << false;
        // This row does have a token: with a failing code it must not be used.
        QTest::newRow("other") << kRoom << 500 << "t-1" << 500 << "" << false;
    }

    void tokenReplyTable() {
        QFETCH(qint64, room);
        QFETCH(int, code);
        QFETCH(QString, token);
        QFETCH(int, passed);
        QFETCH(QString, text);
        QFETCH(bool, entered);
        Json::Value info(Json::objectValue);
        info["nick"] = "王老师";
        info["avatar"] = "http://127.0.0.1/t.png";
        info["notify_ext"] = "{\"headicon\":\"http://127.0.0.1/t.png\",\"type\":2}\n";
        ChatRoomModule::SetEnterInfo(info);
        // Begin marks the room as wanted and returns the generation of this attempt. The callback
        // takes a token only with the current generation, so the row has to pass this one.
        const uint64_t generation = ChatRoomReEnter::Instance().Begin(room);
        // The callback has to run on the SDK thread. Called from here, its signal would wait for
        // this same thread and deadlock.
        QVERIFY(OnSdk([&] {
            nim_zelquor::ChatRoomCallback::OnRequestEnterCallback(room, generation, code,
                                                                  token.toStdString());
        }));
        // The error signal reports the outcome of the token stage, success included, so one is
        // expected for every row.
        QTRY_COMPARE(m_recorder->count("error"), 1);
        QCOMPARE(m_recorder->last("error").code, passed);
        QCOMPARE(m_recorder->last("error").texts, QStringList{text});
        // Once the SDK thread has caught up, a count of 0 means that nothing was sent, not that it
        // is still on its way.
        QVERIFY(SyncSdk());
        const auto enters = Sent("chatroom_enter");
        QCOMPARE(int(enters.size()), entered ? 1 : 0);
        if (entered) {
            const QJsonObject args = enters.front().args;
            QCOMPARE(args.value("token").toString(), token);
            QCOMPARE(args.value("nick").toString(), QString("王老师"));
            QCOMPARE(args.value("avatar").toString(), QString("http://127.0.0.1/t.png"));
            QCOMPARE(args.value("notify_ext").toString(),
                     QString("{\"headicon\":\"http://127.0.0.1/t.png\",\"type\":2}\n"));
        }
        // The log line carries the passed code too: 100 for the row with room 0, where the service
        // had answered 200.
        QCOMPARE(LogLines(QString("inquiries into the chat room  receiver_id =%1  %2 %3")
                              .arg(passed)
                              .arg(text)
                              .arg(room))
                     .isEmpty(),
                 false);
        // Ends the attempt opened by Begin, so it can't affect the next row.
        ChatRoomReEnter::Instance().Cancel(room);
    }

    // Leaving makes the generation stale. A good token that arrives afterwards must lead to no
    // enter and to no signal either.
    void tokenOfALeftRoomIsDropped() {
        const uint64_t generation = ChatRoomReEnter::Instance().Begin(kRoom);
        ChatRoomModule::Exit(kRoom);
        QVERIFY(OnSdk(
            [&] { nim_zelquor::ChatRoomCallback::OnRequestEnterCallback(kRoom, generation, 200, "t-9"); }));
        QVERIFY(SyncSdk());
        QVERIFY(Sent("chatroom_enter").empty());
        QCOMPARE(m_recorder->count("error"), 0);
    }

    void twoStagesEnterTheRoom() {
        nim_test::SetReply("chatroom_request_token", 200, QJsonObject{{"token", "t-2"}});
        nim_test::SetReply(
            "chatroom_enter", 200,
            QJsonObject{{"info", QJsonObject{{"id", kRoom}, {"name", "三年级数学"}, {"creator", "10001"}}},
                        {"me", QJsonObject{{"room_id", kRoom},
                                           {"account_id", "10001"},
                                           {"type", 2},
                                           {"nick", "王老师"},
                                           {"state", 1},
                                           {"is_muted", true}}}});
        ChatRoomModule::SetEnterInfo(Json::Value());  // no information: an empty text
        ChatRoomModule::Enter(kRoom);
        QTRY_COMPARE(m_recorder->count("info"), 1);
        // The order shows the two stages: "error" with 200 for the token, then "info" for the room
        // itself.
        QCOMPARE(m_recorder->names(), (QStringList{"error", "info"}));
        QCOMPARE(m_recorder->last("error").code, 200);
        const auto info = m_recorder->last("info");
        QCOMPARE(info.code, 200);
        QCOMPARE(info.info.id_, kRoom);
        QCOMPARE(info.info.name_, std::string("三年级数学"));
        QCOMPARE(info.me.account_id_, std::string("10001"));
        QCOMPARE(info.me.type_, 2);
        QVERIFY(info.me.is_muted_);
        QCOMPARE(Sent("chatroom_request_token").front().args.value("room_id").toInt(), int(kRoom));
        const QJsonObject enter = Sent("chatroom_enter").front().args;
        // Without information the keys are left out of the request altogether.
        QVERIFY(!enter.contains("nick") && !enter.contains("notify_ext"));
        QVERIFY(
            !LogLines(QString("IM Chat room module into the chat room  room_id = %1").arg(kRoom)).isEmpty());
        // Step 4 is logged although it emits nothing; only step 5 produces the "info" above.
        QVERIFY(!LogLines("enter the chat room callback  Roomid =9501 step=4 error_code = 200").isEmpty());
        QVERIFY(!LogLines("IM CHatRoom Enter CallBack Success   Roomid =9501 errorcode=200").isEmpty());
    }

    void enterStepTable_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("outcome");  // "info", "error <text>", "again" or ""
        // Adds eight rows. Steps 1 to 4 must stay silent with 403 as well as with 200, because
        // only step 5 gives the final result.
        for (int step = 1; step <= 4; ++step) {
            QTest::addRow("step %d, 200", step) << step << 200 << "";
            QTest::addRow("step %d, 403", step) << step << 403 << "";
        }
        QTest::newRow("200") << 5 << 200 << "info";
        QTest::newRow("403") << 5 << 403 << "error 权限问题";
        QTest::newRow("404") << 5 << 404 << "error 聊天室不存在";
        QTest::newRow("416") << 5 << 416 << "error 操作太频繁,稍后重试";
        QTest::newRow("13001") << 5 << 13001 << "error 聊天室异常";
        QTest::newRow("13002") << 5 << 13002 << "error 聊天室异常";
        QTest::newRow("13003") << 5 << 13003 << "error 黑名单用户禁止进入聊天室";
        QTest::newRow("500") << 5 << 500 << "error 未知错误";
        // These three codes count as passing trouble: an enter is scheduled and no error is shown
        // yet.
        QTest::newRow("408") << 5 << 408 << "again";
        QTest::newRow("415") << 5 << 415 << "again";
        QTest::newRow("10001") << 5 << 10001 << "again";
    }

    void enterStepTable() {
        QFETCH(int, step);
        QFETCH(int, code);
        QFETCH(QString, outcome);
        // The room has to be wanted, since a room that was left is not entered again and the
        // "again" rows would see no task.
        ChatRoomReEnter::Instance().Begin(kRoom);
        QVERIFY(OnSdk([&] {
            nim_zelquor::ChatRoomCallback::OnEnterCallback(
                kRoom, static_cast<nim_chatroom::NIMChatRoomEnterStep>(step), code,
                nim_chatroom::ChatRoomInfo(), nim_chatroom::ChatRoomMemberInfo());
        }));
        // Joins everything that happened into one text, so an extra signal fails the row too:
        // "info" together with a scheduled enter would read "info|again".
        QStringList seen;
        for (const auto& e : m_recorder->events())
            seen << (e.name == "error" ? "error " + e.texts.first() : e.name);
        if (m_delayed.pending()) seen << "again";
        QCOMPARE(seen.join('|'), outcome);
        if (outcome.startsWith("error")) QCOMPARE(m_recorder->last("error").code, code);
        if (outcome == "again") QCOMPARE(m_delayed.tasks.front().first, ChatRoomReEnter::kDelayMs);
        ChatRoomReEnter::Instance().Cancel(kRoom);
    }

    // The first enter is not counted as an attempt, so with kMaxAttempts of N there are N + 1
    // enters in all. Each turn of the loop checks one failed enter and then runs the retry that it
    // scheduled.
    void transientFailuresEnterAgainABoundedNumberOfTimes() {
        nim_test::SetReply("chatroom_request_token", 200, QJsonObject{{"token", "t-3"}});
        nim_test::SetReply("chatroom_enter", 408);
        ChatRoomModule::Enter(kRoom);
        for (int attempt = 1; attempt <= ChatRoomReEnter::kMaxAttempts; ++attempt) {
            QTRY_COMPARE(m_delayed.pending(), 1);
            // Turn 1 sees the request of Enter itself, turn 2 that of the first retry, and so on.
            // runOne has taken the old task out, so the pending one is new each time.
            QCOMPARE(int(Sent("chatroom_enter").size()), attempt);
            QVERIFY(m_delayed.runOne());
        }
        // The last attempt fails too: reported as given up, and nothing more is scheduled.
        QTRY_COMPARE(m_recorder->count("reEnterFailed"), 1);
        // Each of the N + 1 token replies emits an "error" with 200, and giving up adds one with
        // 408. If N were 3, that would be 4 + 1 = 5.
        QCOMPARE(m_recorder->count("error"), ChatRoomReEnter::kMaxAttempts + 2);
        QCOMPARE(m_recorder->last("error").code, 408);
        QCOMPARE(m_recorder->last("error").texts, QStringList{"未知错误"});
        QCOMPARE(m_recorder->last("reEnterFailed").code, 408);
        QVERIFY(SyncSdk());
        QCOMPARE(m_delayed.pending(), 0);
        QCOMPARE(int(Sent("chatroom_enter").size()), ChatRoomReEnter::kMaxAttempts + 1);
        // A retry starts over with a new token, so both stages were asked equally often.
        QCOMPARE(int(Sent("chatroom_request_token").size()), ChatRoomReEnter::kMaxAttempts + 1);
        ChatRoomModule::Exit(kRoom);
    }

    void leavingStopsEnteringAgain_data() {
        QTest::addColumn<bool>("kicked");
        QTest::newRow("exit") << false;
        QTest::newRow("kicked out") << true;
    }

    // Leaves while a retry is waiting, once by an own Exit and once by being put out by the
    // service. Either must cancel the retry, though its task is still in the list.
    void leavingStopsEnteringAgain() {
        QFETCH(bool, kicked);
        nim_test::SetReply("chatroom_request_token", 200, QJsonObject{{"token", "t-4"}});
        nim_test::SetReply("chatroom_enter", 415);
        ChatRoomModule::Enter(kRoom);
        QTRY_COMPARE(m_delayed.pending(), 1);
        if (kicked) {
            nim_test::InjectPush("chatroom_exit", QJsonObject{{"room_id", kRoom}, {"reason", 2}});
            QTRY_COMPARE(m_recorder->count("exit"), 1);
            QCOMPARE(m_recorder->last("exit").number, 2);
        } else {
            ChatRoomModule::Exit(kRoom);
            QVERIFY(SyncSdk());
            QCOMPARE(int(Sent("chatroom_exit").size()), 1);
        }
        // Forgets the first attempt's requests, so a token request seen below could only come from
        // the late task.
        nim_test::ClearSentRequests();
        QVERIFY(m_delayed.runOne());  // the timer fires after the room was left
        QVERIFY(SyncSdk());
        QVERIFY(Sent("chatroom_request_token").empty());
        // A new enter starts from a fresh count.
        nim_test::SetReply("chatroom_enter", 200);
        ChatRoomModule::Enter(kRoom);
        QTRY_COMPARE(m_recorder->count("info"), 1);
    }

    void exitReasonsAndLinkCondition() {
        nim_test::SetReply("chatroom_exit", 200);
        // An earlier exit left its line: this one's is one more.
        const QString exited = "chat room exit callback   Roomid =9501 error_code=200 exit_reason=0";
        // The log grows over the whole run, so the new line is recognised by the count and not by
        // its presence.
        const int exitsBefore = LogLines(exited).size();
        ChatRoomModule::Exit(kRoom);
        QTRY_VERIFY(LogLines(exited).size() > exitsBefore);
        QCOMPARE(Sent("chatroom_exit").front().args.value("room_id").toInt(), int(kRoom));
        nim_test::InjectPush("chatroom_exit", QJsonObject{{"room_id", kRoom}, {"reason", 3}});
        QTRY_COMPARE(m_recorder->count("exit"), 1);
        // The own exit comes back with reason 0 and is only logged; the pushed one with reason 3
        // is also emitted.
        QCOMPARE(m_recorder->names(), QStringList{"exit"});  // reason 0 emitted nothing
        QCOMPARE(m_recorder->last("exit").number, 3);
        QCOMPARE(m_recorder->last("exit").room, kRoom);
        // The link condition is logged and passed on; a room lost after it was left is not entered again.
        nim_test::InjectPush("chatroom_link_condition", QJsonObject{{"room_id", kRoom}, {"condition", 2}});
        QTRY_COMPARE(m_recorder->count("linkCondition"), 1);
        QVERIFY(!LogLines("chat room connection status callback   Roomid =9501 LinkTpye=2").isEmpty());
        // The room was left above, so condition 2 finds nothing to enter again, and no task is
        // pending.
        QVERIFY(!LogLines("room left, not entered again  Roomid =9501").isEmpty());
        QCOMPARE(m_recorder->last("linkCondition").number, 2);
        QCOMPARE(m_delayed.pending(), 0);
    }

    // A room lost with the IM link is entered again; while the link is not back its tokens are asked
    // again within the bound, then entering again gives up. Other conditions enter nothing.
    void lostLinkEntersTheRoomAgain() {
        nim_test::SetReply("chatroom_request_token", 200, QJsonObject{{"token", "t-6"}});
        nim_test::SetReply("chatroom_enter", 200);
        ChatRoomModule::Enter(kRoom);
        QTRY_COMPARE(m_recorder->count("info"), 1);
        nim_test::InjectPush("chatroom_link_condition", QJsonObject{{"room_id", kRoom}, {"condition", 1}});
        QTRY_COMPARE(m_recorder->count("linkCondition"), 1);
        QVERIFY(SyncSdk());
        // Condition 1 is passed on as a signal but schedules nothing; condition 2 below does.
        QCOMPARE(m_delayed.pending(), 0);

        nim_test::InjectPush("chatroom_link_condition", QJsonObject{{"room_id", kRoom}, {"condition", 2}});
        QTRY_COMPARE(m_delayed.pending(), 1);
        // Cleared so that the single enter checked below is the one made by the delayed task.
        nim_test::ClearSentRequests();
        QVERIFY(m_delayed.runOne());
        QTRY_COMPARE(m_recorder->count("info"), 2);
        QCOMPARE(int(Sent("chatroom_enter").size()), 1);

        nim_test::SetReply("chatroom_request_token", 415);  // no IM link: "not logged in"
        nim_test::InjectPush("chatroom_link_condition", QJsonObject{{"room_id", kRoom}, {"condition", 2}});
        // The lost link scheduled the first task. Each failed token request then schedules the
        // next, until the bound is used up.
        for (int attempt = 1; attempt <= ChatRoomReEnter::kMaxAttempts; ++attempt) {
            QTRY_COMPARE(m_delayed.pending(), 1);
            QVERIFY(m_delayed.runOne());
        }
        QTRY_COMPARE(m_recorder->count("reEnterFailed"), 1);
        // The service's 415 is reported under the library's own "not logged in" code, not as 415.
        QCOMPARE(m_recorder->last("reEnterFailed").code, int(nim_chatroom::kNIMLocalResRoomNotLoggedIn));
        QVERIFY(SyncSdk());
        QCOMPARE(m_delayed.pending(), 0);
        ChatRoomModule::Exit(kRoom);
    }

    // While the IM login is away and comes back by itself (the services restarting), the room waits for it
    // past the bound and is entered once it is back; a login that failed for good still ends the attempts.
    void lostLinkWaitsForTheLoginToComeBack() {
        nim_test::SetReply("chatroom_request_token", 200, QJsonObject{{"token", "t-7"}});
        nim_test::SetReply("chatroom_enter", 200);
        ChatRoomModule::Enter(kRoom);
        QTRY_COMPARE(m_recorder->count("info"), 1);
        nim_test::SetReply("chatroom_request_token", 415);
        // Set by hand to act as a login that is away but coming back; the re-entering looks at
        // this status when an attempt fails.
        g_pIMLoginState->status = kIMLoginStatusUnlinked;
        nim_test::InjectPush("chatroom_link_condition", QJsonObject{{"room_id", kRoom}, {"condition", 2}});
        // Three times the bound, to show that attempts made while the login is away do not use it
        // up.
        for (int attempt = 1; attempt <= 3 * ChatRoomReEnter::kMaxAttempts; ++attempt) {
            QTRY_COMPARE(m_delayed.pending(), 1);
            QVERIFY(m_delayed.runOne());
        }
        QTRY_COMPARE(m_delayed.pending(), 1);
        QCOMPARE(m_recorder->count("reEnterFailed"), 0);
        // The status and the token reply are both restored before the waiting task runs, so this
        // one attempt succeeds.
        g_pIMLoginState->status = kIMLoginStatusLoggedIn;
        nim_test::SetReply("chatroom_request_token", 200, QJsonObject{{"token", "t-8"}});
        QVERIFY(m_delayed.runOne());
        QTRY_COMPARE(m_recorder->count("info"), 2);

        nim_test::SetReply("chatroom_request_token", 415);
        // With a login that failed for good the bound applies again, and kMaxAttempts tasks end in
        // "reEnterFailed".
        g_pIMLoginState->status = kIMLoginStatusFailed;
        nim_test::InjectPush("chatroom_link_condition", QJsonObject{{"room_id", kRoom}, {"condition", 2}});
        for (int attempt = 1; attempt <= ChatRoomReEnter::kMaxAttempts; ++attempt) {
            QTRY_COMPARE(m_delayed.pending(), 1);
            QVERIFY(m_delayed.runOne());
        }
        QTRY_COMPARE(m_recorder->count("reEnterFailed"), 1);
        QVERIFY(SyncSdk());
        QCOMPARE(m_delayed.pending(), 0);
        // Put back because loginAndInit logs in only once and later tests rely on this status.
        g_pIMLoginState->status = kIMLoginStatusLoggedIn;
        ChatRoomModule::Exit(kRoom);
    }

    // The IM link drops and its login comes back by itself (the services restarted: they remember no room
    // and say nothing of it): the room counts as lost at the drop and is entered again the moment the login
    // is back, once; the delayed try scheduled at the drop then does nothing.
    void droppedImLinkEntersTheRoomAgainOnceLoggedIn() {
        nim_test::SetReply("chatroom_request_token", 200, QJsonObject{{"token", "t-9"}});
        nim_test::SetReply("chatroom_enter", 200);
        ChatRoomModule::Enter(kRoom);
        QTRY_COMPARE(m_recorder->count("info"), 1);
        nim_test::SetReloginDelay(50);
        nim_test::ClearSentRequests();
        QVERIFY(nim_test::DropLink());
        QTRY_COMPARE(m_recorder->count("linkCondition"), 1);
        QCOMPARE(m_recorder->last("linkCondition").number, int(nim_chatroom::kNIMChatRoomLinkConditionDead));
        // The second "info" comes without any runOne, so it was the returned login that entered
        // the room.
        QTRY_COMPARE(m_recorder->count("info"), 2);
        QCOMPARE(g_pIMLoginState->status.load(), int(kIMLoginStatusLoggedIn));
        QCOMPARE(int(Sent("chatroom_enter").size()), 1);
        // The task scheduled at the drop is still waiting. Running it must add no request, as the
        // token count of 1 shows.
        QCOMPARE(m_delayed.pending(), 1);
        QVERIFY(m_delayed.runOne());
        QVERIFY(SyncSdk());
        QCOMPARE(int(Sent("chatroom_request_token").size()), 1);
        // A service that kept the room tells of its lost link after the login: it was entered again already.
        nim_test::InjectPush("chatroom_link_condition", QJsonObject{{"room_id", kRoom}, {"condition", 2}});
        QVERIFY(SyncSdk());
        // Still 1, so the late push is not even passed on as a signal.
        QCOMPARE(m_recorder->count("linkCondition"), 1);
        QCOMPARE(m_delayed.pending(), 0);
        // A room left is not entered again by the next drop.
        ChatRoomModule::Exit(kRoom);
        // With the room left, no chat-room signal tells when the login is back, so one more of
        // these log lines is awaited.
        const QString back = "IIM Relogin callback function，Login Success";
        const int logins = LogLines(back).size();
        QVERIFY(nim_test::DropLink());
        QTRY_COMPARE(LogLines(back).size(), logins + 1);
        QVERIFY(SyncSdk());
        QCOMPARE(m_recorder->count("info"), 2);
        QCOMPARE(int(Sent("chatroom_request_token").size()), 1);
        // init() does not touch this delay, so it is set here for the tests that follow.
        nim_test::SetReloginDelay(1000);
    }

    // The service's word on each own message reaches the classroom, refusals included: its code, type,
    // client id and attachment.
    void sendAcknowledgementsReachTheClassroom_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("delivered") << 200;
        QTest::newRow("not in the room") << 403;
        QTest::newRow("muted") << int(nim_chatroom::kNIMResRoomBeMuted);
    }
    void sendAcknowledgementsReachTheClassroom() {
        QFETCH(int, code);
        nim_test::SetReply("chatroom_send_msg", code);
        std::mutex mutex;
        QStringList acks;
        // The recorder does not watch this signal, so the test connects to it itself. The
        // connection is direct: the slot runs on the emitting thread, hence the mutex around acks.
        const QMetaObject::Connection watch = connect(
            nim_zelquor::ChatRoomCallback::GetInstance(),
            &nim_zelquor::ChatRoomCallback::signal_ChatRoomSendAck, this,
            [&](int64_t room, int ackCode, int type, const std::string& id, const std::string& attach) {
                std::lock_guard<std::mutex> lock(mutex);
                acks << QString("%1 %2 %3 %4 %5")
                            .arg(room)
                            .arg(ackCode)
                            .arg(type)
                            .arg(QString::fromStdString(id), QString::fromStdString(attach));
            },
            Qt::DirectConnection);
        const std::string id = ChatRoomModule::SendTextMessage(kRoom, "hello");
        QVERIFY(SyncSdk());
        // The lambda is called anew for each poll and holds the lock only while it looks, so the
        // slot can add to the list in between.
        QTRY_VERIFY([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !acks.isEmpty();
        }());
        // The slot refers to local variables, so it is disconnected before they go away, and
        // before acks is read without the lock.
        disconnect(watch);
        // Compares the whole list, so a second acknowledgement would fail. The id must be the one
        // SendTextMessage returned, and the attachment of a text message is the text itself.
        QCOMPARE(acks, QStringList{QString("%1 %2 %3 %4 hello")
                                       .arg(kRoom)
                                       .arg(code)
                                       .arg(int(nim_chatroom::kNIMChatRoomMsgTypeText))
                                       .arg(QString::fromStdString(id))});
    }

    void memberQueryAsksTwiceAndEmitsEachNonEmptyAnswer_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("members");
        QTest::addColumn<int>("emitted");
        QTest::newRow("two answers") << 200 << 2 << 2;
        QTest::newRow("empty") << 200 << 0 << 0;
        QTest::newRow("failed") << 500 << 2 << 0;
    }

    void memberQueryAsksTwiceAndEmitsEachNonEmptyAnswer() {
        QFETCH(int, code);
        QFETCH(int, members);
        QFETCH(int, emitted);
        QJsonArray list;
        for (int i = 0; i < members; ++i)
            list.append(QJsonObject{
                {"account_id", QString::number(10002 + i)}, {"nick", "小明"}, {"state", 1}, {"type", 0}});
        nim_test::SetReply("chatroom_get_members", code, QJsonObject{{"members", list}});
        // A failed query logs 0 members even though the scripted reply lists two, so the "failed"
        // row expects "error_code=500  Members=0".
        const QString replyLine =
            QString("error_code=%1  Members=%2").arg(code).arg(code == 200 ? members : 0);
        const int before = LogLines(replyLine).size();
        ChatRoomModule::QueryOnlineMembers(kRoom);
        QTRY_COMPARE(int(Sent("chatroom_get_members").size()), 2);
        // One query sends two requests, so two more lines are expected. This wait also makes sure
        // that both answers were handled before the signals are counted.
        QTRY_COMPARE(LogLines(replyLine).size(), before + 2);
        QTRY_COMPARE(m_recorder->count("members"), emitted);
        const auto asked = Sent("chatroom_get_members");
        // The two requests differ in the type alone, 0 and then 1; offset and limit are 0 in both.
        QCOMPARE(asked[0].args.value("type").toInt(), 0);
        QCOMPARE(asked[1].args.value("type").toInt(), 1);
        for (const auto& a : asked) {
            QCOMPARE(a.args.value("time_offset").toInt(), 0);
            QCOMPARE(a.args.value("limit").toInt(), 0);
        }
        // The accounts count up from 10002, so the second and last of the two is 10003.
        if (emitted) QCOMPARE(m_recorder->last("members").members.back().account_id_, std::string("10003"));
    }

    void kickAndMuteRequests() {
        ChatRoomModule::KickMember(kRoom, "10002", "");
        ChatRoomModule::SetMemberMuted(kRoom, "10003", true);
        ChatRoomModule::SetMemberMuted(kRoom, "10003", false);
        // The mute requests were made after the kick, so once both are there the kick can be read
        // as well.
        QTRY_COMPARE(int(Sent("chatroom_set_member_attribute").size()), 2);
        const QJsonObject kick = Sent("chatroom_kick").front().args;
        QCOMPARE(kick.value("account").toString(), QString("10002"));
        QCOMPARE(kick.value("notify_ext").toString(), QString());
        const auto mute = Sent("chatroom_set_member_attribute");
        QCOMPARE(mute[0].args.value("account").toString(), QString("10003"));
        // Muting and unmuting both go out as attribute -2; opt tells which of them is meant.
        QCOMPARE(mute[0].args.value("attribute").toInt(), -2);
        QCOMPARE(mute[0].args.value("opt").toBool(), true);
        QCOMPARE(mute[1].args.value("opt").toBool(), false);
        QTRY_VERIFY(
            !LogLines("asynchronous kick out member callback    Roomid =9501 errorcode=200").isEmpty());
        QVERIFY(!LogLines("IM Chat room module, asynchronous kick out members  room_id = 9501 accid = 10002")
                     .isEmpty());
        QTRY_COMPARE(LogLines("set member status callback   Roomid =9501 errorcode=200").size(), 2);
        // The replies to kicks and mutes are logged and nothing more, so the log is the only place
        // to read their codes.
        QVERIFY(m_recorder->events().isEmpty());
    }

    // The one run on the real timer of the SDK thread.
    void theDelayedEnterRunsOnItsOwn() {
        // Without a scheduler the module falls back to its own timer, so this test takes real
        // time.
        ChatRoomReEnter::Instance().SetScheduler(nullptr);
        nim_test::SetReply("chatroom_request_token", 200, QJsonObject{{"token", "t-5"}});
        nim_test::SetReply("chatroom_enter", 408);
        ChatRoomModule::Enter(kRoom);
        QTRY_COMPARE(int(Sent("chatroom_enter").size()), 1);
        // Changed only after the first enter was sent, so that one gets 408 and the delayed one
        // 200.
        nim_test::SetReply("chatroom_enter", 200);
        // Waits up to four times the delay, to leave room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count("info"), 1, 4 * ChatRoomReEnter::kDelayMs);
        QCOMPARE(int(Sent("chatroom_enter").size()), 2);
        ChatRoomModule::Exit(kRoom);
        // initTestCase runs only once, so the catching scheduler has to be put back here for the
        // remaining tests.
        ChatRoomReEnter::Instance().SetScheduler([this](int delayMs, ChatRoomReEnter::Task task) {
            std::lock_guard<std::mutex> lock(m_delayed.mutex);
            m_delayed.tasks.emplace_back(delayMs, std::move(task));
        });
    }

    void pictureIsSentOnlyAfterASuccessfulUpload_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("sent");
        QTest::newRow("uploaded") << 200 << "http://127.0.0.1:9/nos/ab.png" << true;
        // The address is the same as in the row above, so the code alone must stop the message.
        QTest::newRow("failed") << 500 << "http://127.0.0.1:9/nos/ab.png" << false;
        QTest::newRow("no url") << 200 << "" << false;
    }

    void pictureIsSentOnlyAfterASuccessfulUpload() {
        QFETCH(int, code);
        QFETCH(QString, url);
        QFETCH(bool, sent);
        nim::IMImage image;
        image.md5_ = "0cc175b9c0f1b6a831c399e269772661";
        image.size_ = 1234;
        image.file_extension_ = ".png";
        image.width_ = 2;
        image.height_ = 3;
        // Calls the upload callback directly with a made-up result; nothing is uploaded in this
        // test.
        QVERIFY(OnSdk([&] {
            nim_zelquor::ChatRoomCallback::OnImageUploadCallback(code, url.toStdString(), image, kRoom);
        }));
        QVERIFY(SyncSdk());
        const auto messages = Sent("chatroom_send_msg");
        QCOMPARE(int(messages.size()), sent ? 1 : 0);
        if (!sent) {
            QVERIFY(!LogLines(QString("picture upload failed, not sent  Roomid =9501 ResCode=%1").arg(code))
                         .isEmpty());
            // Without a message there is nothing more to compare, and front() on the empty list
            // would be undefined.
            return;
        }
        const QJsonObject msg = messages.front().args.value("msg").toObject();
        QCOMPARE(msg.value("msg_type").toInt(), 1);
        // The image was passed in without its address. It is set only now, so that the expected
        // attachment matches the one the callback built from the uploaded address.
        image.url_ = url.toStdString();
        QCOMPARE(msg.value("msg_attach").toString().toStdString(), ChatRoomJson::ImageAttachment(image));
    }

    void pictureUploadThatFailsSendsNothing() {
        // The upper-case extension is on purpose: the ticket request below must carry it as "PNG",
        // with its case kept and without the dot.
        const QString picture = m_work.write(
            "pic.PNG",
            QByteArray::fromHex(
                "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cf"
                "c0f01f0005000201b0cc2b5e0000000049454e44ae426082"));
        nim_test::SetReply("nos_upload_ticket", 415);
        ChatRoomModule::SendImageMessage(kRoom, picture);
        QTRY_VERIFY(!LogLines("picture upload failed, not sent  Roomid =9501 ResCode=415").isEmpty());
        const QJsonObject ticket = Sent("nos_upload_ticket").front().args;
        QCOMPARE(ticket.value("ext").toString(), QString("PNG"));
        QCOMPARE(ticket.value("size").toInt(), int(QFileInfo(picture).size()));
        // The upload address does not answer.
        nim_test::SetReply("nos_upload_ticket", 200,
                           QJsonObject{{"upload_url", "http://127.0.0.1:1/nos/upload"}, {"token", "x"}});
        ChatRoomModule::SendImageMessage(kRoom, picture);
        // A refused ticket and an unreachable upload address both end as 415, so this is the
        // second such line.
        QTRY_COMPARE(LogLines("picture upload failed, not sent  Roomid =9501 ResCode=415").size(), 2);
        // A missing file is not uploaded at all.
        ChatRoomModule::SendImageMessage(kRoom, m_work.file("gone.png"));
        QTRY_VERIFY(!LogLines("picture upload failed, not sent  Roomid =9501 ResCode=414").isEmpty());
        QVERIFY(SyncSdk());
        QVERIFY(Sent("chatroom_send_msg").empty());
        // Three pictures were sent but only two tickets asked for: the missing file was refused
        // with 414 before any request.
        QCOMPARE(int(Sent("nos_upload_ticket").size()), 2);
    }
};

// Creates a QCoreApplication, whose event loop the recorder's slots need; no display is required.
QTEST_GUILESS_MAIN(TestChatRoomModule)
#include "test_chatroom_module.moc"
