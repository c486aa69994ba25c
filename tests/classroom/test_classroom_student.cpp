// The classroom window of a student against kelvora-services in this process (own thread): entering and
// leaving, the refusals and time-outs that close it, being kicked, whom lesson messages are taken from,
// a failure arriving while a tip is still open, and the window's layout. Windows are opened and closed
// through ClassHallLauncher as the main window does.
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <memory>

#include "Agreement.pb.h"
#include "basetipwidget.h"
#include "businesshandlers.h"
#include "classhallform.h"
#include "classhalllauncher.h"
#include "classroomtestkit.h"
#include "chatroomreenter.h"
#include "imloginstate.h"
#include "imservice.h"
#include "nim_test.h"
#include "joiningwidget.h"
#include "log.h"
#include "modalanswerer.h"
#include "nimsync.h"
#include "tempworkdir.h"

using namespace ClassroomTestKit;

namespace {
const char kAvatar[] = "http://127.0.0.1:1/xiaoming.png";
const QStringList kWatched{"AccessLessonRequest", "EnterLessonV2Request", "StartLessonRequest",
                           "OnWheatOrderAndStatusRequest"};

// The classroom protocol's JSON body of a received chat-room message, or an empty object.
QJsonObject Body(const QJsonObject& push) {
    return QJsonDocument::fromJson(push.value("msg").toObject().value("msg_attach").toString().toUtf8())
        .object();
}
}  // namespace

class TestClassroomStudent : public ClassroomSuite {
    Q_OBJECT

    JoiningWidget* overlay(ClassHallForm* window) { return window->findChild<JoiningWidget*>(); }
    // The server answers entering with `result`, the lesson state and teacher given; leaving as usual.
    void answerEnter(int result, int classStatus, int funcStatus, int rowOfWheat, qint64 teacher) {
        const auto normal = BusinessHandlers::find("EnterLessonV2Request");
        m_log->answer("EnterLessonV2Request", [=](BusinessServer& server, BusinessConnection& connection,
                                                  const google::protobuf::Message& message) {
            const auto& request = static_cast<const EnterLessonV2Request&>(message);
            if (request.handle_status() != 1) return normal(server, connection, message);
            EnterLessonV2Response reply;
            reply.set_classid(request.classid());
            reply.set_userid(request.userid());
            reply.set_result(result);
            reply.set_classfuncstatus(funcStatus);
            reply.set_classgagstatus(0);
            reply.set_classrowofwheat(rowOfWheat);
            reply.set_classstatus(classStatus);
            reply.set_teacherid(teacher);
            reply.set_handle_status(1);
            server.reply(connection, reply);
        });
    }
    // No lesson and no teacher named.
    void answerEnterWithoutTeacher(int result) { answerEnter(result, 0, 0, 0, 0); }
    // The teacher and another student of the class in its chat room.
    static bool teacherAndOtherInRoom(ImPeer& teacher, ImPeer& other) {
        return teacher.login("10001") && teacher.enterRoom(kRoom, QString::fromUtf8("王老师")) &&
               other.login("10003") && other.enterRoom(kRoom, QString::fromUtf8("小红"));
    }
    // UserSelf's connection: the first one still open.
    int sessionConnection() const {
        for (const BusinessServer::ConnectionInfo& info : m_business->connections())
            if (info.open) return info.id;
        return -1;
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(startSession(kStudent, "student", QString::fromUtf8("小明"), &error, kAvatar),
                 qPrintable(error));
    }

    void init() {
        m_log->watch(kWatched);
        m_log->clear();
        m_business->setDropReplies(0);
    }

    void cleanup() {
        if (ClassHallForm* window = m_launcher->classHall()) QVERIFY(closeWindow(window));
        m_business->setDropReplies(0);
        // The leave request travels after the window is gone: let it land before the next case clears the
        // log.
        QTRY_VERIFY(m_log->lines("EnterLessonV2Request").filter("handle_status: 0").size() > 0);
    }

    void cleanupTestCase() { endSession(); }

