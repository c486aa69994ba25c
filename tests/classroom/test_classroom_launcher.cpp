// Entering classes from the main window (ClassHallLauncher) and the live-now list, as a student against
// kelvora-services in this process (own thread); a bare business client plays the teacher who starts and
// ends the lesson.
#include <QtTest>

#include <QLabel>
#include <QPushButton>

#include <memory>

#include "classhallform.h"
#include "classhalllauncher.h"
#include "classroomtestkit.h"
#include "liveclass.h"
#include "liveclassitem.h"
#include "log.h"
#include "modalanswerer.h"
#include "tempworkdir.h"
#include "userself.h"

using namespace ClassroomTestKit;

class TestClassroomLauncher : public ClassroomSuite {
    Q_OBJECT
    std::unique_ptr<QWidget> m_mainWindow;

    void closeOpenClass() {
        QPointer<ClassHallForm> window = m_launcher->classHall();
        if (!window) return;
        m_launcher->slot_classHallClose();
        QTRY_VERIFY(window.isNull());
    }

    // The heartbeat answer fed to the live-now list as the main window does: live classes added, others
    // removed.
    void heartbeat(LiveClass& live, const QList<zq_mainform::ClassItemInfo>& cards) {
        QList<zq_mainform::ClassHeartBeatInfo> beats;
        bool answered = false;
        QObject context;
        connect(
            UserSelf::Instance(), &UserSelf::signal_GetHeartBeatClassStatus, &context,
            [&](QList<zq_mainform::ClassHeartBeatInfo>& list) {
                beats = list;
                answered = true;
            },
            Qt::BlockingQueuedConnection);
        UserSelf::Instance()->SendHeartBeat(cards);
        QTRY_VERIFY(answered);
        for (const zq_mainform::ClassHeartBeatInfo& beat : beats)
            for (const zq_mainform::ClassItemInfo& card : cards)
                if (card.ClassID == beat.ClassID) {
                    if (beat.status != 0)
                        live.addClass(card);
                    else
                        live.removeClass(card);
                }
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(startSession(kStudent, "student", QString::fromUtf8("小明"), &error), qPrintable(error));
        m_log->watch({"AccessLessonRequest", "EnterLessonV2Request"});
        m_mainWindow.reset(new QWidget);
        m_launcher.reset(new ClassHallLauncher(m_mainWindow.get()));
    }

    void init() {
        m_log->clear();
        m_business->setReplyDelay(0);
    }

    void cleanup() { closeOpenClass(); }

    void cleanupTestCase() { endSession(); }

    void cardToClassRecord() {
        zq_mainform::ClassItemInfo card = Class501(1);
        card.status = 1;
        card.freetype = 2;
        card.icon = "http://127.0.0.1:1/c.png";
        card.briefing = "b";
        const ClassInfo info = ClassHallLauncher::classInfoFromCard(card);
        QCOMPARE(info.classId, 501);
        QCOMPARE(info.chatRoomId, kRoom);
        QCOMPARE(info.classStatus, 1);
        QCOMPARE(info.role, 1);
        QCOMPARE(info.freeType, 2);
        QCOMPARE(info.courseName, card.CourseName);
        QCOMPARE(info.className, card.ClassName);
        QCOMPARE(info.icon, card.icon);
        QCOMPARE(info.briefing, QString("b"));
        QVERIFY(info.teacherId.isEmpty() && info.teacherName.isEmpty());
        QCOMPARE(info.cameraShared + info.screenShared + info.areaShared + info.muteAll + info.handRaiseOpen,
                 0);
    }

    void theOpenClassComesForward() {
        m_launcher->slot_OnJoinMyClass(Class501(0));
        ClassHallForm* window = m_launcher->classHall();
        QVERIFY(entered(window));
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        m_launcher->slot_OnJoinMyClass(Class501(0));
        QCOMPARE(m_launcher->classHall(), window);
        QTRY_VERIFY(!window->isMinimized());
        QCOMPARE(m_log->count("AccessLessonRequest"), 1);
    }

