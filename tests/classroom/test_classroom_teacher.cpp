// The classroom window of the class's teacher against kelvora-services in this process (own thread), with
// a student in a second process (classroom_peer) that must see the lesson begin and end; the start-lesson
// request under its resend rule; leaving as the teacher.
#include <QTest>

#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

#include "childprocess.h"
#include "classhallform.h"
#include "classhalllauncher.h"
#include "classroomtestkit.h"
#include "joiningwidget.h"
#include "log.h"
#include "tempworkdir.h"
#include "treepath.h"
#include "userself.h"

using namespace ClassroomTestKit;

namespace {
// The student in its own process, read line by line.
class StudentProcess {
public:
    // Only confirms that the process started within 5 s. Whether the student is in the room shows
    // later in its state lines, so callers follow this with waitFor().
    bool start(const QString& ini) {
        // The child's stderr goes straight to the test's own stderr, which leaves stdout to carry
        // nothing but the lines that waitFor() reads.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(KV_CLASSROOM_PEER, {ini, "10002", "student", QString::fromUtf8("小明"), "0"});
        return m_process.waitForStarted(5000);
    }
    // Waits for a state line that contains every given part.
    bool waitFor(const QStringList& parts, int timeoutMs = 15000) {
        // Waiting through qWaitFor keeps this process's event loop turning, so the teacher's
        // window goes on working while the student is awaited. The condition is tried again until
        // it holds or the time is up.
        return QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine()) m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
                for (int i = m_seen; i < m_lines.size(); ++i) {
                    bool all = true;
                    for (const QString& part : parts) all = all && m_lines[i].contains(part);
                    if (all) {
                        m_seen = i + 1;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }
    // Asks the child to quit, closes its input and allows it 10 s before killing it. Calling this
    // on a process that has already ended does nothing.
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) m_process.kill();
    }
    QStringList lines() const { return m_lines; }

private:
    ChildProcess m_process;
    QStringList m_lines;
    // Index in m_lines of the first line that no successful wait has used up yet.
    int m_seen = 0;
};
}  // namespace

// The cases share one login, made in initTestCase(), and one server, so what a case leaves there
// is seen by the next. Qt Test runs the slots in the order declared, with init() and cleanup()
// around each case and each data row.
class TestClassroomTeacher : public ClassroomSuite {
    Q_OBJECT

    ClassHallForm* open() { return enter(Class501(1)); }
    // A window without a joining widget counts as showing no overlay.
    bool overlayShown(ClassHallForm* window) {
        auto* overlay = window->findChild<JoiningWidget*>();
        return overlay && overlay->isVisible();
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(startSession(kTeacher, "teacher", QString::fromUtf8("王老师"), &error), qPrintable(error));
        m_log->watch({"AccessLessonRequest", "EnterLessonV2Request", "StartLessonRequest",
                      "ClassFunctionFlagV2Request"});
    }

    // Dropping is switched off here as well, so a case that ended early cannot leave the next one
    // without answers.
    void init() {
        m_log->clear();
        m_business->setDropReplies(0);
    }

    // Closing the teacher's window also ends the lesson on the server, so a case may finish with
    // its lesson still running. A case that closed the window itself leaves nothing to do here.
    void cleanup() {
        if (ClassHallForm* window = m_launcher->classHall()) QVERIFY(closeWindow(window));
    }

    void cleanupTestCase() { endSession(); }

