// The teacher's member list against kelvora-services in this process: the popup per row, mute and kick
// through the IM service (rows change when its notifications come back), a popup whose list changed
// under it, the room-wide mute button, the notifications the service never sends (injected) and the
// arrival lines.
#include <QTest>

#include <QJsonArray>
#include <QPushButton>
#include <QToolButton>

#include "basetipwidget.h"
#include "classhallform.h"
#include "classroomtestkit.h"
#include "memberlistitemmodel.h"
#include "membersortproxymodel.h"
#include "modalanswerer.h"
#include "mytextedit.h"
#include "nim_test.h"
#include "screenshot.h"
#include "systeminformation.h"

using namespace ClassroomTestKit;

namespace {
// Plain text of the chat view, as a reader sees it. A peer's "<i>" can turn up here only if the
// view escaped it, since rendered markup is missing from the plain text. Checks on such names
// therefore test the escaping as well.
QString View(ClassHallForm* window) {
    return child<MyTextEdit>(window, "textEdit_MessageShow")->toPlainText();
}

// The right-click slot takes an index of the sorted view, not of the model behind it. Rows shift
// as members come, go and get sorted, so look the index up afresh before a click.
QModelIndex ProxyRow(ClassHallForm* window, const QString& account) {
    return window->memberProxy()->indexOfAccount(account);
}

// Reads the mark from the unsorted model. False also means that the account has no row, so
// !Muted() alone doesn't show that the member is still listed.
bool Muted(ClassHallForm* window, const QString& account) {
    const auto row = window->memberModel()->rowOfAccount(account);
    return row && window->memberModel()->index(*row).data(MemberListItemModel::MutedRole).toBool();
}

// Searches only the popup that is open now and gives null when there is none. Callers that use the
// result directly need a right click on a row first.
QToolButton* Button(ClassHallForm* window, const char* name) {
    return window->memberPopup() ? window->memberPopup()->findChild<QToolButton*>(name) : nullptr;
}

// Body of a "chatroom_notification" push. The targets and nicks run in parallel, one nick per
// account. The operator is fixed as "admin", which is why the injected lines expect that name and
// not the teacher's.
QJsonObject Notification(int id, const QStringList& targets, const QStringList& nicks) {
    return QJsonObject{{"room_id", kRoom},
                       {"timetag", 1},
                       {"notification", QJsonObject{{"id", id},
                                                    {"ext", ""},
                                                    {"operator", "10009"},
                                                    {"operator_nick", "admin"},
                                                    {"targets", QJsonArray::fromStringList(targets)},
                                                    {"target_nicks", QJsonArray::fromStringList(nicks)},
                                                    {"muted", false}}}};
}

// An arrival or departure message of the classroom protocol naming `userId`.
QString Arrival(const QString& userId, const QString& nick, bool in) {
    // Status is 1 for entering and 0 for leaving. The two-string arg() fills %2 and %3 in one
    // pass, so a percent sequence in a nick isn't substituted again. Nothing is escaped for JSON:
    // keep quotes and backslashes out of the nick.
    return QString("{\"Msg_type\":11,\"Status\":%1,\"UserId\":\"%2\",\"NickName\":\"%3\"}")
        .arg(in ? 1 : 0)
        .arg(userId, nick);
}
}  // namespace

// One teacher session serves the whole class, while each case opens its own window and its own
// student peers. Mutes live in the service and outlast a case, so a case that mutes someone has to
// unmute them, or later cases start with a marked row.
class TestClassroomMemberActions : public ClassroomSuite {
    Q_OBJECT