    // Another class asks first. Cancel keeps the open one; OK makes it leave at once, and the new class
    // works although the old window's deletion comes later.
    void anotherClassAsksFirst() {
        m_launcher->slot_OnJoinMyClass(Class501(0));
        QPointer<ClassHallForm> first = m_launcher->classHall();
        QVERIFY(entered(first));
        m_log->clear();

        TipWatcher tips;
        {
            ModalAnswerer answerer("pushButton_cancel");
            m_launcher->slot_OnJoinMyClass(Class701(0));
        }
        QCOMPARE(tips.messages, QStringList{QString::fromUtf8("您确定要关闭501 分数的加减教室吗?")});
        QCOMPARE(tips.okShown, QList<bool>{true});
        QVERIFY(!tips.cancelTexts[0].isEmpty());
        QCOMPARE(m_launcher->classHall(), first.data());
        QVERIFY(!first->hasLeft());
        QCOMPARE(m_log->count("AccessLessonRequest"), 0);

        // The new class's answers come late, after the old window is gone.
        m_business->setReplyDelay(300);
        {
            ModalAnswerer answerer("pushButton_ok");
            m_launcher->slot_OnJoinMyClass(Class701(0));
        }
        ClassHallForm* second = m_launcher->classHall();
        QVERIFY(second && second != first);
        QCOMPARE(second->classInfo().classId, kPublicClass);
        QVERIFY(first && first->hasLeft() && !first->isVisible());
        QTRY_COMPARE(m_log->lines().size(), 2);
        const QStringList sent = m_log->lines();
        QVERIFY(sent[0].startsWith("EnterLessonV2Request") && sent[0].contains("ClassID: 501") &&
                sent[0].contains("handle_status: 0"));
        QVERIFY(sent[1].startsWith("AccessLessonRequest") && sent[1].contains("ClassID: 701"));
        QTRY_VERIFY(first.isNull());
        QVERIFY(entered(second));
        QCOMPARE(second->classInfo().classId, kPublicClass);
        QVERIFY(!second->hasLeft());
    }

    // A class whose lesson goes live shows in the list, its card enters it, and it leaves the list when
    // the lesson ends.
    void liveNowList() {
        BusinessPeer teacher;
        QVERIFY(teacher.login(kTeacher, "teacher"));
        LiveClass live;
        connect(&live, &LiveClass::signal_sendliveClassShow, m_launcher.get(),
                &ClassHallLauncher::slot_OnJoinMyClass);
        const QList<zq_mainform::ClassItemInfo> cards{Class501(0), Class701(0)};
        heartbeat(live, cards);
        QVERIFY(live.classes().isEmpty());

        QVERIFY(teacher.setLesson(kClass, 1));
        heartbeat(live, cards);
        heartbeat(live, cards);  // live twice: still one card
        QCOMPARE(live.classes().size(), 1);
        QList<LiveClassItem*> shown = live.findChildren<LiveClassItem*>();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0]->findChild<QLabel*>("label_className")->text(),
                 QString::fromUtf8("分数的加减三年级数学班"));
        QCOMPARE(shown[0]->size(), QSize(225, 160));

        // Closing only hides it, with its cards.
        live.show();
        QTest::mouseClick(live.findChild<QPushButton*>("pushButton_close"), Qt::LeftButton);
        QVERIFY(live.isHidden());
        QCOMPARE(live.findChildren<LiveClassItem*>().size(), 1);
        live.show();

        QTest::mouseDClick(shown[0], Qt::LeftButton);
        ClassHallForm* window = m_launcher->classHall();
        QVERIFY(window);
        QCOMPARE(window->classInfo().classId, kClass);
        QVERIFY(entered(window));
        QCOMPARE(window->classInfo().classStatus, 1);

        QVERIFY(teacher.setLesson(kClass, 0));
        heartbeat(live, cards);
        QVERIFY(live.classes().isEmpty());
        QTRY_VERIFY(live.findChildren<LiveClassItem*>().isEmpty());
        live.removeClass(Class501(0));  // not shown: nothing changes
    }
};

QTEST_MAIN(TestClassroomLauncher)
#include "test_classroom_launcher.moc"