    // Access, entry, the chat room with the member extension, the page without a lesson; leaving sends
    // the leave request, the departure notice and the exit, in this order.
    void entersAsStudentAndLeaves() {
        ImPeer teacher;
        QVERIFY(teacher.login("10001"));
        QVERIFY(teacher.enterRoom(kRoom, QString::fromUtf8("王老师")));

        ClassHallForm* window = open(Class501(0));
        QVERIFY(window && window->isVisible());
        QVERIFY(entered(window));
        QCOMPARE(m_log->lines("AccessLessonRequest").size(), 1);
        QVERIFY(m_log->lines("AccessLessonRequest")[0].contains("ClassID: 501 userid: 10002"));
        // Entered, then read again once in the chat room.
        const QStringList enter = m_log->lines("EnterLessonV2Request");
        QCOMPARE(enter.size(), 2);
        for (const QString& line : enter) QVERIFY(line.contains("handle_status: 1 auth: 0 ChatRoomId: 9501"));

        QVERIFY(child<QStackedWidget>(window, "stackedWidget_student")->isVisible());
        QCOMPARE(child<QStackedWidget>(window, "stackedWidget_student")->currentIndex(), 1);
        QVERIFY(!child<QStackedWidget>(window, "stackedWidget_teacher")->isVisible());
        QCOMPARE(child<QStackedWidget>(window, "stackedWidget_leftButton")->currentIndex(), 1);
        QCOMPARE(child<QTextEdit>(window, "textEdit_teachername")->toPlainText(),
                 QString::fromUtf8("暂未上课"));
        QCOMPARE(child<QLabel>(window, "label_classname")->text(),
                 QString::fromUtf8("501 分数的加减三年级数学班"));
        QVERIFY(!child<QPushButton>(window, "pushButton_forbidden")->isVisible());
        QVERIFY(!child<QPushButton>(window, "pushButton_flower")->isEnabled());
        QVERIFY(!overlay(window) || !overlay(window)->isVisible());
        // Hidden, its animation does not go on decoding on the GUI thread.
        QVERIFY(!overlay(window) || overlay(window)->movie()->state() != QMovie::Running);

        // The other members see the arrival with the exact member extension.
        QTRY_VERIFY(!teacher.pushes("chatroom_notification").isEmpty());
        const QJsonObject in =
            teacher.pushes("chatroom_notification").last().value("notification").toObject();
        QCOMPARE(in.value("id").toInt(), 301);
        QCOMPARE(in.value("ext").toString(), QString("{\"headicon\":\"%1\",\"type\":0}\n").arg(kAvatar));
        QTRY_VERIFY(!teacher.pushes("chatroom_msg").isEmpty());
        const QJsonObject arrival = Body(teacher.pushes("chatroom_msg").last());
        QCOMPARE(arrival.value("Msg_type").toInt(), 11);
        QCOMPARE(arrival.value("Status").toInt(), 1);
        QCOMPARE(arrival.value("UserId").toString(), QString("10002"));
        QCOMPARE(arrival.value("NickName").toString(), QString::fromUtf8("小明"));

        // Room information once the room is entered changes nothing.
        nim_chatroom::ChatRoomInfo info;
        info.id_ = kRoom;
        window->slot_ChatRoomInfoCallBack(200, info, nim_chatroom::ChatRoomMemberInfo());
        QTest::qWait(200);
        QCOMPARE(teacher.pushes("chatroom_msg").size(), 1);

        const int before = teacher.pushes("chatroom_msg").size();
        QVERIFY(closeWindow(window));
        QTRY_COMPARE(m_log->lines("EnterLessonV2Request").size(), 3);
        QVERIFY(m_log->lines("EnterLessonV2Request")[2].contains("handle_status: 0"));
        QTRY_VERIFY(teacher.pushes("chatroom_notification").size() >= 2);
        QCOMPARE(teacher.pushes("chatroom_notification")
                     .last()
                     .value("notification")
                     .toObject()
                     .value("id")
                     .toInt(),
                 302);
        QCOMPARE(teacher.pushes("chatroom_msg").size(), before + 1);
        const QJsonObject departure = Body(teacher.pushes("chatroom_msg").last());
        QCOMPARE(departure.value("Msg_type").toInt(), 11);
        QCOMPARE(departure.value("Status").toInt(), 0);
    }

    // Real time: the chat room waits for the IM login as long as it takes, trying every 3 s.
    void chatRoomWaitsForTheImLogin() {
        g_pIMLoginState->status = kIMLoginStatusUnlinked;
        ClassHallForm* window = open(Class501(0));
        QTRY_VERIFY(!child<QLabel>(window, "label_classname")->text().isEmpty());  // the enter answer is in
        QTest::qWait(3500);
        QVERIFY(!window->isInChatRoom());
        g_pIMLoginState->status = kIMLoginStatusLoggedIn;
        QTRY_VERIFY_WITH_TIMEOUT(window->isInChatRoom(), 5000);
    }