    // The teacher's window with two students in the room.
    ClassHallForm* enterWithStudents(ImPeer& ming, ImPeer& hong,
                                     const QString& hongNick = QString::fromUtf8("小红")) {
        // The students join first, so they are already in the room when the window enters. Failure
        // is reported as null because QVERIFY can't be used in a function that returns a value;
        // the callers check the pointer.
        if (!ming.login("10002") || !ming.enterRoom(kRoom, QString::fromUtf8("小明")) ||
            !hong.login("10003") || !hong.enterRoom(kRoom, hongNick))
            return nullptr;
        ClassHallForm* window = enter(Class501(1));
        // Three rows are the teacher and the two students. They arrive asynchronously, so the wait
        // runs the event loop and gives up after 5 seconds.
        if (!window || !QTest::qWaitFor([&] { return window->memberModel()->rowCount() == 3; }, 5000))
            return nullptr;
        return window;
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(startSession(kTeacher, "teacher", QString::fromUtf8("王老师"), &error), qPrintable(error));
        m_log->watch({"ClassFunctionFlagV2Request"});
    }

    // The log outlives a case. Without clearing it, the exact request count in roomMuteButton
    // would include flags sent by earlier cases.
    void init() { m_log->clear(); }

    // QtTest runs this after a failed case too, so a window left open by an early return is closed
    // before the next case enters. NotifySwitch sits in a shared instance and would otherwise stay
    // on after arrivalLines.
    void cleanup() {
        if (ClassHallForm* window = m_launcher->classHall()) QVERIFY(closeWindow(window));
        SystemInformation::Instance()->NotifySwitch = false;
    }

    void cleanupTestCase() { endSession(); }

    // A student's row gets all four actions; the own row none.
    void popupPerRow() {
        ImPeer ming, hong;
        ClassHallForm* window = enterWithStudents(ming, hong);
        QVERIFY(window);
        window->slot_memberListRightMouseClick(ProxyRow(window, "10001"));
        QVERIFY(!window->memberPopup());
        window->slot_memberListRightMouseClick(ProxyRow(window, "10003"));
        QVERIFY(window->memberPopup() && window->memberPopup()->isVisible());
        for (const char* name :
             {"toolButton_Banned", "toolButton_outofClass", "toolButton_addfriend", "toolButton_privateChat"})
            QVERIFY2(!Button(window, name)->isHidden(), name);
        QCOMPARE(Button(window, "toolButton_Banned")->text(), QString::fromUtf8("禁言"));

        UserInfo chat;
        connect(window, &ClassHallForm::signal_chatForm, this, [&](const UserInfo& info) { chat = info; });
        QTest::mouseClick(Button(window, "toolButton_privateChat"), Qt::LeftButton);
        // Compared without waiting: the signal has to be emitted while the click is being handled,
        // so that chat is filled by the time mouseClick returns.
        QCOMPARE(chat.accid, QString("10003"));
        QCOMPARE(chat.signature, QString::fromUtf8("来自：分数的加减三年级数学班"));
    }

    // The row is marked when the service's 305 comes back, not before; unmuting likewise; each writes a
    // grey line.
    void muteThroughTheService() {
        ImPeer ming, hong;
        ClassHallForm* window = enterWithStudents(ming, hong);
        QVERIFY(window);
        window->slot_memberListRightMouseClick(ProxyRow(window, "10003"));
        // Operation 0 toggles the mute of the member the popup was opened on; operation 1 asks
        // whether to kick that member.
        window->slot_PersonnelOperatForm(0);
        // Checked before the test runs the event loop again. A mark at this point would mean that
        // the window set it on its own instead of waiting for the notification.
        QVERIFY(!Muted(window, "10003"));
        QTRY_VERIFY(Muted(window, "10003"));
        QVERIFY(View(window).contains(QString::fromUtf8("小红 被 王老师 禁言")));
        QTRY_VERIFY(!hong.pushes("chatroom_notification").isEmpty());

        // The popup is opened again so that it reflects the new state: its button now offers the
        // unmute, and the same operation 0 lifts the mute.
        window->slot_memberListRightMouseClick(ProxyRow(window, "10003"));
        QCOMPARE(Button(window, "toolButton_Banned")->text(), QString::fromUtf8("      解除禁言"));
        window->slot_PersonnelOperatForm(0);
        QTRY_VERIFY(!Muted(window, "10003"));
        QVERIFY(View(window).contains(QString::fromUtf8("小红 被 王老师 解除禁言")));
    }

