// A student's classroom streams in one process, against kelvora-services on its own thread and the
// stand-in live SDK without a live service: function flags taken only from the class's teacher, a share
// that ended not played again (whichever flag ended it), and the give-up after repeated channel-login
// failures.
#include <QTest>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <memory>

#include "Agreement.pb.h"
#include "basetipwidget.h"
#include "classhallform.h"
#include "classhalllauncher.h"
#include "classroomtestkit.h"
#include "czegosdkinterface.h"
#include "livecontrol.h"
#include "log.h"
#include "modalanswerer.h"
#include "roadkit.h"
#include "tempworkdir.h"
#include "testuser.h"

using namespace ClassroomTestKit;
using namespace RoadKit;

class TestRoadStudent : public RoadSuite {
    Q_OBJECT

private slots:
    void initTestCase() {
        LiveControl::SetRecording(true);
        QString error;
        QVERIFY2(startSession(kStudent, "student", QString::fromUtf8("小明"), &error), qPrintable(error));
    }

    void init() { resetRecords(); }

    void cleanup() {
        if (ClassHallForm* window = m_launcher->classHall()) QVERIFY(closeWindow(window));
        LiveControl::ClearScripts();
    }

    void cleanupTestCase() { endSession(); }

    // Flags from anyone but the teacher are dropped; the teacher's camera plays; a share that ended takes
    // its flag with it, so a later page, a pending replay or the next lesson does not play it again.
    void studentTakesFlagsFromTheTeacherOnly() {
        BusinessPeer teacherLink;
        QVERIFY(teacherLink.login(kTeacher, "teacher", "teacher123"));
        QVERIFY(teacherLink.setLesson(kClass, 1));
        ImPeer teacher, other;
        QVERIFY(teacher.login("10001"));
        QVERIFY(teacher.enterRoom(kRoom, QString::fromUtf8("王老师")));
        QVERIFY(other.login("10003"));
        QVERIFY(other.enterRoom(kRoom, QString::fromUtf8("小红")));

        ClassHallForm* window = open(0);
        QVERIFY(window);
        auto* pages = child<QStackedWidget>(window, "stackedWidget_student");
        QCOMPARE(window->classInfo().teacherId, QString("10001"));
        QCOMPARE(pages->currentIndex(), 2);

        QVERIFY(other.sendControl(kRoom, "5", "true"));
        QTest::qWait(300);
        QCOMPARE(window->classInfo().cameraShared, 0);
        QCOMPARE(LiveControl::CallCount("PlayStream"), 0);

        QVERIFY(teacher.sendControl(kRoom, "5", "true"));
        QTRY_COMPARE(window->classInfo().cameraShared, 1);
        QCOMPARE(pages->currentIndex(), 0);
        QTRY_VERIFY(Playing());

        QVERIFY(other.sendControl(kRoom, "5", "false"));
        QTest::qWait(300);
        QVERIFY(Playing());

        QVERIFY(teacher.sendControl(kRoom, "5", "false"));
        QTRY_COMPARE(window->classInfo().cameraShared, 0);
        QCOMPARE(pages->currentIndex(), 2);
        QCOMPARE(child<QLabel>(window, "label_hint")->text(), QString::fromUtf8("老师摄像头分享结束！！！"));
        QTRY_VERIFY(!Playing());
        const int plays = LiveControl::CallCount("PlayStream");

        // The area flag runs the pages again: nothing is shared, so nothing plays.
        QVERIFY(teacher.sendControl(kRoom, "6", "true"));
        QTRY_COMPARE(window->classInfo().areaShared, 1);
        QCOMPARE(pages->currentIndex(), 2);

        // A play that failed is asked for again only while the share lasts.
        LiveControl::FailNext(LiveOp::Play, 1);
        QVERIFY(teacher.sendControl(kRoom, "4", "true"));
        QTRY_COMPARE(LiveControl::CallCount("PlayStream"), plays + 1);
        QVERIFY(teacher.sendControl(kRoom, "4", "false"));
        QTRY_COMPARE(window->classInfo().screenShared, 0);
        QTest::qWait(2500);
        QCOMPARE(LiveControl::CallCount("PlayStream"), plays + 1);

        // The teacher ends a camera share with the screen's flag when changing to a screen share: the
        // camera goes with it. The camera back shows the video, and the hint of the ended share is gone.
        QVERIFY(teacher.sendControl(kRoom, "5", "true"));
        QTRY_VERIFY(Playing());
        QVERIFY(teacher.sendControl(kRoom, "4", "false"));
        QTRY_COMPARE(window->classInfo().cameraShared, 0);
        QCOMPARE(child<QLabel>(window, "label_hint")->text(), QString::fromUtf8("老师分享屏幕结束！！！"));
        QTRY_VERIFY(!Playing());
        QVERIFY(teacher.sendControl(kRoom, "5", "true"));
        QTRY_VERIFY(Playing());
        QCOMPARE(pages->currentIndex(), 0);
        QCOMPARE(child<QLabel>(window, "label_hint")->text(),
                 QString::fromUtf8("老师正在准备资料，请同学们耐心等待！"));

        // The lesson ends while the camera plays: the student stops and forgets the share.
        QVERIFY(teacher.sendControl(kRoom, "5", "true"));
        QTRY_VERIFY(Playing());
        QVERIFY(teacher.sendControl(kRoom, "3"));
        QTRY_COMPARE(window->classInfo().classStatus, 0);
        QCOMPARE(window->classInfo().cameraShared, 0);
        QCOMPARE(pages->currentIndex(), 1);
        QTRY_VERIFY(!Playing());
        QVERIFY(teacherLink.setLesson(kClass, 0));
    }

    // Real time: the student's channel login fails four times, which gives up with a tip; its OK closes
    // the window, its close box leaves it open.
    void studentLoginGivesUp_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("closes");
        QTest::newRow("OK") << "pushButton_ok" << true;
        QTest::newRow("close box") << "pushButton_close" << false;
    }
    void studentLoginGivesUp() {
        QFETCH(QString, button);
        QFETCH(bool, closes);
        BusinessPeer teacherLink;
        QVERIFY(teacherLink.login(kTeacher, "teacher", "teacher123"));
        QVERIFY(teacherLink.setLesson(kClass, 1));
        ImPeer teacher;
        QVERIFY(teacher.login("10001"));
        QVERIFY(teacher.enterRoom(kRoom, QString::fromUtf8("王老师")));
        QPointer<ClassHallForm> window = open(0);
        QVERIFY(window);
        LiveControl::FailNext(LiveOp::Login, 4);
        TipWatcher tips;
        ModalAnswerer answerer(button);
        QVERIFY(teacher.sendControl(kRoom, "5", "true"));
        QTRY_COMPARE_WITH_TIMEOUT(tips.messages, QStringList{QString::fromUtf8("播放失败！")}, 15000);
        QTRY_COMPARE(answerer.answered(), 1);
        QCOMPARE(LiveControl::CallCount("LoginChannel"), 4);
        if (closes) {
            QTRY_VERIFY(window.isNull());
        } else {
            QTest::qWait(200);
            QVERIFY(!window.isNull() && window->isVisible());
            QCOMPARE(window->sdkRetryCount(), 0);
        }
        QVERIFY(teacherLink.setLesson(kClass, 0));
    }
};

// Run as root (CI), the suite runs as an unprivileged user, as users do.
KV_SUITE_RUNS_AS_TEST_USER

QTEST_MAIN(TestRoadStudent)
#include "test_road_student.moc"
