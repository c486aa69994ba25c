// A student's hand-raising and on-mic publish against kelvora-services on its own thread, with the
// teacher on the business server and in the room: the hand button, the queue rows, the put-on that
// publishes the microphone, on-mic messages only from the teacher, and no sound player on a student's
// machine.
#include <QTest>

#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QTcpServer>
#include <QToolButton>

#include <memory>

#include "classhallform.h"
#include "classhalllauncher.h"
#include "fakepcm.h"
#include "joiningwidget.h"
#include "onmickit.h"
#include "roadkit.h"
#include "screenshot.h"
#include "testuser.h"

using namespace ClassroomTestKit;
using namespace RoadKit;
using namespace OnMicKit;

class TestRoadOnMicStudent : public RoadSuite {
    Q_OBJECT

    std::unique_ptr<BusinessPeer> m_teacherLink;
    std::unique_ptr<ImPeer> m_teacher;
    std::unique_ptr<ImPeer> m_other;

    // The student's window in a lesson with the camera shared and hand-raising open.
    ClassHallForm* openInHandRaising() {
        ClassFunctionFlagV2Request flags;
        flags.set_classid(kClass);
        flags.set_classfuncstatus(1);
        flags.set_classrowofwheat(1);
        if (!m_teacherLink->send(flags) || !m_teacherLink->next<ClassFunctionFlagV2Response>())
            return nullptr;
        return open(0);
    }

    static QStringList RowIds(ClassHallForm* window) {
        QStringList out;
        for (const ConsumerInfo& info : window->micQueue()) out << QString::number(info.userId);
        return out;
    }