    // The kick question shows the name as written, markup and entities included; OK kicks through the
    // service and the row goes with 313.
    void kickThroughTheService() {
        ImPeer ming, hong;
        const QString nick = "T & \"J\" <b>x</b>";
        ClassHallForm* window = enterWithStudents(ming, hong, nick);
        QVERIFY(window);
        TipWatcher tips;
        tips.onShow = [](BaseTipWidget* tip) { SaveScreenshot(tip, "kick_question_plain_name"); };
        // The question is modal and holds up slot_PersonnelOperatForm(1) until it is answered, so
        // the answerer must exist before that call. Once the slot returns, tips already holds the
        // question's text.
        ModalAnswerer answerer("pushButton_ok");
        window->slot_memberListRightMouseClick(ProxyRow(window, "10003"));
        window->slot_PersonnelOperatForm(1);
        QCOMPARE(tips.messages, QStringList{QString::fromUtf8("确定要把%1 (10003)的踢出教室吗？").arg(nick)});
        QCOMPARE(tips.cancelTexts, QStringList{QString::fromUtf8("再忍忍")});
        QTRY_VERIFY(!hong.pushes("chatroom_exit").isEmpty());
        QTRY_VERIFY(!window->memberModel()->rowOfAccount("10003"));
        QCOMPARE(child<QLabel>(window, "label_num")->text(), QString("(2)"));
        QVERIFY(View(window).contains(nick + QString::fromUtf8(" 被 王老师 踢出了聊天室")));
    }

    // The list was rebuilt under the open popup: the action still reaches the member it was opened on, and
    // nobody once that member is gone.
    void stalePopup() {
        ImPeer ming, hong;
        ClassHallForm* window = enterWithStudents(ming, hong);
        QVERIFY(window);
        window->slot_memberListRightMouseClick(ProxyRow(window, "10002"));
        QVERIFY(ming.request("chatroom_exit", QJsonObject{{"room_id", kRoom}}) == 200);
        QTRY_COMPARE(window->memberModel()->rowCount(), 2);
        // Counts the mute notifications that the other student's client has received; each
        // comparison adds 1 or 0. This shows what the service did, whatever the teacher's window
        // displays.
        const auto mutes = [&] {
            int n = 0;
            for (const QJsonObject& push : hong.pushes("chatroom_notification"))
                n += push.value("notification").toObject().value("id").toInt() == 305;
            return n;
        };
        window->slot_PersonnelOperatForm(0);
        // An absence can't be waited for, so a wrong mute gets 300 ms to come back. An action that
        // remembered the row number instead of the account could hit 10003, which moved up when
        // 10002 left.
        QTest::qWait(300);
        QCOMPARE(mutes(), 0);
        QVERIFY(!Muted(window, "10003"));

        // Now the reverse: the target stays while the list grows from 2 rows to 3 under its popup.
        // The mute must reach 10003 and leave the returning 10002 unmarked.
        window->slot_memberListRightMouseClick(ProxyRow(window, "10003"));
        ImPeer other;
        QVERIFY(other.login("10002"));
        QVERIFY(other.enterRoom(kRoom, QString::fromUtf8("小明")));
        QTRY_COMPARE(window->memberModel()->rowCount(), 3);
        window->slot_PersonnelOperatForm(0);
        QTRY_VERIFY(Muted(window, "10003"));
        QVERIFY(!Muted(window, "10002"));
        // The service keeps the mute for the next cases.
        window->slot_memberListRightMouseClick(ProxyRow(window, "10003"));
        window->slot_PersonnelOperatForm(0);
        QTRY_VERIFY(!Muted(window, "10003"));
    }