    // The teacher begins and ends the lesson; the student in the other process follows both.
    void lessonSeenByAStudentElsewhere() {
        StudentProcess student;
        QVERIFY(student.start(m_work->file("service.ini")));
        ClassHallForm* window = open();
        QVERIFY(window);
        // The student must be in the room before the lesson begins, or it could miss the teacher's
        // message and the later waits would not test the delivery.
        QVERIFY(student.waitFor({"page=1", "status=0", "room=1"}));

        // The page before the lesson.
        auto* classing = child<QToolButton>(window, "toolButton_classing");
        auto* classOver = child<QToolButton>(window, "toolButton_classOver");
        auto* camera = child<QToolButton>(window, "toolButton_camera");
        QVERIFY(child<QStackedWidget>(window, "stackedWidget_teacher")->isVisible());
        QCOMPARE(child<QStackedWidget>(window, "stackedWidget_teacher")->currentIndex(), 0);
        QVERIFY(!child<QStackedWidget>(window, "stackedWidget_student")->isVisible());
        QVERIFY(classing->isVisible() && !classOver->isVisible());
        QVERIFY(!camera->isEnabled());

        classing->click();
        // Checked straight after the click, before the event loop is run again to wait for the
        // answer that removes the overlay.
        QVERIFY(overlayShown(window));
        QTRY_COMPARE(window->classInfo().classStatus, 1);
        QVERIFY(!overlayShown(window));
        QVERIFY(classOver->isVisible() && !classing->isVisible());
        QVERIFY(camera->isEnabled());
        QCOMPARE(window->classInfo().teacherId, QString("10001"));
        QCOMPARE(child<QTextEdit>(window, "textEdit_teachername")->toPlainText(),
                 QString::fromUtf8("王老师"));
        QCOMPARE(m_log->lines("StartLessonRequest").size(), 1);
        QVERIFY(m_log->lines("StartLessonRequest")[0].contains(
            "ClassID: 501 status: 1 cdn_type: 1 TeacherId: 10001"));
        QVERIFY(student.waitFor({"page=2", "status=1", QString::fromUtf8("name=王老师")}));

        classOver->click();
        QTRY_COMPARE(window->classInfo().classStatus, 0);
        QVERIFY(classing->isVisible() && !classOver->isVisible());
        QVERIFY(window->classInfo().teacherId.isEmpty());
        QVERIFY(m_log->lines("StartLessonRequest").last().contains("status: 0"));
        QVERIFY(student.waitFor({"page=1", "status=0", QString::fromUtf8("name=暂未上课")}));
        student.stop();
    }

    // An answer that comes after the second resend stops the resends and removes the overlay.
    void startLessonAnsweredAfterTheSecondResend() {
        ClassHallForm* window = open();
        QVERIFY(window);
        m_log->clear();
        // Set only after the window is open, because entering needs its answers. The next two
        // replies are lost: requests 1 and 2 stay unanswered and request 3 gets through.
        m_business->setDropReplies(2);
        child<QToolButton>(window, "toolButton_classing")->click();
        QTRY_COMPARE(m_log->count("StartLessonRequest"), 1);
        // The time-out slot is called directly instead of waiting for the real timer. Each call
        // comes after the previous request has reached the log, which keeps the counts exact.
        window->slot_SendStartLessonReqTimeoutCallBack();
        QTRY_COMPARE(m_log->count("StartLessonRequest"), 2);
        QVERIFY(overlayShown(window));
        window->slot_SendStartLessonReqTimeoutCallBack();
        QTRY_COMPARE(window->classInfo().classStatus, 1);
        QCOMPARE(m_log->count("StartLessonRequest"), 3);
        QVERIFY(!overlayShown(window));
        for (const QString& line : m_log->lines("StartLessonRequest")) QVERIFY(line.contains("status: 1"));
        window->slot_SendStartLessonReqTimeoutCallBack();  // a stray tick sends nothing
        // Gives a wrongly sent request time to arrive. Without the pause the count would still be
        // 3 simply because nothing had landed yet.
        QTest::qWait(100);
        QCOMPARE(m_log->count("StartLessonRequest"), 3);
    }

