// Entering classes from the main window (ClassHallLauncher) and its live-now list, as a student against
// kelvora-services in this process (own thread); a bare business client plays the teacher who starts and
// ends the lesson.
#include <QTest>

#include <QLabel>
#include <QPushButton>

#include <memory>

#include "classhallform.h"
#include "classhalllauncher.h"
#include "classroomtestkit.h"
#include "liveclass.h"
#include "liveclassitem.h"
#include "log.h"
#include "mainform.h"
#include "modalanswerer.h"
#include "tempworkdir.h"
#include "userself.h"

using namespace ClassroomTestKit;

class TestClassroomLauncher : public ClassroomSuite {
    Q_OBJECT
    std::unique_ptr<QWidget> m_mainWindow;

    static ClassHallForm* openClassroom() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<ClassHallForm*>(widget)) return window;
        return nullptr;
    }

    void closeOpenClass() {
        QPointer<ClassHallForm> window = m_launcher->classHall();
        if (!window) return;
        m_launcher->slot_classHallClose();
        QTRY_VERIFY(window.isNull());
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

    // The main window feeds the live-now list from its heartbeat answers with the classes as it stores
    // them: a class whose role rose on a later page is listed with that role, not with its first card's.
    // A class goes live once however often it is reported, its card enters it, and it leaves the list
    // when the lesson ends.
    void liveNowListFromTheMainWindow() {
        BusinessPeer teacher;
        QVERIFY(teacher.login(kTeacher, "teacher", "teacher123"));
        MainForm form(nullptr, "1.0.1");
        LiveClass* live = form.liveClassForm();
        QVERIFY(live);

        // The user's own pages, answered before the window's page timer asks: 501 as a student on a full
        // first page, then with the third role on the last page.
        QList<zq_mainform::ClassItemInfo> first{Class501(0)};
        for (int i = 1; i < 16; ++i) first << Card(9000 + i, 99000 + i, 0, "filler", QString::number(i));
        form.slot_OnRequestMyClassList(0, first);
        QList<zq_mainform::ClassItemInfo> last{Class501(2)};
        form.slot_OnRequestMyClassList(1, last);
        QCOMPARE(form.classCatalog().value(kClass).power, 2);
        QTRY_VERIFY(form.classCatalog().contains(kPublicClass));  // the public courses from the server

        form.slot_SendHeartBeat();
        QTRY_COMPARE(form.missedHeartbeatCount(), 0);
        QVERIFY(live->classes().isEmpty());

        QVERIFY(teacher.setLesson(kClass, 1));
        QVERIFY(teacher.setLesson(kPublicClass, 1));
        for (int i = 0; i < 2; ++i) {  // live twice: still one card each
            form.slot_SendHeartBeat();
            QTRY_COMPARE(live->classes().size(), 2);
        }
        QCOMPARE(live->classes()[0].ClassID, kClass);
        QCOMPARE(live->classes()[0].power, 2);
        QList<LiveClassItem*> shown = live->findChildren<LiveClassItem*>();
        QCOMPARE(shown.size(), 2);
        LiveClassItem* publicCard = nullptr;
        for (LiveClassItem* card : shown) {
            QCOMPARE(card->size(), QSize(225, 160));
            if (card->findChild<QLabel*>("label_className")->text() == QString::fromUtf8("趣味编程入门1班"))
                publicCard = card;
        }
        QVERIFY(publicCard);

        // Closing only hides it, with its cards.
        form.slot_ShowLiveClassForm();
        QTest::mouseClick(live->findChild<QPushButton*>("pushButton_close"), Qt::LeftButton);
        QVERIFY(live->isHidden());
        QCOMPARE(live->findChildren<LiveClassItem*>().size(), 2);
        form.slot_ShowLiveClassForm();

        QTest::mouseDClick(publicCard, Qt::LeftButton);
        ClassHallForm* window = openClassroom();
        QVERIFY(window);
        QCOMPARE(window->classInfo().classId, kPublicClass);
        QCOMPARE(window->classInfo().role, 0);
        QVERIFY(entered(window));
        form.slot_classHallClose();
        QTRY_VERIFY(!openClassroom());

        QVERIFY(teacher.setLesson(kClass, 0));
        QVERIFY(teacher.setLesson(kPublicClass, 0));
        form.slot_SendHeartBeat();
        QTRY_VERIFY(live->classes().isEmpty());
        QTRY_VERIFY(live->findChildren<LiveClassItem*>().isEmpty());
    }
};

QTEST_MAIN(TestClassroomLauncher)
#include "test_classroom_launcher.moc"