    // The teacher's button mutes the room: the students get "7", the server the flag, the teacher keeps
    // the input; pressing again lifts it.
    void roomMuteButton() {
        ImPeer ming, hong;
        ClassHallForm* window = enterWithStudents(ming, hong);
        QVERIFY(window);
        auto* button = child<QPushButton>(window, "pushButton_forbidden");
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        // The window's own state changes with the click and is compared at once. The message to
        // the students and the flag to the server travel asynchronously, so those checks retry.
        QCOMPARE(window->classInfo().muteAll, 1);
        QCOMPARE(button->toolTip(), QString::fromUtf8("解除禁言"));
        QTRY_COMPARE(
            ming.pushes("chatroom_msg").last().value("msg").toObject().value("msg_attach").toString(),
            QString("7"));
        QTRY_COMPARE(m_log->count("ClassFunctionFlagV2Request"), 1);
        QVERIFY(m_log->lines("ClassFunctionFlagV2Request")[0].contains("classGagStatus: 1"));
        QVERIFY(child<MyTextEdit>(window, "textEdit_information")->isEnabled());
        QVERIFY(Muted(window, "10002") && !Muted(window, "10001"));

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(window->classInfo().muteAll, 0);
        QTRY_COMPARE(
            ming.pushes("chatroom_msg").last().value("msg").toObject().value("msg_attach").toString(),
            QString("8"));
        QVERIFY(!Muted(window, "10002"));
    }