    QString queueList(const QStringList& ids) {
        QJsonArray data;
        for (const QString& id : ids) {
            const QString nick = id == "10002"   ? QString::fromUtf8("小明")
                                 : id == "10003" ? QString::fromUtf8("小红")
                                                 : "n" + id;
            data.append(QJsonObject{{"UserId", id}, {"NickName", nick}});
        }
        QJsonObject body{{"Msg_type", 9}, {"Status", 1}, {"Data", data}};
        return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

private slots:
    void initTestCase() {
        LiveControl::SetRecording(true);
        QString error;
        QVERIFY2(startSession(kStudent, "student", QString::fromUtf8("小明"), &error), qPrintable(error));
        m_teacherLink.reset(new BusinessPeer);
        QVERIFY(m_teacherLink->login(kTeacher, "teacher", "teacher123"));
        QVERIFY(m_teacherLink->setLesson(kClass, 1));
        m_teacher.reset(new ImPeer);
        QVERIFY(m_teacher->login("10001"));
        QVERIFY(m_teacher->enterRoom(kRoom, QString::fromUtf8("王老师")));
        m_other.reset(new ImPeer);
        QVERIFY(m_other->login("10003"));
        QVERIFY(m_other->enterRoom(kRoom, QString::fromUtf8("小红")));
    }

    void init() {
        resetRecords();
        m_log->watch({"PushStreamUrlRequest", "ClassStudentOnWheatRequest",
                      "ClassStudentOnWheatSuccessRequest", "OnWheatOrderAndStatusRequest"});
        // A program by the player's name: a student's window must still never start it.
        QFile::remove(m_work->file("Orvindo"));
        QFile::copy("/bin/sleep", m_work->file("Orvindo"));
    }

    void cleanup() {
        if (ClassHallForm* window = m_launcher->classHall()) QVERIFY(closeWindow(window));
    }

    void cleanupTestCase() {
        m_teacher.reset();
        m_other.reset();
        m_teacherLink.reset();
        endSession();
    }

    // The hand goes up; the teacher's list brings the own row; put on by the teacher, the student
    // publishes sound only and says so to the room and the server; taken off, the publish stops.
    void raisePublishAndOff() {
        ClassHallForm* window = openInHandRaising();
        QVERIFY(window);
        auto* hand = child<QToolButton>(window, "toolButton_handStatus");
        QVERIFY(hand->isVisible() && hand->isEnabled());
        // Entering asks the server for the queue (again after 3 s when a busy machine answers late).
        QTRY_VERIFY(m_log->count("OnWheatOrderAndStatusRequest") >= 1);

        hand->click();
        QVERIFY(!hand->isEnabled());
        QTRY_COMPARE(m_log->count("ClassStudentOnWheatRequest"), 1);
        QVERIFY(m_log->lines("ClassStudentOnWheatRequest")[0].contains("userid: 10002 teacherid: 10001"));

        QVERIFY(m_teacher->sendControl(kRoom, queueList({"10003", "10002"})));
        QTRY_COMPARE(RowIds(window), (QStringList{"10003", "10002"}));
        QCOMPARE(child<QLabel>(window, "label_queue")->text(), QString::fromUtf8("正在排队:2/5"));
        QVERIFY(!hand->isEnabled());
        SaveScreenshot(window, "onmic_student_queued");

        // Another member cannot put the student on.
        QVERIFY(m_other->sendControl(kRoom, Body(8, 1, "10002", "x")));
        QTest::qWait(500);
        QCOMPARE(m_log->count("PushStreamUrlRequest"), 0);

        const int before = Messages(*m_teacher).size();
        QVERIFY(m_teacher->sendControl(kRoom, Body(8, 1, "10002", QString::fromUtf8("小明"))));
        QTRY_VERIFY(window->isOnMicPublishing());
        QVERIFY(m_log->lines("PushStreamUrlRequest")[0].contains("student_uid: 10002"));
        QTRY_COMPARE(Messages(*m_teacher).mid(before), QStringList{"10 1 10002"});
        QTRY_COMPARE(m_log->count("ClassStudentOnWheatSuccessRequest"), 1);
        QCOMPARE(QString::fromStdString(LiveControl::State().publishStream),
                 QString("release-501-onwheat-10002"));
        QVERIFY(LiveControl::State().micOn);
        QVERIFY(!LiveControl::State().cameraOn);

        // A student's machine never plays the on-mic sound, not even for itself.
        window->slot_UserSelf_CurrOnWheatUiStatModify(kClass, true, "10002");
        window->slot_ChatRoom_StudentShangMaiStatusCallBack(kRoom, true, "10002");
        QCOMPARE(window->soundPlayerPid(), 0);

        QVERIFY(m_other->sendControl(kRoom, Body(8, 0, "10002", "x")));
        QTest::qWait(500);
        QVERIFY(window->isOnMicPublishing());

        QVERIFY(m_teacher->sendControl(kRoom, Body(8, 0, "10002", QString::fromUtf8("小明"))));
        QTRY_VERIFY(!window->isOnMicPublishing());
        QTRY_VERIFY(LiveControl::State().publishStream.empty());
        QCOMPARE(RowIds(window), QStringList{"10003"});
        QVERIFY(hand->isEnabled());
    }

    // Another student put on while this one publishes, or a queue list without it: the own publish and
    // row go.
    void anotherPutOnStopsTheOwnPublish() {
        ClassHallForm* window = openInHandRaising();
        QVERIFY(window);
        QVERIFY(m_teacher->sendControl(kRoom, queueList({"10002", "10003"})));
        QTRY_COMPARE(RowIds(window).size(), 2);
        QVERIFY(m_teacher->sendControl(kRoom, Body(8, 1, "10002", "n")));
        QTRY_VERIFY(window->isOnMicPublishing());
        QVERIFY(m_teacher->sendControl(kRoom, Body(8, 1, "10003", "n")));
        QTRY_VERIFY(!window->isOnMicPublishing());
        QTRY_VERIFY(LiveControl::State().publishStream.empty());
        QCOMPARE(RowIds(window), QStringList{"10003"});

        // A queue list without the own entry also ends the own publish.
        QVERIFY(m_teacher->sendControl(kRoom, queueList({"10003", "10002"})));
        QTRY_COMPARE(RowIds(window).size(), 2);
        QVERIFY(m_teacher->sendControl(kRoom, Body(8, 1, "10002", "n")));
        QTRY_VERIFY(window->isOnMicPublishing());
        QVERIFY(m_teacher->sendControl(kRoom, queueList({"10003"})));
        QTRY_VERIFY(!window->isOnMicPublishing());
        QTRY_VERIFY(LiveControl::State().publishStream.empty());
        QCOMPARE(RowIds(window), QStringList{"10003"});
    }

    // The student on the microphone is whoever the teacher's latest message put on, and nobody once that
    // student is taken off; a put-on of another student that comes before the own push address ends the
    // own put-on, so the address starts no publish.
    void currentFollowsTheLatestMessage() {
        // The server forgets this student's earlier round, as the teacher's take-off tells it.
        OffWheatRequest off;
        off.set_teacherid(kTeacher);
        off.set_offwheatstudentid(kStudent);
        off.set_classid(kClass);
        QVERIFY(m_teacherLink->send(off) && m_teacherLink->next<OffWheatResponse>());
        ClassHallForm* window = openInHandRaising();
        QVERIFY(window);
        // The server's queue, asked for on entering, comes first.
        QTRY_VERIFY(m_log->count("OnWheatOrderAndStatusRequest") >= 1);
        QTRY_VERIFY(!window->findChild<JoiningWidget*>());
        QVERIFY(m_teacher->sendControl(kRoom, queueList({"10002", "10003", "10004"})));
        QTRY_COMPARE(RowIds(window).size(), 3);
        QVERIFY(m_teacher->sendControl(kRoom, Body(8, 1, "10003", "n")));
        QTRY_COMPARE(window->currentOnMicId(), kStudent2);
        QVERIFY(m_teacher->sendControl(kRoom, Body(8, 0, "10003", "n")));
        QTRY_COMPARE(RowIds(window), (QStringList{"10002", "10004"}));
        QCOMPARE(window->currentOnMicId(), 0);

        QVERIFY(m_teacher->sendControl(kRoom, Body(8, 1, "10002", "n")));
        QVERIFY(m_teacher->sendControl(kRoom, Body(8, 1, "10004", "n")));
        QTRY_COMPARE(window->currentOnMicId(), qint64(10004));
        QTRY_COMPARE(m_log->count("PushStreamUrlRequest"), 1);
        QTest::qWait(500);
        QVERIFY(!window->isOnMicPublishing());
        QVERIFY(LiveControl::State().publishStream.empty());
        QCOMPARE(RowIds(window), QStringList{"10004"});
        QVERIFY(child<QToolButton>(window, "toolButton_handStatus")->isEnabled());
    }

    // Five entries disable the hand of a student not queued; fewer enable it again. Hand-raising switched
    // off by the teacher (not by another member) empties the queue and hides the controls.
    void fullQueueAndSwitchOff() {
        ClassHallForm* window = openInHandRaising();
        QVERIFY(window);
        auto* hand = child<QToolButton>(window, "toolButton_handStatus");
        QVERIFY(m_teacher->sendControl(kRoom, queueList({"7", "8", "9", "11", "12", "13", "bad"})));
        QTRY_COMPARE(RowIds(window), (QStringList{"7", "8", "9", "11", "12"}));
        QVERIFY(!hand->isEnabled());
        QVERIFY(m_teacher->sendControl(kRoom, queueList({"7", "8", "9", "11"})));
        QTRY_COMPARE(RowIds(window).size(), 4);
        QVERIFY(hand->isEnabled());

        QVERIFY(m_other->sendControl(kRoom, Body(7, 0)));
        QTest::qWait(500);
        QCOMPARE(RowIds(window).size(), 4);
        QVERIFY(hand->isVisible());

        QVERIFY(m_teacher->sendControl(kRoom, Body(7, 0)));
        QTRY_VERIFY(window->micQueue().isEmpty());
        QVERIFY(!hand->isVisible());
        QCOMPARE(child<QListWidget>(window, "listWidget_raiseHandList")->count(), 0);
        QVERIFY(m_teacher->sendControl(kRoom, Body(7, 1)));
        QTRY_VERIFY(hand->isVisible());
        QVERIFY(hand->isEnabled());
    }

    // Put on with a microphone that cannot open: the sound-only publish fails from its first try (the
    // media node took the connection but nothing was sent), is tried three times more, then the room hears
    // that going on-mic failed; it never heard of a success.
    void microphoneThatCannotOpenGivesUp() {
        kvos::FakePcmFactory noSound;
        noSound.setDeviceLost(true);
        QTcpServer node;  // takes the connection and never answers
        QVERIFY(node.listen(QHostAddress::LocalHost));
        kvos::PcmFactory::setInstance(&noSound);
        LiveControl::SetMediaKey("k3y");
        LiveControl::SetMediaServer("rtmp://127.0.0.1:" + std::to_string(node.serverPort()) + "/live");
        const auto restore = qScopeGuard([] {
            kvos::PcmFactory::setInstance(nullptr);
            LiveControl::SetMediaKey("");
            LiveControl::SetMediaServer("");
        });
        ClassHallForm* window = openInHandRaising();
        QVERIFY(window);
        QVERIFY(m_teacher->sendControl(kRoom, queueList({"10002"})));
        QTRY_COMPARE(RowIds(window), QStringList{"10002"});
        const int before = Messages(*m_teacher).size();
        QVERIFY(m_teacher->sendControl(kRoom, Body(8, 1, "10002", QString::fromUtf8("小明"))));
        QTRY_VERIFY_WITH_TIMEOUT(Messages(*m_teacher).mid(before).contains("10 0 10002"), 20000);
        QVERIFY(!Messages(*m_teacher).mid(before).contains("10 1 10002"));
        QCOMPARE(LiveControl::CallCount("StartPublish"), 4);
        QVERIFY(!window->isOnMicPublishing());
        QCOMPARE(m_log->count("ClassStudentOnWheatSuccessRequest"), 0);
        SaveScreenshot(window, "onmic_student_no_microphone");
    }
};

// Run as root (CI), the suite runs as an unprivileged user, as users do.
KV_SUITE_RUNS_AS_TEST_USER

QTEST_MAIN(TestRoadOnMicStudent)
#include "test_road_onmic_student.moc"
