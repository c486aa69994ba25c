// The classroom's window-free rules for what its requests and messages got back: business answers matched
// to the requests they answer (AnswerLedger), and own chat messages and notices the IM service refused or
// never acknowledged (ChatSendTracker).
#include <QTest>

#include "answerledger.h"
#include "chatsendtracker.h"
#include "nim_chatroom_def.h"

class TestClassroomAnswers : public QObject {
    Q_OBJECT
private slots:
    // A script of requests and answers; each answer's expected state. "s1" sent in state 1 (at the row's
    // time), "r1" resent in state 1, "d" a request the link dropped (not sent), "a1" an answer for state 1
    // ("a-" for none outstanding), "t" 31 s later.
    void answersFindTheirRequests_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("waitingAtEnd");
        QTest::newRow("one answered") << QStringList{"s1", "a1"} << false;
        QTest::newRow("in order") << QStringList{"s0", "s1", "a0", "a1"} << false;
        // The hand-raise gate: the request that opened it was dropped; its resend's answer opens it.
        QTest::newRow("unanswered flags: dropped, then resent") << QStringList{"d", "r1", "a1"} << false;
        // The request before the opening lost its answer (the services restarted): the opening's answer
        // stands for it, the opening still waits, and the resend's answer says open.
        QTest::newRow("unanswered flags: lost answer, resend")
            << QStringList{"s0", "s1", "a0", "r1", "a1"} << false;
        QTest::newRow("a late answer stands for the resend") << QStringList{"s0", "r1", "a1", "a-"} << false;
        QTest::newRow("stray answer") << QStringList{"a-"} << false;
        QTest::newRow("still waiting") << QStringList{"s0", "s1", "a0"} << true;
        QTest::newRow("lost after a long silence") << QStringList{"s0", "t", "s1", "a1"} << false;
        QTest::newRow("all lost") << QStringList{"s0", "s1", "t", "a-"} << false;
    }
    void answersFindTheirRequests() {
        QFETCH(QStringList, script);
        QFETCH(bool, waitingAtEnd);
        AnswerLedger ledger;
        qint64 now = 1000;
        for (const QString& step : script) {
            now += 10;
            const QString arg = step.mid(1);
            switch (step.at(0).toLatin1()) {
                case 's':
                    ledger.sent(arg.toInt(), now);
                    break;
                case 'r':
                    ledger.resent(arg.toInt(), now);
                    break;
                case 'd':
                    break;
                case 't':
                    now += AnswerLedger::kLostAfterMs + 1000;
                    break;
                case 'a':
                    QCOMPARE(ledger.answered(now), arg == "-" ? AnswerLedger::kNone : arg.toInt());
                    break;
            }
        }
        QCOMPARE(ledger.waiting(), waitingAtEnd);
    }

    // A refused message comes back once, with what it held; a delivered one and a stranger's do not.
    void refusedMessagesComeBack_data() {
        QTest::addColumn<QString>("ackedId");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("outOfRoom");
        QTest::newRow("delivered") << "m1" << 200 << false << false;
        QTest::newRow("not in the room") << "m1" << 403 << true << true;
        QTest::newRow("muted") << "m1" << int(nim_chatroom::kNIMResRoomBeMuted) << true << false;
        QTest::newRow("timed out") << "m1" << 408 << true << false;
        QTest::newRow("link gone") << "m1" << 415 << true << false;
        QTest::newRow("another's id") << "m9" << 403 << false << true;
        QTest::newRow("no id") << "" << 403 << false << true;
    }
    void refusedMessagesComeBack() {
        QFETCH(QString, ackedId);
        QFETCH(int, code);
        QFETCH(bool, refused);
        QFETCH(bool, outOfRoom);
        ChatSendTracker tracker;
        tracker.sent({"m1", "hello", QString(), QTextCursor(), 1000});
        ChatSendTracker::Message back;
        QCOMPARE(tracker.answered(ackedId.toStdString(), code, &back), refused);
        if (refused) {
            QCOMPARE(back.text, QString("hello"));
            QVERIFY(!ChatSendTracker::reason(code).isEmpty());
            QVERIFY(!tracker.answered("m1", code, &back));
        }
        QCOMPARE(ChatSendTracker::outOfRoom(code), outOfRoom);
    }

    // Never acknowledged: handed back once its time is up, not before.
    void unacknowledgedMessagesExpire() {
        ChatSendTracker tracker;
        tracker.sent({"m1", "first", QString(), QTextCursor(), 1000});
        tracker.sent({"m2", QString(), "/tmp/p.png", QTextCursor(), 5000});
        QVERIFY(tracker.expired(1000 + ChatSendTracker::kAckTimeoutMs - 1).empty());
        const auto first = tracker.expired(1000 + ChatSendTracker::kAckTimeoutMs);
        QCOMPARE(int(first.size()), 1);
        QCOMPARE(first.front().text, QString("first"));
        ChatSendTracker::Message back;
        QVERIFY(tracker.answered("m2", 200, &back) == false);
        QVERIFY(tracker.empty());
    }

    void noticesByWhatTheyTell_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("attach");
        QTest::addColumn<int>("notice");
        const int custom = nim_chatroom::kNIMChatRoomMsgTypeCustom;
        QTest::newRow("lesson begun") << custom << "2" << int(ChatSendTracker::kLessonNotice);
        QTest::newRow("lesson over") << custom << "3" << int(ChatSendTracker::kLessonNotice);
        QTest::newRow("camera") << custom << "5" << int(ChatSendTracker::kShareNotice);
        QTest::newRow("mute all") << custom << "7" << int(ChatSendTracker::kMuteNotice);
        QTest::newRow("hand-raise switch")
            << custom << R"({"Msg_type":7,"Status":1,"UserId":"","NickName":""})"
            << int(ChatSendTracker::kHandRaiseNotice);
        QTest::newRow("queue") << custom << R"({"Msg_type":9,"Status":1,"Data":[]})"
                               << int(ChatSendTracker::kHandRaiseNotice);
        QTest::newRow("put on") << custom << R"({"Msg_type":8,"Status":1})"
                                << int(ChatSendTracker::kNoNotice);
        QTest::newRow("flower") << custom << "1" << int(ChatSendTracker::kNoNotice);
        QTest::newRow("a text reading 2")
            << int(nim_chatroom::kNIMChatRoomMsgTypeText) << "2" << int(ChatSendTracker::kNoNotice);
        QTest::newRow("not JSON") << custom << "{" << int(ChatSendTracker::kNoNotice);
    }
    void noticesByWhatTheyTell() {
        QFETCH(int, type);
        QFETCH(QString, attach);
        QFETCH(int, notice);
        QCOMPARE(ChatSendTracker::noticeOf(type, attach.toStdString()), notice);
    }
};

QTEST_APPLESS_MAIN(TestClassroomAnswers)
#include "test_classroom_answers.moc"
