// The teacher's hand-raising and on-mic queue against kelvora-services on its own thread, with students
// on the business server and in the room: the switch and its messages, the queue rows from the server,
// the row popup, putting students on and taking them off, the sound player Orvindo started for the
// student on the microphone, hand-raising closed with the share, and the on-mic messages taken only from
// the member entitled.
#include <QTest>

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QListWidget>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <vector>

#include "businessconnection.h"
#include "chatroommodule.h"
#include "classhallform.h"
#include "classhalllauncher.h"
#include "log.h"
#include "miclistdo.h"
#include "micsequenceitem.h"
#include "onmickit.h"
#include "roadkit.h"
#include "screenshot.h"
#include "testuser.h"
#include "treepath.h"

using namespace ClassroomTestKit;
using namespace RoadKit;
using namespace OnMicKit;

namespace {
// Requests of one type that the business server holds, unanswered, until released; then they are
// answered in the order they came, and later ones at once.
class HeldRequests {
public:
    using Reply = BusinessHandlers::Handler;

    HeldRequests(BusinessLog& log, BusinessServer* server, const QString& type)
        : m_server(server), m_state(std::make_shared<State>()) {
        m_state->real = BusinessHandlers::find(type.toStdString());
        log.answer(type, [state = m_state](BusinessServer& server, BusinessConnection& connection,
                                           const google::protobuf::Message& message) {
            std::unique_ptr<google::protobuf::Message> copy(message.New());
            copy->CopyFrom(message);
            QMutexLocker lock(&state->mutex);
            if (!state->holding) {
                lock.unlock();
                state->real(server, connection, message);
                return;
            }
            state->held.push_back({QPointer<BusinessConnection>(&connection), std::move(copy)});
        });
    }

    int count() const {
        QMutexLocker lock(&m_state->mutex);
        return int(m_state->held.size());
    }

    // On the server's thread, so that no request comes between; the first held one gets `first` when
    // given, the others the server's own answer.
    void release(Reply first = nullptr) {
        QMetaObject::invokeMethod(
            m_server,
            [server = m_server, state = m_state, first] {
                std::vector<State::Held> held;
                {
                    QMutexLocker lock(&state->mutex);
                    state->holding = false;
                    held.swap(state->held);
                }
                for (size_t i = 0; i < held.size(); ++i)
                    if (held[i].connection)
                        (i == 0 && first ? first : state->real)(*server, *held[i].connection,
                                                                *held[i].message);
            },
            Qt::QueuedConnection);
    }

private:
    struct State {
        struct Held {
            QPointer<BusinessConnection> connection;
            std::unique_ptr<google::protobuf::Message> message;
        };
        QMutex mutex;
        bool holding = true;
        std::vector<Held> held;
        Reply real;
    };
    BusinessServer* m_server;
    std::shared_ptr<State> m_state;
};
}  // namespace

class TestRoadOnMicTeacher : public RoadSuite {
    Q_OBJECT

    std::unique_ptr<ImPeer> m_room;   // 10003 in the room: sees what the teacher sends, and spoofs
    std::unique_ptr<ImPeer> m_room2;  // 10002 in the room: sends its own on-mic result
    std::unique_ptr<BusinessPeer> m_student;
    std::unique_ptr<BusinessPeer> m_student2;

    // The teacher's window with a lesson, the camera published and hand-raising open.
    ClassHallForm* openWithHandRaising() {
        ClassHallForm* window = open(1);
        if (!window) return nullptr;
        child<QToolButton>(window, "toolButton_classing")->click();
        if (!QTest::qWaitFor([&] { return window->classInfo().classStatus == 1; }, 10000)) return nullptr;
        child<QToolButton>(window, "toolButton_camera")->click();
        auto* micStatus = child<QCheckBox>(window, "checkBox_micStatus");
        if (!QTest::qWaitFor([&] { return micStatus->isVisible(); }, 10000)) return nullptr;
        micStatus->click();
        if (!QTest::qWaitFor(
                [&] {
                    return m_log->lines("ClassFunctionFlagV2Request")
                        .join('\n')
                        .contains("classRowOfWheat: 1");
                },
                10000))
            return nullptr;
        return window;
    }