    // A teacher who comes back into a running lesson starts without sharing, whatever the server says.
    void reentersARunningLessonWithoutSharing() {
        UserSelf* self = UserSelf::Instance();
        // The lesson is started through the session itself, with no window open, so the window
        // finds it already running when it enters.
        QVERIFY(self->SendStartLessonRequest(kClass, kTeacher, 1, 1));
        QVERIFY(self->SendClassFunctionFlagRequest(kClass, 1, 1, 0, 0, 0,
                                                   StreamUrlInfo{"rtmp://127.0.0.1/x", "", ""}));
        // The flags must have reached the server before the window enters; otherwise the zeros
        // checked below could just mean that nothing was shared yet.
        QTRY_COMPARE(m_log->count("ClassFunctionFlagV2Request"), 1);
        ClassHallForm* window = open();
        QVERIFY(window);
        QCOMPARE(window->classInfo().classStatus, 1);
        QCOMPARE(window->classInfo().teacherId, QString("10001"));
        QCOMPARE(window->classInfo().cameraShared, 0);
        QCOMPARE(window->classInfo().screenShared, 0);
        for (const char* name : {"toolButton_camera", "toolButton_areaShare", "toolButton_windowShare"}) {
            QVERIFY(child<QToolButton>(window, name)->isEnabled());
            QVERIFY(!child<QToolButton>(window, name)->isChecked());
        }
        QVERIFY(child<QToolButton>(window, "toolButton_classOver")->isVisible());
    }

    // Leaving as the teacher, with or without a lesson: the lesson ends, then the leave request; in the
    // room "3", the departure notice and the exit, in this order.
    void leavingAsTeacher_data() {
        QTest::addColumn<bool>("lesson");
        QTest::newRow("lesson running") << true;
        QTest::newRow("no lesson begun") << false;
    }
    void leavingAsTeacher() {
        QFETCH(bool, lesson);
        // This student is an IM connection within the test process, and it enters first so that it
        // receives the teacher's arrival notice too.
        ImPeer student;
        QVERIFY(student.login("10003"));
        QVERIFY(student.enterRoom(kRoom, QString::fromUtf8("小红")));
        ClassHallForm* window = open();
        QVERIFY(window);
        if (lesson) {
            child<QToolButton>(window, "toolButton_classing")->click();
            QTRY_COMPARE(window->classInfo().classStatus, 1);
        }
        // The arrival notice, and "2" when the lesson began.
        QTRY_COMPARE(student.pushes("chatroom_msg").size(), lesson ? 2 : 1);
        // Also the index of the first message sent on leaving. With a lesson it is 2, so "3" is at
        // 2, the departure at 3 and the total is 4; without one they are at 1 and 2, with a total
        // of 3.
        const int before = student.pushes("chatroom_msg").size();
        // Drops the requests from entering and starting, so the two lines expected below can only
        // come from leaving.
        m_log->clear();

        QVERIFY(closeWindow(window));
        QTRY_COMPARE(m_log->lines().size(), 2);
        // QTRY_COMPARE stops as soon as the count is 2, so the pause and second check are what
        // would catch a third request.
        QTest::qWait(100);
        QCOMPARE(m_log->lines().size(), 2);
        // Expected in both rows: the request to end the lesson goes out even when none was begun.
        QVERIFY(m_log->lines()[0].startsWith("StartLessonRequest") &&
                m_log->lines()[0].contains("status: 0"));
        QVERIFY(m_log->lines()[1].startsWith("EnterLessonV2Request") &&
                m_log->lines()[1].contains("handle_status: 0"));
        QTRY_COMPARE(student.pushes("chatroom_msg").size(), before + 2);
        const QJsonObject over = student.pushes("chatroom_msg")[before].value("msg").toObject();
        QCOMPARE(over.value("msg_type").toInt(), 100);
        QCOMPARE(over.value("msg_attach").toString(), QString("3"));
        // The departure notice carries its JSON as text inside msg_attach and has to be parsed
        // once more, unlike the bare "3" before it.
        const QJsonObject departure = QJsonDocument::fromJson(student.pushes("chatroom_msg")[before + 1]
                                                                  .value("msg")
                                                                  .toObject()
                                                                  .value("msg_attach")
                                                                  .toString()
                                                                  .toUtf8())
                                          .object();
        QCOMPARE(departure.value("Msg_type").toInt(), 11);
        QCOMPARE(departure.value("Status").toInt(), 0);
        // The exit arrives as a different kind of push from the messages above, so it is waited
        // for separately.
        QTRY_COMPARE(student.pushes("chatroom_notification")
                         .last()
                         .value("notification")
                         .toObject()
                         .value("id")
                         .toInt(),
                     302);
    }
};

QTEST_MAIN(TestClassroomTeacher)
#include "test_classroom_teacher.moc"