    void refusedAccessClosesTheWindow() {
        m_log->answer("AccessLessonRequest", [](BusinessServer& server, BusinessConnection& connection,
                                                const google::protobuf::Message& message) {
            const auto& request = static_cast<const AccessLessonRequest&>(message);
            AccessLessonResponse reply;
            reply.set_code_result(0);
            reply.set_userid(request.userid());
            reply.set_classid(request.classid());
            server.reply(connection, reply);
        });
        TipWatcher tips;
        ModalAnswerer answerer("pushButton_ok");
        QPointer<ClassHallForm> window = open(Class501(0));
        QTRY_VERIFY(window.isNull());
        QCOMPARE(tips.messages, QStringList{QString::fromUtf8("链接教室失败，请退出再重试")});
        QCOMPARE(tips.cancelTexts, QStringList{QString()});
        QVERIFY(!m_launcher->classHall());
        QTRY_COMPARE(m_log->count("EnterLessonV2Request"), 1);  // only the leave request
        QVERIFY(m_log->lines("EnterLessonV2Request")[0].contains("handle_status: 0"));
    }

    // Real time: with no answer at all the access request goes again at 3 s and 6 s and the window gives
    // up at 9 s; closing it still sends the leave request.
    void noAnswerGivesUpAfterTwoResends() {
        m_business->setDropReplies(-1);
        TipWatcher tips;
        ModalAnswerer answerer("pushButton_ok");
        QPointer<ClassHallForm> window = open(Class501(0));
        QVERIFY(overlay(window) && overlay(window)->isVisible());
        QCOMPARE(overlay(window)->movie()->state(), QMovie::Running);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 15000);
        QCOMPARE(tips.messages, QStringList{QString::fromUtf8("进入教室超时，请退出再重试")});
        QCOMPARE(m_log->count("AccessLessonRequest"), 3);
        QTRY_COMPARE(m_log->count("EnterLessonV2Request"), 1);
        QVERIFY(m_log->lines("EnterLessonV2Request")[0].contains("handle_status: 0"));
        QTest::qWait(3500);  // no timer of the window survives it
        QCOMPARE(m_log->count("AccessLessonRequest"), 3);
        QCOMPARE(tips.messages.size(), 1);
    }

    void enterFailureClosesTheWindow() {
        answerEnterWithoutTeacher(0);
        TipWatcher tips;
        ModalAnswerer answerer("pushButton_ok");
        QPointer<ClassHallForm> window = open(Class501(0));
        QTRY_VERIFY(window.isNull());
        QCOMPARE(tips.messages, QStringList{QString::fromUtf8("进入教室失败，请退出再重试")});
    }

    void kickedByTheTeacher() {
        ImPeer teacher;
        QVERIFY(teacher.login("10001"));
        QVERIFY(teacher.enterRoom(kRoom, QString::fromUtf8("王老师")));
        QPointer<ClassHallForm> window = open(Class501(0));
        QVERIFY(entered(window));

        // While the tip waits for the user, the IM thread that brought the kick is free again.
        TipWatcher tips;
        bool imThreadFree = false;
        tips.onShow = [&](BaseTipWidget* tip) {
            QTimer::singleShot(0, tip, [&imThreadFree, tip] {
                imThreadFree = SyncSdk();
                tip->ui->pushButton_cancel->click();
            });
        };
        QVERIFY(teacher.kick(kRoom, "10002"));
        QTRY_VERIFY(window.isNull());
        QVERIFY(imThreadFree);
        QCOMPARE(tips.messages, QStringList{QString::fromUtf8("您已被管理员踢出教室！")});
        QCOMPARE(tips.cancelTexts, QStringList{QString::fromUtf8("确定")});
        QCOMPARE(tips.okShown, QList<bool>{false});
        QTRY_COMPARE(m_log->count("EnterLessonV2Request"), 3);
    }

    // On the wire, the raise-hand request carries the teacher id as 32 bits, sign-extended; the queue
    // request on entering carries it as the enter answer gave it.
    void onMicRequestsCarryTheTeacherIdAsTheServerReadsIt() {
        // A lesson with the camera on and hand-raising open; a teacher id past 31 bits.
        answerEnter(1, 1, 1, 1, 2147493649LL);
        m_log->watch({"ClassStudentOnWheatRequest"});
        ClassHallForm* window = open(Class501(0));
        QVERIFY(entered(window));
        QTRY_COMPARE(m_log->count("OnWheatOrderAndStatusRequest"), 1);
        QVERIFY2(m_log->lines("OnWheatOrderAndStatusRequest")[0].contains("teacherid: 2147493649"),
                 qPrintable(m_log->lines("OnWheatOrderAndStatusRequest")[0]));
        window->on_toolButton_handStatus_clicked(true);
        QTRY_COMPARE(m_log->count("ClassStudentOnWheatRequest"), 1);
        QVERIFY2(m_log->lines("ClassStudentOnWheatRequest")[0].contains("teacherid: -2147473647"),
                 qPrintable(m_log->lines("ClassStudentOnWheatRequest")[0]));
    }

    // With the teacher known from the enter answer, only the teacher starts and ends the lesson.
    void lessonMessagesOnlyFromTheTeacher() {
        BusinessPeer teacherLink;
        QVERIFY(teacherLink.login(kTeacher, "teacher", "teacher123"));
        QVERIFY(teacherLink.setLesson(kClass, 1));
        ImPeer teacher, other;
        QVERIFY(teacherAndOtherInRoom(teacher, other));

        ClassHallForm* window = open(Class501(0));
        QVERIFY(entered(window));
        auto* pages = child<QStackedWidget>(window, "stackedWidget_student");
        auto* name = child<QTextEdit>(window, "textEdit_teachername");
        QCOMPARE(window->classInfo().teacherId, QString("10001"));
        QCOMPARE(pages->currentIndex(), 2);
        QCOMPARE(child<QLabel>(window, "label_hint")->text(),
                 QString::fromUtf8("老师正在准备资料，请同学们耐心等待！"));
        QTRY_COMPARE(name->toPlainText(), QString::fromUtf8("王老师"));  // from the teacher's name card

        QVERIFY(other.sendControl(kRoom, "3"));
        QVERIFY(other.sendControl(kRoom, "2"));
        QVERIFY(teacher.sendControl(kRoom, "3"));
        QTRY_COMPARE(window->classInfo().classStatus, 0);
        QCOMPARE(pages->currentIndex(), 1);
        QCOMPARE(name->toPlainText(), QString::fromUtf8("暂未上课"));
        QVERIFY(other.sendControl(kRoom, "2"));
        QVERIFY(teacher.sendControl(kRoom, "2"));
        QTRY_COMPARE(window->classInfo().classStatus, 1);
        QCOMPARE(window->classInfo().teacherName, QString::fromUtf8("王老师"));
        QCOMPARE(pages->currentIndex(), 2);
        // A message for another room changes nothing.
        window->slot_OverLessonCallBack(kPublicRoom, "10001", nim_chatroom::kNIMChatRoomMemberTypeManager);
        QCOMPARE(window->classInfo().classStatus, 1);
        QVERIFY(teacherLink.setLesson(kClass, 0));
    }

    // A member who sends "2" before the teacher does is never taken for the teacher, whether the server
    // named the teacher or not; then only a sender the IM service marks as the class's teacher counts. A
    // teacher id learnt from the chat room goes with its lesson, the server's stays.
    void lessonBeforeTheTeacherFromAnotherMember_data() {
        QTest::addColumn<bool>("serverNamesTeacher");
        QTest::newRow("teacher named by the server") << true;
        QTest::newRow("server names no teacher") << false;
    }
    void lessonBeforeTheTeacherFromAnotherMember() {
        QFETCH(bool, serverNamesTeacher);
        if (!serverNamesTeacher) answerEnterWithoutTeacher(1);
        ImPeer teacher, other;
        QVERIFY(teacherAndOtherInRoom(teacher, other));
        ClassHallForm* window = open(Class501(0));
        QVERIFY(entered(window));
        QCOMPARE(window->classInfo().teacherId, serverNamesTeacher ? QString("10001") : QString());
        const ClassInfo& info = window->classInfo();

        // Each room reaches the window in the order sent: the member's messages come first.
        QVERIFY(other.sendControl(kRoom, "2"));
        QVERIFY(other.sendControl(kRoom, "6", "true"));
        QVERIFY(teacher.sendControl(kRoom, "2"));
        QTRY_COMPARE(info.classStatus, 1);
        QCOMPARE(info.teacherId, QString("10001"));
        QCOMPARE(info.teacherName, QString::fromUtf8("王老师"));
        QCOMPARE(info.areaShared, 0);

        QVERIFY(other.sendControl(kRoom, "3"));
        QVERIFY(teacher.sendControl(kRoom, "6", "true"));
        QTRY_COMPARE(info.areaShared, 1);
        QCOMPARE(info.classStatus, 1);

        QVERIFY(teacher.sendControl(kRoom, "3"));
        QTRY_COMPARE(info.classStatus, 0);
        QCOMPARE(info.teacherId, serverNamesTeacher ? QString("10001") : QString());
        QVERIFY(other.sendControl(kRoom, "2"));
        QVERIFY(teacher.sendControl(kRoom, "2"));
        QTRY_COMPARE(info.classStatus, 1);
        QCOMPARE(info.teacherId, QString("10001"));
    }

    // What the teacher changed between the enter answer and the chat-room entry was said to a room the
    // student was not in: the state is read again once inside. A change the teacher makes in the room after
    // the entry is newer than that answer and stands.
    void stateIsReadAgainOnceInTheRoom_data() {
        QTest::addColumn<bool>("teacherSpeaksFirst");
        QTest::newRow("camera shared meanwhile") << false;
        QTest::newRow("the room's flag is newer") << true;
    }
    void stateIsReadAgainOnceInTheRoom() {
        QFETCH(bool, teacherSpeaksFirst);
        ImPeer teacher;
        QVERIFY(teacher.login("10001"));
        QVERIFY(teacher.enterRoom(kRoom, QString::fromUtf8("王老师")));
        // The lesson runs; the first answer has no share, the second the camera.
        auto entries = std::make_shared<std::atomic<int>>(0);
        const auto normal = BusinessHandlers::find("EnterLessonV2Request");
        m_log->answer("EnterLessonV2Request", [=](BusinessServer& server, BusinessConnection& connection,
                                                  const google::protobuf::Message& message) {
            const auto& request = static_cast<const EnterLessonV2Request&>(message);
            if (request.handle_status() != 1) return normal(server, connection, message);
            const bool again = (*entries)++ > 0;
            EnterLessonV2Response reply;
            reply.set_classid(request.classid());
            reply.set_userid(request.userid());
            reply.set_result(1);
            reply.set_classfuncstatus(again ? 1 : 0);
            reply.set_classgagstatus(0);
            reply.set_classrowofwheat(0);
            reply.set_classstatus(1);
            reply.set_teacherid(10001);
            reply.set_handle_status(1);
            if (again && teacherSpeaksFirst) {
                BusinessServer* answering = &server;
                BusinessConnection* to = &connection;
                QTimer::singleShot(800, &server, [answering, to, reply] { answering->reply(*to, reply); });
                return;
            }
            server.reply(connection, reply);
        });
        ClassHallForm* window = open(Class501(0));
        auto* pages = child<QStackedWidget>(window, "stackedWidget_student");
        QTRY_VERIFY(window->isInChatRoom());
        if (teacherSpeaksFirst) {
            QVERIFY(teacher.sendControl(kRoom, "6", "true"));
            QTRY_COMPARE(window->classInfo().areaShared, 1);
        }
        QVERIFY(entered(window));
        QCOMPARE(entries->load(), 2);
        QCOMPARE(window->classInfo().cameraShared, teacherSpeaksFirst ? 0 : 1);
        QCOMPARE(pages->currentIndex(), teacherSpeaksFirst ? 2 : 0);
        QCOMPARE(window->classInfo().areaShared, teacherSpeaksFirst ? 1 : 0);
    }

    // A second failure arrives while the first tip is still open: the first is ended, not deleted under
    // its own loop, and nothing runs on the window once it is gone (run under ASan).
    void secondFailureWhileATipIsOpen() {
        m_business->setDropReplies(-1);
        AccessLessonResponse refused;
        refused.set_code_result(0);
        refused.set_userid(kStudent);
        refused.set_classid(kClass);
        const int connection = sessionConnection();
        TipWatcher tips;
        QList<QPointer<BaseTipWidget>> shown;
        tips.onShow = [&](BaseTipWidget* tip) {
            shown << tip;
            if (shown.size() == 1)  // the time-out tip is open: the server refuses meanwhile
                QTimer::singleShot(0, [&] { m_business->sendMessage(refused, connection); });
            else
                QTimer::singleShot(50, tip, [tip] { tip->ui->pushButton_ok->click(); });
        };
        QPointer<ClassHallForm> window = open(Class501(0));
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(window, "slot_enterClassRoomTimerCallBack", Qt::QueuedConnection);
        QTRY_VERIFY(window.isNull());
        QCOMPARE(tips.messages, (QStringList{QString::fromUtf8("进入教室超时，请退出再重试"),
                                             QString::fromUtf8("链接教室失败，请退出再重试")}));
        QTRY_VERIFY(shown[0].isNull() && shown[1].isNull());
        QVERIFY(!QApplication::activeModalWidget());
        m_business->setDropReplies(0);

        // The business link's thread was let go: the next class opens normally.
        ClassHallForm* next = open(Class501(0));
        QVERIFY(entered(next));
    }

    // An owner that deletes the window at once while its tip is open: the tip's caller touches nothing
    // of the window afterwards (run under ASan).
    void deletedWhileATipIsOpen() {
        m_log->answer("AccessLessonRequest", [](BusinessServer& server, BusinessConnection& connection,
                                                const google::protobuf::Message& message) {
            const auto& request = static_cast<const AccessLessonRequest&>(message);
            AccessLessonResponse reply;
            reply.set_code_result(0);
            reply.set_userid(request.userid());
            reply.set_classid(request.classid());
            server.reply(connection, reply);
        });
        auto* window = new ClassHallForm(ClassHallLauncher::classInfoFromCard(Class501(0)));
        QPointer<ClassHallForm> guard(window);
        int closes = 0;
        connect(window, &ClassHallForm::signal_close, this, [&] { ++closes; });
        TipWatcher tips;
        tips.onShow = [&](BaseTipWidget*) { QTimer::singleShot(0, [&] { delete guard.data(); }); };
        window->show();
        QTRY_VERIFY(guard.isNull());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(tips.messages.size(), 1);
        QCOMPARE(closes, 0);
        QTRY_COMPARE(m_log->count("EnterLessonV2Request"), 1);  // the destructor left the class
    }

    void layout() {
        ClassHallForm* window = open(Class501(0));
        QVERIFY(entered(window));
        auto* teacherColumn = child<QStackedWidget>(window, "stackedWidget_teacher");
        auto* max = child<QPushButton>(window, "pushButton_max");

        window->slot_resizeClassHallForm(true);
        QCOMPARE(window->minimumSize(), QSize(330, 728));
        QCOMPARE(window->maximumWidth(), 330);
        QVERIFY(!teacherColumn->isVisible());
        QVERIFY(!max->isVisible());
        window->slot_resizeClassHallForm(false);
        QCOMPARE(window->minimumSize(), QSize(1330, 728));
        QCOMPARE(window->maximumWidth(), QWIDGETSIZE_MAX);
        QVERIFY(max->isVisible());
        QVERIFY(!child<QStackedWidget>(window, "stackedWidget_student")->isVisible());

        // The page switch, with the grey underline only under the unchecked button.
        auto* member = child<QRadioButton>(window, "radioButton_member");
        auto* underline = child<QLabel>(window, "label_member");
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        QApplication::sendEvent(member, &enter);
        QVERIFY(underline->styleSheet().contains("#b9b9b9"));
        QApplication::sendEvent(member, &leave);
        QVERIFY(!underline->styleSheet().contains("#b9b9b9"));
        member->click();
        QCOMPARE(child<QStackedWidget>(window, "stackedWidget")->currentIndex(), 1);
        QVERIFY(!child<QRadioButton>(window, "radioButton_chat")->isChecked());
        QApplication::sendEvent(member, &enter);
        QVERIFY(!underline->styleSheet().contains("#b9b9b9"));

        // Double clicks take the student video to full screen and back into its page.
        QWidget* video = child<QWidget>(window, "widget_student");
        QWidget* page = child<QWidget>(window, "page_studentShow");
        QTest::keyRelease(video, Qt::Key_Escape);
        QVERIFY(!video->isWindow());
        QTest::mouseDClick(video, Qt::LeftButton);
        QVERIFY(video->isWindow());
        QTest::keyRelease(video, Qt::Key_Escape);
        QVERIFY(!video->isWindow());
        QTest::mouseDClick(video, Qt::LeftButton);
        QTest::mouseDClick(video, Qt::LeftButton);
        QVERIFY(!video->isWindow());
        QCOMPARE(video->parentWidget(), page);
    }

    // Last: it leaves the IM link down. The IM link of the student breaks: once it is logged in again the
    // room is entered again and the teacher's next lesson message arrives. Then the link stays down and
    // entering again gives up: the user is told, the window stays.
    // The IM link drops and comes back by itself (the services restarted), and meanwhile the teacher closed
    // hand-raising: the notice went to a room this student was out of. Back in the room, the class's state
    // is read again and the window shows hand-raising closed, without anyone leaving.
    void stateIsReadAgainOnceBackInTheRoom() {
        answerEnter(1, 1, 1, 1, kTeacher);
        ClassHallForm* window = open(Class501(0));
        QVERIFY(entered(window));
        QCOMPARE(window->classInfo().handRaiseOpen, 1);
        auto* hand = child<QToolButton>(window, "toolButton_handStatus");
        QTRY_VERIFY(hand->isVisible());

        answerEnter(1, 1, 1, 0, kTeacher);
        m_log->clear();
        // Long enough to see the window out of the room.
        nim_test::SetReloginDelay(500);
        QVERIFY(nim_test::DropLink());
        QTRY_VERIFY(!window->isInChatRoom());
        QTRY_VERIFY(window->isInChatRoom());
        QTRY_COMPARE(window->classInfo().handRaiseOpen, 0);
        QVERIFY(!hand->isVisible());
        QCOMPARE(m_log->lines("EnterLessonV2Request").filter("handle_status: 1").size(), 1);
        nim_test::SetReloginDelay(1000);
    }

    void imLinkDropEntersTheRoomAgain() {
        ImPeer teacher;
        QVERIFY(teacher.login("10001"));
        QVERIFY(teacher.enterRoom(kRoom, QString::fromUtf8("王老师")));
        QPointer<ClassHallForm> window = open(Class501(0));
        QVERIFY(entered(window));
        auto arrivals = [&] {
            int n = 0;
            for (const QJsonObject& push : teacher.pushes("chatroom_notification")) {
                const QJsonObject note = push.value("notification").toObject();
                n += note.value("id").toInt() == 301 && note.value("operator").toString() == "10002";
            }
            return n;
        };
        QTRY_COMPARE(arrivals(), 1);

        // The re-login after this drop keeps the next one down for a minute.
        nim_test::SetReloginDelay(60000);
        auto* im = static_cast<ImService*>(m_services.host().service("im"));
        QMetaObject::invokeMethod(
            im, [im] { im->dropSessions("10002"); }, Qt::BlockingQueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(arrivals() == 2, 15000);
        QVERIFY(teacher.sendControl(kRoom, "2"));
        QTRY_COMPARE(window->classInfo().classStatus, 1);
        QTRY_VERIFY(window->isInChatRoom());

        TipWatcher tips;
        ModalAnswerer answerer("pushButton_ok");
        ChatRoomReEnter::Instance().SetScheduler(
            [](int, ChatRoomReEnter::Task task) { QTimer::singleShot(0, std::move(task)); });
        QVERIFY(nim_test::DropLink());
        // The re-login was refused, so it does not come back by itself (the room waits for one that does).
        QVERIFY(nim_test::RunOnSdkThread([] { g_pIMLoginState->status = kIMLoginStatusFailed; }));
        QVERIFY(nim_test::InjectPush("chatroom_link_condition",
                                     QJsonObject{{"room_id", kRoom}, {"condition", 2}}));
        QTRY_COMPARE(tips.messages,
                     QStringList{QString::fromUtf8("与聊天室的连接已断开，请退出教室后重新进入")});
        ChatRoomReEnter::Instance().SetScheduler(nullptr);
        QVERIFY(!window.isNull() && window->isVisible());
        QVERIFY(!window->isInChatRoom());
    }
};

QTEST_MAIN(TestClassroomStudent)
#include "test_classroom_student.moc"