    // The queue as the window shows it: "id name status" per row.
    static QStringList Rows(ClassHallForm* window) {
        QStringList out;
        auto* list = child<QListWidget>(window, "listWidget_raiseHandList");
        for (int i = 0; i < list->count(); ++i) {
            auto* row = qobject_cast<MicSequenceItem*>(list->itemWidget(list->item(i)));
            out << QString("%1 %2%3").arg(row->userId()).arg(row->name()).arg(row->statusText());
        }
        return out;
    }

    // Both students raise their hands and the poll brings their rows.
    bool bothQueued(ClassHallForm* window) {
        if (!RaiseHand(*m_student, kStudent, QString::fromUtf8("小明")) ||
            !RaiseHand(*m_student2, kStudent2, QString::fromUtf8("小红")))
            return false;
        window->slot_TeacherReqNewestMicSeqListFromSvr();
        return QTest::qWaitFor([&] { return window->micQueue().size() == 2; }, 10000);
    }

    // A press on the queue row of `index` with `button`.
    static void pressRow(ClassHallForm* window, int index, Qt::MouseButton button) {
        auto* list = child<QListWidget>(window, "listWidget_raiseHandList");
        const QRect rect = list->visualItemRect(list->item(index));
        QTest::mousePress(list->viewport(), button, {}, rect.center());
        QTest::mouseRelease(list->viewport(), button, {}, rect.center());
    }

    // Puts the student of row `index` on the microphone through the row popup.
    static bool putOn(ClassHallForm* window, int index) {
        pressRow(window, index, Qt::RightButton);
        MicListDo* popup = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<MicListDo*>(widget); found && found->isVisible()) popup = found;
        if (!popup) return false;
        popup->topButton()->click();
        return true;
    }

    bool sendResult(ImPeer& from, int status, const QString& accid) {
        return from.sendControl(kRoom, Body(10, status, accid));
    }

    QString installPlayer() {
        const QString path = m_work->file("Orvindo");
        QFile::remove(path);
        QFile::copy(KV_ORVINDO, path);
        QFile::setPermissions(path, QFile::permissions(KV_ORVINDO));
        return path;
    }