    // Notifications the service never sends, injected: one grey line per target nick, names as text.
    void injectedNotifications_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("line");
        QTest::newRow("303") << 303 << QString::fromUtf8("<i>a</i> 被 admin拉黑");
        QTest::newRow("307") << 307 << QString::fromUtf8("<i>a</i> 被 admin 设置为管理员");
        QTest::newRow("311") << 311 << QString::fromUtf8("admin 关闭了聊天室");
        QTest::newRow("312") << 312 << QString::fromUtf8("聊天室信息更新了");
        QTest::newRow("314") << 314 << QString::fromUtf8("<i>a</i> 被 admin 临时禁言");
        QTest::newRow("315") << 315 << QString::fromUtf8("<i>a</i> 被 admin 取消禁言");
    }
    void injectedNotifications() {
        QFETCH(int, id);
        QFETCH(QString, line);
        ImPeer ming, hong;
        ClassHallForm* window = enterWithStudents(ming, hong);
        QVERIFY(window);
        QVERIFY(nim_test::InjectPush("chatroom_notification",
                                     Notification(id, {"10002", "10003"}, {"<i>a</i>", "<i>a</i>"})));
        // Both targets carry the same nick, so 303, 307, 314 and 315 give the same line twice. 311
        // and 312 name no target and give one line.
        const int expected = (id == 311 || id == 312) ? 1 : 2;
        QTRY_COMPARE(View(window).count(line), expected);
        QCOMPARE(window->memberModel()->rowCount(), 3);
    }

    // Arrival lines with the notify switch on, only from the account the message names.
    void arrivalLines() {
        SystemInformation::Instance()->NotifySwitch = true;
        ImPeer ming, hong;
        ClassHallForm* window = enterWithStudents(ming, hong);
        QVERIFY(window);
        // Here 10003 claims that 10002 left, which must be ignored. It is sent ahead of the
        // genuine arrival, so that once the second line shows, the first message has had its turn
        // and its missing line means something.
        QVERIFY(hong.sendControl(kRoom, Arrival("10002", QString::fromUtf8("小明"), false)));
        QVERIFY(hong.sendControl(kRoom, Arrival("10003", "<u>hong</u>", true)));
        QTRY_VERIFY(View(window).contains(QString::fromUtf8("<u>hong</u>进入教室")));
        QVERIFY(!View(window).contains(QString::fromUtf8("小明退出教室")));
    }

    // For a look under Xvfb (KV_SCREENSHOT_DIR): the chat panel with texts, an emoticon, a picture, a
    // flower, the room mute and grey lines; the member page; the full popup; the kick question.
    void panelLook() {
        ImPeer ming, hong;
        ClassHallForm* window = enterWithStudents(ming, hong, "<b>hong</b>");
        QVERIFY(window);
        window->resize(1330, 728);
        const QJsonObject text{{"msg_type", 0},
                               {"msg_attach", QString::fromUtf8("老师好[大笑]\n<b>不是粗体</b>")},
                               {"client_msg_id", "look-1"}};
        QVERIFY(ming.request("chatroom_send_msg", QJsonObject{{"room_id", kRoom}, {"msg", text}}) == 200);
        QVERIFY(hong.sendControl(kRoom, "1"));
        const QString picture = m_work->path() + "/look.png";
        QImage drawn(160, 100, QImage::Format_RGB32);
        drawn.fill(QColor("#5b8def"));
        QVERIFY(drawn.save(picture));
        window->slot_appendimagePath(picture);
        child<MyTextEdit>(window, "textEdit_information")->insertPlainText(QString::fromUtf8(" 看这张图"));
        QTest::mouseClick(child<QPushButton>(window, "pushButton_sendMsg"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(window, "pushButton_forbidden"), Qt::LeftButton);
        window->slot_memberListRightMouseClick(ProxyRow(window, "10002"));
        window->slot_PersonnelOperatForm(0);
        // Both lines depend on messages that come back later. Without these two waits the
        // screenshot could be taken before the mute or the flower shows.
        QTRY_VERIFY(View(window).contains(QString::fromUtf8("小明 被 王老师 禁言")));
        QTRY_VERIFY(View(window).contains(QString::fromUtf8("送给老师")));
        SaveScreenshot(window, "chat_panel");

        window->on_radioButton_member_clicked();
        SaveScreenshot(window, "member_page");
        window->slot_memberListRightMouseClick(ProxyRow(window, "10003"));
        QVERIFY(window->memberPopup());
        SaveScreenshot(window->memberPopup(), "popup_full");

        TipWatcher tips;
        tips.onShow = [](BaseTipWidget* tip) { SaveScreenshot(tip, "kick_question"); };
        // Cancel keeps 10003 in the room; the question is opened only for its screenshot.
        ModalAnswerer answerer("pushButton_cancel");
        window->slot_PersonnelOperatForm(1);
        QCOMPARE(tips.messages.size(), 1);
        // Unmuted for the next cases.
        QTest::mouseClick(child<QPushButton>(window, "pushButton_forbidden"), Qt::LeftButton);
        window->slot_memberListRightMouseClick(ProxyRow(window, "10002"));
        window->slot_PersonnelOperatForm(0);
        // The mark goes only when both mutes are gone: the room mute, lifted by the second press
        // of the button, and the member's own, lifted by operation 0.
        QTRY_VERIFY(!Muted(window, "10002"));
    }

    // Kicked while the exit push and 313 both come: one tip, one close.
    void kickedOnceWhicheverComesFirst() {
        ImPeer ming, hong;
        // The window is deleted during the case, so a raw pointer would dangle. The QPointer turns
        // null instead, which also tells the test that closing is complete.
        QPointer<ClassHallForm> window = enterWithStudents(ming, hong);
        QVERIFY(window);
        TipWatcher tips;
        ModalAnswerer answerer("pushButton_cancel");
        int closes = 0;
        connect(window.data(), &ClassHallForm::signal_close, this, [&] { ++closes; });
        // 313 names the window's own account, and the exit push reports the same kick. If the
        // window didn't remember the first one, the second would show another tip or emit
        // signal_close again.
        QVERIFY(nim_test::InjectPush("chatroom_notification",
                                     Notification(313, {"10001"}, {QString::fromUtf8("王老师")})));
        QVERIFY(nim_test::InjectPush("chatroom_exit",
                                     QJsonObject{{"room_id", kRoom}, {"code", 200}, {"reason", 2}}));
        QTRY_VERIFY(window.isNull());
        QCOMPARE(tips.messages, QStringList{QString::fromUtf8("您已被管理员踢出教室！")});
        QCOMPARE(closes, 1);
    }
};

QTEST_MAIN(TestClassroomMemberActions)
#include "test_classroom_memberactions.moc"