private slots:
    void initTestCase() {
        LiveControl::SetRecording(true);
        QString error;
        QVERIFY2(startSession(kTeacher, "teacher", QString::fromUtf8("王老师"), &error), qPrintable(error));
        // The students sign in first: a newer sign-in ends the IM logins made under an older one, and the
        // room peers log in with the sign-in the business peers made.
        m_student.reset(new BusinessPeer);
        QVERIFY(m_student->login(kStudent, "student", "student123"));
        m_student2.reset(new BusinessPeer);
        QVERIFY(m_student2->login(kStudent2, "student2", "student123"));
        m_room.reset(new ImPeer);
        QVERIFY(m_room->login("10003"));
        QVERIFY(m_room->enterRoom(kRoom, QString::fromUtf8("小红")));
        m_room2.reset(new ImPeer);
        QVERIFY(m_room2->login("10002"));
        QVERIFY(m_room2->enterRoom(kRoom, QString::fromUtf8("小明")));
    }

    void init() {
        resetRecords();
        m_log->watch({"PushStreamUrlRequest", "ClassFunctionFlagV2Request", "OffWheatRequest",
                      "OnWheatOrderAndStatusRequest"});
        installPlayer();
    }

    void cleanup() {
        if (ClassHallForm* window = m_launcher->classHall()) QVERIFY(closeWindow(window));
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<MicListDo*>(widget)) widget->deleteLater();
    }

    void cleanupTestCase() {
        m_student.reset();
        m_student2.reset();
        m_room.reset();
        m_room2.reset();
        endSession();
    }

    // The switch opens hand-raising for the room and the server and starts the poll; a raised hand comes
    // back from the server as a row, sent on to the room; switching off empties the queue and stops the
    // poll and the player.
    void switchAndQueue() {
        const int before = Messages(*m_room).size();
        ClassHallForm* window = openWithHandRaising();
        QVERIFY(window);
        QTRY_COMPARE(Messages(*m_room).mid(before), QStringList{"7 1"});
        QVERIFY(window->isMicPollRunning());
        QCOMPARE(child<QCheckBox>(window, "checkBox_micStatus")->text(), QString::fromUtf8("关闭举手"));
        QVERIFY(child<QLabel>(window, "label_queue")->isVisible());

        QVERIFY(RaiseHand(*m_student, kStudent, QString::fromUtf8("小明")));
        window->slot_TeacherReqNewestMicSeqListFromSvr();
        QTRY_COMPARE(Rows(window), QStringList{QString::fromUtf8("10002 小明.")});
        QCOMPARE(child<QLabel>(window, "label_queue")->text(), QString::fromUtf8("正在排队:1/5"));
        QTRY_COMPARE(Messages(*m_room).mid(before), (QStringList{"7 1", "9 1 10002"}));
        // The same list again is not sent again.
        window->slot_TeacherReqNewestMicSeqListFromSvr();
        QTest::qWait(300);
        QCOMPARE(Messages(*m_room).mid(before).size(), 2);
        QVERIFY(putOn(window, 0));
        QVERIFY(sendResult(*m_room2, 1, "10002"));
        QTRY_VERIFY(window->soundPlayerPid() != 0);
        const qint64 player = window->soundPlayerPid();

        child<QCheckBox>(window, "checkBox_micStatus")->click();
        QTRY_COMPARE(Messages(*m_room).mid(before).last(), QString("7 0"));
        QCOMPARE(window->soundPlayerPid(), 0);
        QCOMPARE(window->currentOnMicId(), 0);
        QTRY_VERIFY(!ProcessRuns(player));
        QVERIFY(window->micQueue().isEmpty());
        QCOMPARE(child<QListWidget>(window, "listWidget_raiseHandList")->count(), 0);
        QVERIFY(!window->isMicPollRunning());
        QCOMPARE(child<QCheckBox>(window, "checkBox_micStatus")->text(), QString::fromUtf8("开启举手"));
        QTRY_VERIFY(m_log->lines("ClassFunctionFlagV2Request").last().contains("classRowOfWheat: 0"));
    }

    // Stopping the camera, or a share that ends (its frame closed, its window gone), closes hand-raising
    // as the switch does: the students told, the box unticked, the poll and the player stopped, the server
    // told. The next published camera brings the switch back, unticked, and it opens hand-raising again.
    void shareEndClosesHandRaising_data() {
        QTest::addColumn<bool>("cameraButton");
        QTest::newRow("camera button") << true;
        QTest::newRow("share ended") << false;
    }
    void shareEndClosesHandRaising() {
        QFETCH(bool, cameraButton);
        ClassHallForm* window = openWithHandRaising();
        QVERIFY(window);
        QVERIFY(bothQueued(window));
        QVERIFY(putOn(window, 0));
        QVERIFY(sendResult(*m_room2, 1, "10002"));
        QTRY_VERIFY(window->soundPlayerPid() != 0);
        const qint64 player = window->soundPlayerPid();
        const int before = Messages(*m_room, 7).size();
        auto* box = child<QCheckBox>(window, "checkBox_micStatus");

        if (cameraButton)
            child<QToolButton>(window, "toolButton_camera")->click();
        else
            window->slot_shareScreenEnd();
        QCOMPARE(window->classInfo().handRaiseOpen, 0);
        QVERIFY(!box->isChecked());
        QCOMPARE(box->text(), QString::fromUtf8("开启举手"));
        QVERIFY(!box->isVisible());
        QVERIFY(!window->isMicPollRunning());
        QCOMPARE(window->soundPlayerPid(), 0);
        QCOMPARE(window->currentOnMicId(), 0);
        QVERIFY(window->micQueue().isEmpty());
        QTRY_VERIFY(!ProcessRuns(player));
        QTRY_COMPARE(Messages(*m_room, 7).mid(before), QStringList{"7 0"});
        QTRY_VERIFY(m_log->lines("ClassFunctionFlagV2Request").last().contains("classRowOfWheat: 0"));
        // A poll answered after the close brings back neither the queue nor the student on.
        nim_chatroom::ChatRoomMemberInfo queued;
        queued.account_id_ = "10002";
        window->slot_UserSelf_ReqMicSeqListCallBack(kClass, {queued});
        window->slot_UserSelf_CurrOnWheatUiStatModify(kClass, true, "10002");
        QVERIFY(window->micQueue().isEmpty());
        QCOMPARE(window->currentOnMicId(), 0);

        child<QToolButton>(window, "toolButton_camera")->click();
        QTRY_VERIFY(box->isVisible());
        QVERIFY(!box->isChecked());
        box->click();
        QTRY_COMPARE(Messages(*m_room, 7).mid(before), (QStringList{"7 0", "7 1"}));
        QVERIFY(window->isMicPollRunning());
        QTRY_VERIFY(m_log->lines("ClassFunctionFlagV2Request").last().contains("classRowOfWheat: 1"));
        QVERIFY(RaiseHand(*m_student, kStudent, QString::fromUtf8("小明")));
        window->slot_TeacherReqNewestMicSeqListFromSvr();
        QTRY_COMPARE(window->micQueue().size(), 1);
    }

    // A student who raises the hand the moment the room hears hand-raising is open finds the server's
    // flag set: the room is told once the flag request that opened it is answered. The flag's answer is
    // held until the room has heard, or for a second when it does not.
    void aHandRaisedAtOnceReachesTheQueue() {
        ClassHallForm* window = open(1);
        QVERIFY(window);
        child<QToolButton>(window, "toolButton_classing")->click();
        QTRY_COMPARE(window->classInfo().classStatus, 1);
        child<QToolButton>(window, "toolButton_camera")->click();
        auto* box = child<QCheckBox>(window, "checkBox_micStatus");
        QTRY_VERIFY(box->isVisible());
        const int before = Messages(*m_room).size();
        const auto told = [&] { return Messages(*m_room).mid(before).contains("7 1"); };

        HeldRequests flags(*m_log, m_business, "ClassFunctionFlagV2Request");
        box->click();
        QTRY_VERIFY(m_log->lines("ClassFunctionFlagV2Request").join('\n').contains("classRowOfWheat: 1"));
        const bool toldBeforeTheFlag = QTest::qWaitFor(told, 1000);
        const bool raisedEarly =
            toldBeforeTheFlag && RaiseHand(*m_student, kStudent, QString::fromUtf8("小明"));
        flags.release();
        QVERIFY2(!toldBeforeTheFlag || raisedEarly, "the room was told before the server had the flag");
        QTRY_VERIFY_WITH_TIMEOUT(told(), 20000);
        QVERIFY(raisedEarly || RaiseHand(*m_student, kStudent, QString::fromUtf8("小明")));
        window->slot_TeacherReqNewestMicSeqListFromSvr();
        QTRY_COMPARE_WITH_TIMEOUT(Rows(window), QStringList{QString::fromUtf8("10002 小明.")}, 20000);
    }

    // A flag request that is never answered (here the mute-all's, whose answer the services lost) must not
    // hold back the notice: the request that opened hand-raising gets its answer in that one's place,
    // still waits, is sent again, and its answer tells the room.
    void anUnansweredFlagRequestHoldsNothingBack() {
        ClassHallForm* window = open(1);
        QVERIFY(window);
        child<QToolButton>(window, "toolButton_classing")->click();
        QTRY_COMPARE(window->classInfo().classStatus, 1);
        child<QToolButton>(window, "toolButton_camera")->click();
        auto* box = child<QCheckBox>(window, "checkBox_micStatus");
        QTRY_VERIFY(box->isVisible());
        const int before = Messages(*m_room).size();
        const int flags = m_log->count("ClassFunctionFlagV2Request");

        HeldRequests held(*m_log, m_business, "ClassFunctionFlagV2Request");
        child<QPushButton>(window, "pushButton_forbidden")->click();
        box->click();
        QTRY_COMPARE(held.count(), 2);
        held.release([](BusinessServer&, BusinessConnection&, const google::protobuf::Message&) {});
        QTRY_VERIFY_WITH_TIMEOUT(Messages(*m_room).mid(before).contains("7 1"), 20000);
        QVERIFY(m_log->count("ClassFunctionFlagV2Request") >= flags + 3);
        QVERIFY(m_log->lines("ClassFunctionFlagV2Request").last().contains("classRowOfWheat: 1"));
        child<QPushButton>(window, "pushButton_forbidden")->click();
        QTRY_VERIFY(m_log->lines("ClassFunctionFlagV2Request").last().contains("classGagStatus: 0"));
    }

    // The room no longer has the teacher (the IM service restarted, say) when hand-raising closes: the
    // refused notice is told again, as it stands, once the window has entered the room again, and the
    // flags go to the server again.
    void aRefusedNoticeIsToldAgainInTheRoom() {
        ClassHallForm* window = openWithHandRaising();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(Messages(*m_room).contains("7 1"), 20000);
        const int before = Messages(*m_room).size();
        const int flags = m_log->count("ClassFunctionFlagV2Request");
        // Behind the window's back; what follows goes over the same link, after it.
        ChatRoomModule::Exit(kRoom);
        child<QCheckBox>(window, "checkBox_micStatus")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Messages(*m_room).mid(before).contains("7 0"), 20000);
        QVERIFY(window->isInChatRoom());
        QTRY_VERIFY(m_log->count("ClassFunctionFlagV2Request") >= flags + 2);
        QVERIFY(m_log->lines("ClassFunctionFlagV2Request").last().contains("classRowOfWheat: 0"));
    }

    // Switched off and on again while a poll is on its way: its answer (the queue before the switch) is
    // neither shown nor sent to the room; the queue shown is the server's after the switch.
    void queueAfterAQuickOffAndOn() {
        const int opened = Messages(*m_room).size();
        ClassHallForm* window = openWithHandRaising();
        QVERIFY(window);
        // Once this window's first message is in, so is all the teacher sent before.
        QTRY_VERIFY_WITH_TIMEOUT(Messages(*m_room).mid(opened).contains("7 1"), 20000);
        const int before = Messages(*m_room).size();
        const int listsBefore = Messages(*m_room, 9).size();
        QVERIFY(RaiseHand(*m_student, kStudent, QString::fromUtf8("小明")));
        HeldRequests polls(*m_log, m_business, "OnWheatOrderAndStatusRequest");
        window->slot_TeacherReqNewestMicSeqListFromSvr();
        QTRY_VERIFY(polls.count() >= 1);

        const int flags = m_log->count("ClassFunctionFlagV2Request");
        auto* box = child<QCheckBox>(window, "checkBox_micStatus");
        box->click();
        box->click();
        // The server has hand-raising open again (and the queue emptied by the close).
        QTRY_VERIFY_WITH_TIMEOUT(
            m_log->count("ClassFunctionFlagV2Request") >= flags + 2 &&
                m_log->lines("ClassFunctionFlagV2Request").last().contains("classRowOfWheat: 1"),
            20000);
        QVERIFY(RaiseHand(*m_student2, kStudent2, QString::fromUtf8("小红")));
        // The held poll answers with the queue it found when it came, before the switch.
        polls.release(
            [](BusinessServer& server, BusinessConnection& connection, const google::protobuf::Message&) {
                OnWheatOrderAndStatusResponse reply;
                reply.set_classid(kClass);
                reply.set_result(1);
                reply.set_onwheatstudentid(kStudent);
                OnWheatStudentInfo* info = reply.add_onwheatstudentinfolist();
                info->set_studentid(kStudent);
                info->set_nickname(QString::fromUtf8("小明").toStdString());
                server.reply(connection, reply);
            });
        window->slot_TeacherReqNewestMicSeqListFromSvr();
        QTRY_COMPARE_WITH_TIMEOUT(Rows(window), QStringList{QString::fromUtf8("10003 小红.")}, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(Messages(*m_room).mid(before).contains("9 1 10003"), 20000);
        QCOMPARE(Messages(*m_room, 9).mid(listsBefore), QStringList{"9 1 10003"});
        QCOMPARE(window->currentOnMicId(), 0);
    }

    // The popup opens only for the teacher's right press on a row.
    void popupOnRightPressOnARow() {
        ClassHallForm* window = openWithHandRaising();
        QVERIFY(window);
        QVERIFY(bothQueued(window));
        auto popupShown = [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (qobject_cast<MicListDo*>(widget) && widget->isVisible()) return true;
            return false;
        };
        pressRow(window, 1, Qt::LeftButton);
        QVERIFY(!popupShown());
        auto* list = child<QListWidget>(window, "listWidget_raiseHandList");
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, QPoint(5, list->viewport()->height() - 3));
        QVERIFY(!popupShown());
        pressRow(window, 1, Qt::RightButton);
        QVERIFY(popupShown());
    }

    // Putting one student on, the result from that student starts the player for them (not a spoofed
    // one, nor one for a student not on); a second success leaves one player; putting the other on takes
    // the first off in order and ends their player; closing the window ends the last one.
    void putOnAndPlayer() {
        ClassHallForm* window = openWithHandRaising();
        QVERIFY(window);
        QVERIFY(bothQueued(window));
        const int before = Messages(*m_room, 8).size();

        QVERIFY(putOn(window, 0));
        QTRY_COMPARE(Messages(*m_room, 8).mid(before), QStringList{"8 1 10002"});
        QCOMPARE(window->currentOnMicId(), kStudent);
        QCOMPARE(Rows(window)[0], QString::fromUtf8("10002 小明. 正在连接中..."));

        // Another member claims the result for 10002; 10002 claims one for 10003, who is not on.
        QVERIFY(sendResult(*m_room, 1, "10002"));
        QVERIFY(sendResult(*m_room2, 1, "10003"));
        QTest::qWait(500);
        QCOMPARE(window->soundPlayerPid(), 0);

        QVERIFY(sendResult(*m_room2, 1, "10002"));
        QTRY_VERIFY(window->soundPlayerPid() != 0);
        const qint64 first = window->soundPlayerPid();
        QCOMPARE(Rows(window)[0], QString::fromUtf8("10002 小明. 连麦中..."));
        QTRY_COMPARE(CommandLine(first),
                     (QStringList{m_work->file("Orvindo"),
                                  QString::number(QCoreApplication::applicationPid()), "501", "10002"}));

        QVERIFY(sendResult(*m_room2, 1, "10002"));
        QTRY_VERIFY(window->soundPlayerPid() != first && window->soundPlayerPid() != 0);
        QTRY_VERIFY(!ProcessRuns(first));
        const qint64 second = window->soundPlayerPid();

        QVERIFY(putOn(window, 1));
        QTRY_COMPARE(Messages(*m_room, 8).mid(before), (QStringList{"8 1 10002", "8 0 10002", "8 1 10003"}));
        QTRY_COMPARE(m_log->count("OffWheatRequest"), 1);
        QVERIFY(m_log->lines("OffWheatRequest")[0].contains("offWheatStudentId: 10002"));
        // A queue poll already under way when the first student went off can bring their row back once.
        QTRY_COMPARE(Rows(window), QStringList{QString::fromUtf8("10003 小红. 正在连接中...")});
        QCOMPARE(window->currentOnMicId(), kStudent2);
        QCOMPARE(window->soundPlayerPid(), 0);
        QTRY_VERIFY(!ProcessRuns(second));
        // The answer to a poll sent before the change still names the first student: the second stays on.
        window->slot_UserSelf_CurrOnWheatUiStatModify(kClass, true, "10002");
        QCOMPARE(window->currentOnMicId(), kStudent2);

        QVERIFY(sendResult(*m_room, 1, "10003"));
        QTRY_VERIFY(window->soundPlayerPid() != 0);
        const qint64 last = window->soundPlayerPid();
        QVERIFY(closeWindow(window));
        QTRY_VERIFY(!ProcessRuns(last));
    }

    // Taking the student off ends the player and the row; a failed result marks the row.
    void takeOffAndFailure() {
        ClassHallForm* window = openWithHandRaising();
        QVERIFY(window);
        QVERIFY(bothQueued(window));
        QVERIFY(putOn(window, 0));
        QVERIFY(sendResult(*m_room2, 0, "10002"));
        QTRY_COMPARE(Rows(window)[0], QString::fromUtf8("10002 小明. 连麦失败..."));
        QVERIFY(sendResult(*m_room2, 1, "10002"));
        QTRY_VERIFY(window->soundPlayerPid() != 0);
        const qint64 player = window->soundPlayerPid();
        const int before = Messages(*m_room, 8).size();

        pressRow(window, 0, Qt::RightButton);
        MicListDo* popup = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<MicListDo*>(widget); found && found->isVisible()) popup = found;
        QVERIFY(popup);
        popup->bottomButton()->click();
        QTRY_COMPARE(Messages(*m_room, 8).mid(before), QStringList{"8 0 10002"});
        QCOMPARE(window->currentOnMicId(), 0);
        QCOMPARE(window->soundPlayerPid(), 0);
        QTRY_VERIFY(!ProcessRuns(player));
        // A queue poll already under way at the take-off can bring the row back once.
        QTRY_COMPARE(Rows(window), QStringList{QString::fromUtf8("10003 小红.")});
        QTRY_COMPARE(m_log->count("OffWheatRequest"), 1);
        // The answer to a poll sent before the take-off still names the student: nobody is put back on.
        window->slot_UserSelf_CurrOnWheatUiStatModify(kClass, true, "10002");
        QCOMPARE(window->currentOnMicId(), 0);
        QCOMPARE(window->soundPlayerPid(), 0);
    }

    // Without the program the row still shows the student on the microphone, and the log says why.
    void playerMissing() {
        QFile::remove(m_work->file("Orvindo"));
        ClassHallForm* window = openWithHandRaising();
        QVERIFY(window);
        QVERIFY(bothQueued(window));
        QVERIFY(putOn(window, 0));
        QVERIFY(sendResult(*m_room2, 1, "10002"));
        QTRY_COMPARE(Rows(window)[0], QString::fromUtf8("10002 小明. 连麦中..."));
        QCOMPARE(window->soundPlayerPid(), 0);
        LogFlush();
        QString log;
        for (const QString& name : QDir(m_work->file("Log")).entryList(QDir::Files)) {
            QFile file(m_work->file("Log/" + name));
            if (file.open(QIODevice::ReadOnly)) log += QString::fromUtf8(file.readAll());
        }
        QVERIFY(log.contains("| ERROR |  cannot find Orvindo.exe in current Vantrel dir"));
    }

    // A look at the queue: one student on the microphone, one connecting, the popup open on a row.
    void screenshotOfTheQueue() {
        if (qEnvironmentVariableIsEmpty("KV_SCREENSHOT_DIR")) QSKIP("KV_SCREENSHOT_DIR not set");
        ClassHallForm* window = openWithHandRaising();
        QVERIFY(window);
        QVERIFY(bothQueued(window));
        QVERIFY(putOn(window, 0));
        QVERIFY(sendResult(*m_room2, 1, "10002"));
        QTRY_VERIFY(window->soundPlayerPid() != 0);
        window->slot_LianMaiConnecting({kStudent2, QString()});
        pressRow(window, 1, Qt::RightButton);
        MicListDo* popup = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<MicListDo*>(widget); found && found->isVisible()) popup = found;
        QVERIFY(popup);
        auto* list = child<QListWidget>(window, "listWidget_raiseHandList");
        const QPoint at = list->viewport()->mapTo(window, list->visualItemRect(list->item(1)).center());
        QPixmap shot = window->grab();
        QPainter painter(&shot);
        painter.drawPixmap(at - QPoint(8, 8), popup->grab());
        painter.end();
        shot.save(qEnvironmentVariable("KV_SCREENSHOT_DIR") + "/onmic_teacher_queue.png");
        popup->close();
    }

    // The queue's own rules on the window: five entries stop the poll and a removal starts it again; a
    // rebuild adds in order, drops two adjacent rows, and stops the player of the student it drops.
    void queueRules() {
        ClassHallForm* window = openWithHandRaising();
        QVERIFY(window);
        for (qint64 id : {1, 2, 3, 4}) window->slot_AddUserToLianMaiUI({id, "s" + QString::number(id)});
        QVERIFY(window->isMicPollRunning());
        window->slot_AddUserToLianMaiUI({5, "s5"});
        QVERIFY(!window->isMicPollRunning());
        QCOMPARE(child<QLabel>(window, "label_queue")->text(), QString::fromUtf8("正在排队:5/5"));
        window->slot_ClearMicSeqByUserID(3);
        QVERIFY(window->isMicPollRunning());

        auto list = [](const QStringList& ids) {
            std::list<nim_chatroom::ChatRoomMemberInfo> infos;
            for (const QString& id : ids) {
                nim_chatroom::ChatRoomMemberInfo info;
                info.account_id_ = id.toStdString();
                info.nick_ = "<b>n" + id.toStdString() + "</b>";
                infos.push_back(info);
            }
            return infos;
        };
        window->slot_CleanMicSeqList();
        window->slot_ChatRoom_MicSeqListGetCallBack(kRoom, list({"10002", "7", "8", "10003"}));
        QCOMPARE(Rows(window), (QStringList{"10002 <b>n10002</b>.", "7 <b>n7</b>.", "8 <b>n8</b>.",
                                            "10003 <b>n10003</b>."}));
        // Plain text, never markup.
        auto* list0 = child<QListWidget>(window, "listWidget_raiseHandList");
        auto* row = qobject_cast<MicSequenceItem*>(list0->itemWidget(list0->item(0)));
        QCOMPARE(row->findChild<QLabel*>("label_numAndName")->textFormat(), Qt::PlainText);

        QVERIFY(putOn(window, 0));
        QVERIFY(sendResult(*m_room2, 1, "10002"));
        QTRY_VERIFY(window->soundPlayerPid() != 0);
        const qint64 player = window->soundPlayerPid();
        window->slot_ChatRoom_MicSeqListGetCallBack(kRoom, list({"10003", "9"}));
        QCOMPARE(Rows(window), (QStringList{"10003 <b>n10003</b>.", "9 <b>n9</b>."}));
        QCOMPARE(window->soundPlayerPid(), 0);
        QTRY_VERIFY(!ProcessRuns(player));

        // The student on the microphone leaves the class: the player and the row go.
        QVERIFY(putOn(window, 0));
        QVERIFY(sendResult(*m_room, 1, "10003"));
        QTRY_VERIFY(window->soundPlayerPid() != 0);
        const qint64 departed = window->soundPlayerPid();
        window->slot_ChatRoomMembEnterCallBack(kRoom, false, "10003", "n10003", "10003");
        QCOMPARE(window->soundPlayerPid(), 0);
        QCOMPARE(window->currentOnMicId(), 0);
        QCOMPARE(Rows(window), QStringList{"9 <b>n9</b>."});
        QTRY_VERIFY(!ProcessRuns(departed));
    }
};

// Run as root (CI), the suite runs as an unprivileged user, as users do.
KV_SUITE_RUNS_AS_TEST_USER

QTEST_MAIN(TestRoadOnMicTeacher)
#include "test_road_onmic_teacher.moc"
