// The classroom's chat panel and member list as a student sees them, against kelvora-services in this
// process (business server, IM service and the user centre that serves the demo avatars): what is sent
// and in which order, received texts and pictures, flowers, the room-wide mute and whose counts, the
// reload after a message flood, the member rows with their avatars and the student's popup.
#include <QTest>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QListView>
#include <QAbstractTextDocumentLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextDocument>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <thread>

#include "chatroomfloodguard.h"
#include "chatroommodule.h"
#include "classhallform.h"
#include "classmembericonload.h"
#include "classroomtestkit.h"
#include "facecode.h"
#include "faceform.h"
#include "shutscreenpixmap.h"
#include "memberlistitemmodel.h"
#include "membersortproxymodel.h"
#include "mytextedit.h"
#include "picturefolder.h"
#include "pictureserver.h"
#include "pictureservice.h"
#include "screenshot.h"
#include "seedavatars.h"
#include "serviceconfig.h"
#include "userself.h"

using namespace ClassroomTestKit;

namespace {
const QString kMd5 = "0123456789abcdef0123456789abcdef";

QString View(ClassHallForm* window) {
    return child<MyTextEdit>(window, "textEdit_MessageShow")->toPlainText();
}
QString ViewHtml(ClassHallForm* window) {
    return child<MyTextEdit>(window, "textEdit_MessageShow")->toHtml();
}
MyTextEdit* Input(ClassHallForm* window) { return child<MyTextEdit>(window, "textEdit_information"); }

// The chat-room messages a peer received, of one type: their attachments.
QStringList Attachments(ImPeer& peer, int type) {
    QStringList out;
    for (const QJsonObject& push : peer.pushes("chatroom_msg")) {
        const QJsonObject msg = push.value("msg").toObject();
        if (msg.value("msg_type").toInt() == type) out << msg.value("msg_attach").toString();
    }
    return out;
}

bool SendText(ImPeer& peer, const QString& text) {
    const QJsonObject msg{
        {"msg_type", 0}, {"msg_attach", text}, {"client_msg_id", QUuid::createUuid().toString()}};
    return peer.request("chatroom_send_msg", QJsonObject{{"room_id", kRoom}, {"msg", msg}}) == 200;
}

bool SendPicture(ImPeer& peer, const QString& url, const QString& md5, const QString& ext) {
    const QJsonObject attach{{"md5", md5}, {"ext", ext}, {"url", url}, {"w", 8}, {"h", 8}, {"size", 100}};
    const QJsonObject msg{{"msg_type", 1},
                          {"msg_attach", QString(QJsonDocument(attach).toJson(QJsonDocument::Compact))},
                          {"client_msg_id", QUuid::createUuid().toString()}};
    return peer.request("chatroom_send_msg", QJsonObject{{"room_id", kRoom}, {"msg", msg}}) == 200;
}

QModelIndex ProxyRow(ClassHallForm* window, const QString& account) {
    return window->memberProxy()->indexOfAccount(account);
}

bool HasDefaultAvatar(ClassHallForm* window, const QString& account) {
    const auto row = window->memberModel()->rowOfAccount(account);
    if (!row) return false;
    const QPixmap shown =
        window->memberModel()->index(*row).data(MemberListItemModel::AvatarRole).value<QPixmap>();
    return shown.toImage() == QPixmap(":/OverallControl/Resources/OverallControl/touxiang.png").toImage();
}
}  // namespace

class TestClassroomChat : public ClassroomSuite {
    Q_OBJECT

    bool startServices(const QString& iniPath, QString* error) override {
        DevServicesHost& host = m_services.host();
        if (!host.start(DevServicesHost::defaultSeed(), {"business", "im", "usercentre"}, error))
            return false;
        if (!host.writeServiceIni(iniPath)) return false;
        ServiceConfig::Instance().LoadFrom(iniPath);
        return true;
    }

    // The student's window with the teacher in the room.
    ClassHallForm* enterWithTeacher(ImPeer& teacher, const QString& teacherAvatar = QString()) {
        if (!teacher.login("10001") ||
            !teacher.enterRoom(kRoom, QString::fromUtf8("王老师"), teacherAvatar, "{\"type\":2}"))
            return nullptr;
        ClassHallForm* window = enter(Class501(0));
        if (!window) return nullptr;
        if (!QTest::qWaitFor([&] { return window->memberModel()->rowCount() == 2; }, 5000)) return nullptr;
        return window;
    }

    // The other student joins the window's room, with `notifyExt` as its entry extension.
    static bool joinAsHong(ClassHallForm* window, ImPeer& hong, const QString& notifyExt = QString()) {
        return hong.login("10003") &&
               hong.enterRoom(kRoom, QString::fromUtf8("小红"), QString(), notifyExt) &&
               QTest::qWaitFor([&] { return window->memberModel()->rowCount() == 3; }, 5000);
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(startSession(kStudent, "student", QString::fromUtf8("小明"), &error), qPrintable(error));
        // The avatar the user centre's login reply names.
        UserSelf::Instance()->icon = SeedAvatars::url("student.png");
        QVERIFY(!UserSelf::Instance()->icon.isEmpty());
        ChatRoomFloodGuard::Instance().SetSleep([](int) {});
    }

    void cleanup() {
        if (ClassHallForm* window = m_launcher->classHall()) QVERIFY(closeWindow(window));
    }

    void cleanupTestCase() { endSession(); }

    // Text, an emoticon and more text go as one text with the emoticon's code; blanks send nothing; a
    // screenshot alone goes as a picture and no text; pictures are shown before the text they came with.
    void sendWalk() {
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher);
        QVERIFY(window);

        Input(window)->setPlainText("   \n  ");
        QTest::mouseClick(child<QPushButton>(window, "pushButton_sendMsg"), Qt::LeftButton);
        QVERIFY(Input(window)->toPlainText().isEmpty());

        Input(window)->setPlainText("  see ");
        Input(window)->moveCursor(QTextCursor::End);
        window->slot_imagePath(":/Face/[大笑]");
        Input(window)->insertPlainText("  <b>you</b>\n");
        QTest::mouseClick(child<QPushButton>(window, "pushButton_sendMsg"), Qt::LeftButton);
        QTRY_COMPARE(Attachments(teacher, 0), QStringList{"see [大笑] <b>you</b>"});
        QVERIFY(View(window).contains("<b>you</b>"));
        QVERIFY(ViewHtml(window).contains(":/Face/[大笑]"));
        QVERIFY(Input(window)->toPlainText().isEmpty());

        const QString shot = m_work->path() + "/shot.png";
        QVERIFY(PictureServer::png(Qt::blue, QSize(400, 300)).size() > 0);
        {
            QFile f(shot);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(PictureServer::png(Qt::blue, QSize(400, 300)));
        }
        window->slot_appendimagePath(shot);
        Input(window)->insertPlainText("after");
        QTest::mouseClick(child<QPushButton>(window, "pushButton_sendMsg"), Qt::LeftButton);
        QTRY_COMPARE(Attachments(teacher, 1).size(), 1);
        QTRY_COMPARE(Attachments(teacher, 0).size(), 2);
        QCOMPARE(Attachments(teacher, 0).last(), QString("after"));
        const QString html = ViewHtml(window);
        QVERIFY(html.indexOf("file:///" + shot) < html.lastIndexOf("after"));

        window->slot_appendimagePath(shot);
        QTest::mouseClick(child<QPushButton>(window, "pushButton_sendMsg"), Qt::LeftButton);
        QTRY_COMPARE(Attachments(teacher, 1).size(), 2);
        QTest::qWait(200);
        QCOMPARE(Attachments(teacher, 0).size(), 2);

        // Return sends a text that is not blank; a blank one stays where it is.
        Input(window)->setPlainText("  ");
        QTest::keyRelease(Input(window), Qt::Key_Return);
        QCOMPARE(Input(window)->toPlainText(), QString("  "));
        Input(window)->setPlainText("by return\n");
        QTest::keyRelease(Input(window), Qt::Key_Enter);
        QTRY_COMPARE(Attachments(teacher, 0).last(), QString("by return"));
        QVERIFY(Input(window)->toPlainText().isEmpty());
    }

    // The IM service no longer counts the student in the room (it restarted, say) while the window does: a
    // text it refuses is never shown as delivered. Its line says 未发送, the reason follows in the notice
    // style, the window enters the room again and the text is back in the input; sent again, it arrives.
    void refusedTextShowsAsNotSent() {
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher);
        QVERIFY(window);
        QVERIFY(window->isInChatRoom());
        // Behind the window's back; the send that follows goes over the same link, after it.
        ChatRoomModule::Exit(kRoom);

        Input(window)->setPlainText("lost words");
        QTest::mouseClick(child<QPushButton>(window, "pushButton_sendMsg"), Qt::LeftButton);
        QTRY_VERIFY(View(window).contains(QString::fromUtf8("lost words（未发送）")));
        QVERIFY(View(window).contains(QString::fromUtf8("消息未发送：不在聊天室中")));
        QVERIFY(Attachments(teacher, 0).isEmpty());

        // While the room is lost the input may say so; the text is back once the room is entered again.
        QTRY_VERIFY(window->isInChatRoom());
        QTRY_COMPARE(Input(window)->toPlainText(), QString("lost words"));
        QTest::mouseClick(child<QPushButton>(window, "pushButton_sendMsg"), Qt::LeftButton);
        QTRY_COMPARE(Attachments(teacher, 0), QStringList{"lost words"});
        QVERIFY(Input(window)->toPlainText().isEmpty());
        QCOMPARE(View(window).count(QString::fromUtf8("未发送）")), 1);

        // Refused while a draft is in the input: it goes after the draft, as the text it was.
        QTRY_VERIFY(window->isInChatRoom());
        ChatRoomModule::Exit(kRoom);
        Input(window)->setPlainText("<b>tags</b>");
        QTest::mouseClick(child<QPushButton>(window, "pushButton_sendMsg"), Qt::LeftButton);
        Input(window)->setPlainText("draft");
        QTRY_COMPARE(Input(window)->toPlainText(), QString("draft\n<b>tags</b>"));
    }

    // The picker opens from its button and its choice lands in the input; a finished screenshot too.
    // Neither is made before its button is clicked, and the screenshot tool (the desktop twice over) goes
    // when its capture ends.
    void pickerAndScreenshotIntoTheInput() {
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher);
        QVERIFY(window);
        QVERIFY(!window->facePicker());
        QVERIFY(!window->screenshotTool());
        QTest::mouseClick(child<QPushButton>(window, "pushButton_face"), Qt::LeftButton);
        QVERIFY(window->facePicker()->isVisible());
        emit window->facePicker()->signal_imagePath(":/Face/[大笑]");
        QVERIFY(Input(window)->toHtml().contains(":/Face/[大笑]"));

        const QString shot = m_work->path() + "/tool.png";
        QVERIFY(QImage(QSize(30, 20), QImage::Format_RGB32).save(shot));
        QTest::mouseClick(child<QPushButton>(window, "pushButton_screenShots"), Qt::LeftButton);
        QPointer<ShutScreenPixmap> tool = window->screenshotTool();
        QVERIFY(tool && tool->isVisible());
        emit tool->signal_finishPixmap(shot);
        QVERIFY(Input(window)->toHtml().contains("file:///" + shot));
        tool->slot_quit();
        QTRY_VERIFY(!tool);
        QVERIFY(!window->screenshotTool());
        // The next capture makes a tool of its own.
        QTest::mouseClick(child<QPushButton>(window, "pushButton_screenShots"), Qt::LeftButton);
        QVERIFY(window->screenshotTool() && window->screenshotTool()->isVisible());
        window->screenshotTool()->slot_quit();
        QTest::mouseClick(child<QPushButton>(window, "pushButton_sendMsg"), Qt::LeftButton);
        QTRY_COMPARE(Attachments(teacher, 1).size(), 1);
        QTRY_COMPARE(Attachments(teacher, 0), QStringList{"[大笑]"});
    }

    // Markup in a peer's text shows as text; a picture goes to the account's folder (a GIF as .png), is
    // fetched once per URL, shown from the stored file next time, and a body over the bound is dropped.
    void receivedTextsAndPictures() {
        PictureServer pictures;
        ServePictures(pictures);
        pictures.setBody("/a.gif", PictureServer::png(Qt::red, QSize(300, 100)));
        pictures.setBody("/huge.png", QByteArray(17 * 1024 * 1024, 'x'));
        const QString stored = receivedImagePath("10002", kMd5.toStdString(), "gif");
        QVERIFY(stored.endsWith(kMd5 + ".png"));
        QFile::remove(stored);

        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher);
        QVERIFY(window);
        QVERIFY(SendText(teacher, "<img src=x onerror=1>&amp;\nline"));
        QTRY_VERIFY(View(window).contains("<img src=x onerror=1>&amp;"));
        QVERIFY(!ViewHtml(window).contains("<img src=x"));

        pictures.hold("/a.gif");
        QVERIFY(SendPicture(teacher, pictures.url("/a.gif"), kMd5, "gif"));
        QVERIFY(SendPicture(teacher, pictures.url("/a.gif"), kMd5, "gif"));
        // The room's messages come in order: once the text after them is shown, both pictures' messages
        // are in, and the second met the first's download still held.
        QVERIFY(SendText(teacher, "after the pictures"));
        QTRY_VERIFY(View(window).contains("after the pictures"));
        QTRY_COMPARE(pictures.waiting("/a.gif"), 1);
        pictures.release("/a.gif");
        QTRY_VERIFY(QFile::exists(stored));
        QTRY_COMPARE(ViewHtml(window).count("file:///" + stored), 1);
        QCOMPARE(pictures.requests("/a.gif"), 1);

        QVERIFY(SendPicture(teacher, pictures.url("/a.gif"), kMd5, "gif"));
        QTRY_COMPARE(ViewHtml(window).count("file:///" + stored), 2);
        QCOMPARE(pictures.requests("/a.gif"), 1);

        const QString other = "fedcba9876543210fedcba9876543210";
        QVERIFY(SendPicture(teacher, pictures.url("/huge.png"), other, "png"));
        QTRY_COMPARE(pictures.requests("/huge.png"), 1);
        QTest::qWait(500);
        QVERIFY(!QFile::exists(receivedImagePath("10002", other.toStdString(), "png")));
        QFile::remove(stored);
    }

    // A long lesson: thousands of lines, and pictures whose downloads end long after their messages. A
    // late picture writes only itself, at its message's place; a reader scrolled up keeps the lines in
    // view, one at the end stays there.
    void latePicturesInALongLesson() {
        PictureServer pictures;
        ServePictures(pictures);
        const QString md5s[] = {"11111111111111111111111111111111", "22222222222222222222222222222222"};
        QString stored[2];
        for (int i = 0; i < 2; ++i) {
            const QString path = QString("/late%1.png").arg(i);
            pictures.setBody(path, PictureServer::png(Qt::green, QSize(120, 80)));
            pictures.hold(path);
            stored[i] = receivedImagePath("10002", md5s[i].toStdString(), "png");
            QFile::remove(stored[i]);
        }
        const auto removeStored = qScopeGuard([&] {
            for (const QString& path : stored) QFile::remove(path);
        });
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher);
        QVERIFY(window);
        MyTextEdit* view = child<MyTextEdit>(window, "textEdit_MessageShow");
        const std::string nick = QString::fromUtf8("王老师").toStdString();
        qint64 time = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        int n = 0;
        const auto texts = [&](int count) {
            for (int i = 0; i < count; ++i, ++n)
                window->slot_ReceiveMsgCallBackTextCallBack(kRoom, ++time, nick, "line " + std::to_string(n),
                                                            "t" + std::to_string(n));
        };
        qint64 pictureTime[2];
        const auto picture = [&](int i) {
            const QJsonObject attach{
                {"md5", md5s[i]}, {"ext", "png"}, {"url", pictures.url(QString("/late%1.png").arg(i))}};
            pictureTime[i] = ++time;
            window->slot_ReceiveMsgCallBackImageCallBack(
                kRoom, pictureTime[i], nick,
                QJsonDocument(attach).toJson(QJsonDocument::Compact).toStdString(), "p" + std::to_string(i));
        };
        texts(1500);
        picture(0);
        texts(1500);
        picture(1);
        texts(200);
        // Nothing of the lesson is kept twice for an undo.
        QCOMPARE(view->document()->availableUndoSteps(), 0);
        QTRY_COMPARE(pictures.waiting("/late0.png"), 1);
        QTRY_COMPARE(pictures.waiting("/late1.png"), 1);

        struct Change {
            int at, removed, added;
        };
        QList<Change> changes;
        connect(view->document(), &QTextDocument::contentsChange, view, [&](int at, int removed, int added) {
            changes << Change{at, removed, added};
        });
        const auto timeText = [&](int i) {
            return QDateTime::fromSecsSinceEpoch(pictureTime[i] / 1000).toString("yyyy-MM-dd hh:mm:ss");
        };
        const auto pictureAt = [&](const Change& change, int i) {
            const QTextBlock block = view->document()->findBlock(change.at);
            return block.text().contains(timeText(i)) &&
                   block.text().endsWith(QChar::ObjectReplacementCharacter) &&
                   block.previous().text().endsWith(QString("line %1").arg(i == 0 ? 1499 : 2999));
        };
        // The view halfway between the places (after lines 1499 and 2999): the first lies above it, the
        // second below.
        const auto lineTop = [&](int line) {
            const QTextBlock block = view->document()->find(QString("line %1").arg(line)).block();
            return view->document()->documentLayout()->blockBoundingRect(block).top();
        };
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(qRound((lineTop(1499) + lineTop(2999)) / 2));
        const int value = bar->value();
        QVERIFY(value > lineTop(1500) && value + view->viewport()->height() < lineTop(2999));
        const QString top = view->cursorForPosition(QPoint(0, 0)).block().text();

        pictures.release("/late0.png");
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 20000);
        QCOMPARE(ViewHtml(window).count("file:///" + stored[0]), 1);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].removed, 0);
        QCOMPARE(changes[0].added, 1);
        QVERIFY(pictureAt(changes[0], 0));
        QCOMPARE(view->cursorForPosition(QPoint(0, 0)).block().text(), top);
        QVERIFY(bar->value() > value);

        bar->setValue(bar->maximum());
        changes.clear();
        pictures.release("/late1.png");
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 20000);
        QCOMPARE(ViewHtml(window).count("file:///" + stored[1]), 1);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].removed, 0);
        QVERIFY(pictureAt(changes[0], 1));
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(View(window).endsWith("line 3199"));

        QTextCursor second(view->document());
        second.setPosition(changes[0].at);
        view->setTextCursor(second);
        view->ensureCursorVisible();
        SaveScreenshot(window, "student_chat_late_picture");
    }

    // An own flower shows the line and locks the button until the timer's tick; a peer's nick is text.
    void flowers() {
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher);
        QVERIFY(window);
        auto* flower = child<QPushButton>(window, "pushButton_flower");
        window->on_pushButton_flower_clicked();
        QVERIFY(!flower->isEnabled());
        QVERIFY(View(window).contains(QString::fromUtf8("小明 送给老师")));
        QTRY_VERIFY(!Attachments(teacher, 100).filter(QRegularExpression("^1$")).isEmpty());
        window->slot_enableSendFlower();
        QVERIFY(flower->isEnabled());

        ImPeer other;
        QVERIFY(other.login("10003"));
        QVERIFY(other.enterRoom(kRoom, "<i>hong</i>"));
        QVERIFY(other.sendControl(kRoom, "1"));
        QTRY_VERIFY(View(window).contains(QString::fromUtf8("<i>hong</i> 送给老师")));
    }

    // Keys typed right after a click on a chat-bar button go to the input, never to a button: a flower
    // that locks itself used to pass the focus on to the screenshot button.
    void chatBarButtonsKeepNoFocus() {
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher);
        QVERIFY(window);
        auto* flower = child<QPushButton>(window, "pushButton_flower");
        QVERIFY(teacher.sendControl(kRoom, "2"));
        QTRY_VERIFY(flower->isEnabled());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        Input(window)->setFocus();
        QTRY_COMPARE(window->focusWidget(), Input(window));

        QTest::mouseClick(flower, Qt::LeftButton);
        QVERIFY(!flower->isEnabled());
        QCOMPARE(window->focusWidget(), Input(window));
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) QTest::keyClick(window->focusWidget(), key);
        QVERIFY(!window->screenshotTool());
    }

    // A student's own "7" is ignored; the teacher's locks the input and marks the rows, "8" frees it and
    // clears only the marks the room mute made.
    void roomMuteFromTheTeacherOnly() {
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher);
        QVERIFY(window);
        ImPeer other;
        QVERIFY(joinAsHong(window, other));

        QVERIFY(other.sendControl(kRoom, "7"));
        QVERIFY(teacher.sendControl(kRoom, "1"));  // a marker after it
        QTRY_VERIFY(View(window).contains(QString::fromUtf8("王老师 送给老师")));
        QVERIFY(Input(window)->isEnabled());

        QVERIFY(teacher.sendControl(kRoom, "7"));
        QTRY_VERIFY(!Input(window)->isEnabled());
        QCOMPARE(Input(window)->toPlainText(), QString::fromUtf8("全体禁言,仅管理员可以发言！"));
        QVERIFY(View(window).contains(QString::fromUtf8("教室 被 禁言")));
        SaveScreenshot(window, "student_room_muted");
        const MemberListItemModel* model = window->memberModel();
        const auto muted = [&](const char* account) {
            return model->index(*model->rowOfAccount(account)).data(MemberListItemModel::MutedRole).toBool();
        };
        QVERIFY(muted("10003"));
        QVERIFY(!muted("10001"));

        QVERIFY(teacher.sendControl(kRoom, "8"));
        QTRY_VERIFY(Input(window)->isEnabled());
        QVERIFY(Input(window)->toPlainText().isEmpty());
        QVERIFY(!muted("10003"));
        // The two blanks of the line collapse in the shown text.
        QCOMPARE(View(window).count(QString::fromUtf8("教室 被 解除禁言")), 1);
    }

    // The third role keeps its input under the room mute; the flower stays as it was (here locked by an own
    // flower) whatever member answers come; only the lifted mute moves the focus to the input.
    void roomMuteLeavesStaffFlowerAndFocus() {
        ImPeer teacher;
        QVERIFY(teacher.login("10001"));
        QVERIFY(teacher.enterRoom(kRoom, QString::fromUtf8("王老师"), QString(), "{\"type\":2}"));
        ClassHallForm* window = enter(Class501(2));
        QVERIFY(window);
        QTRY_COMPARE(window->memberModel()->rowCount(), 2);
        auto* flower = child<QPushButton>(window, "pushButton_flower");
        QVERIFY(teacher.sendControl(kRoom, "2"));
        QTRY_VERIFY(flower->isEnabled());
        window->on_pushButton_flower_clicked();
        QVERIFY(!flower->isEnabled());

        QVERIFY(teacher.sendControl(kRoom, "7"));
        QTRY_VERIFY(View(window).contains(QString::fromUtf8("教室 被 禁言")));
        QVERIFY(Input(window)->isEnabled());
        window->slot_enableSendFlower();  // the flower's lock ends during the mute
        QVERIFY(!flower->isEnabled());

        auto* list = child<QListView>(window, "listView_member");
        list->setFocus();
        QCOMPARE(window->focusWidget(), list);
        ImPeer hong;
        QVERIFY(joinAsHong(window, hong));
        QVERIFY(!flower->isEnabled());
        QCOMPARE(window->focusWidget(), list);

        QVERIFY(teacher.sendControl(kRoom, "8"));
        QTRY_VERIFY(flower->isEnabled());
        QCOMPARE(window->focusWidget(), Input(window));
    }

    // 301 peer messages: the view is cleared and holds only the reloaded history, at most 20.
    void floodReloadsTwenty() {
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher);
        QVERIFY(window);
        ChatRoomFloodGuard::Instance().Restart();
        for (int i = 1; i <= 301; ++i) QVERIFY(SendText(teacher, QString("flood-%1.").arg(i)));
        QTRY_VERIFY(View(window).contains("flood-301."));
        QTest::qWait(300);
        const int shown = View(window).count(QRegularExpression("flood-\\d+\\."));
        QVERIFY2(shown > 0 && shown <= 20, qPrintable(QString::number(shown)));
        QVERIFY(!View(window).contains("flood-1."));
    }

    // Messages sent while the flood's 301st is held reach the view before the reloaded history, which
    // holds them too: each shows once, in order.
    void floodReloadWhileMessagesKeepComing() {
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher);
        QVERIFY(window);
        // Static: a failed check must not leave the held thread reading a gone variable.
        static std::atomic<bool> held, go;
        held = false;
        go = false;
        ChatRoomFloodGuard::Instance().SetSleep([](int) {
            held = true;
            QElapsedTimer bound;
            bound.start();
            while (!go && bound.elapsed() < 30000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        const auto restore = qScopeGuard([] {
            go = true;
            ChatRoomFloodGuard::Instance().SetSleep([](int) {});
        });
        ChatRoomFloodGuard::Instance().Restart();
        for (int i = 1; i <= 301; ++i) QVERIFY(SendText(teacher, QString("flood-%1.").arg(i)));
        QTRY_VERIFY(held);
        for (int i = 302; i <= 307; ++i) QVERIFY(SendText(teacher, QString("flood-%1.").arg(i)));
        go = true;
        const auto shown = [&] {
            QList<int> numbers;
            QRegularExpressionMatchIterator it =
                QRegularExpression("flood-(\\d+)\\.").globalMatch(View(window));
            while (it.hasNext()) numbers << it.next().captured(1).toInt();
            return numbers;
        };
        // Cleared, then the live six and the history's twenty: twenty in all when each shows once.
        QTRY_VERIFY(!shown().contains(1) && shown().size() >= 20);
        const QList<int> numbers = shown();
        QCOMPARE(numbers.first(), 288);
        for (int i = 1; i < numbers.size(); ++i)
            QVERIFY2(numbers[i] == numbers[i - 1] + 1, qPrintable(QString::number(numbers[i])));
    }

    // The room's last messages hold a flower and the teacher's lesson start, room mute, hand-raise switch, a
    // put-on for this student and a departure: reloaded after a flood they are not obeyed, only the text
    // and the flower show.
    void floodHistoryChangesNoState() {
        ImPeer teacher;
        QVERIFY(teacher.login("10001"));
        QVERIFY(teacher.enterRoom(kRoom, QString::fromUtf8("王老师"), QString(), "{\"type\":2}"));
        QVERIFY(SendText(teacher, "old text."));
        QVERIFY(teacher.sendControl(kRoom, "1"));
        QVERIFY(teacher.sendControl(kRoom, "2"));
        QVERIFY(teacher.sendControl(kRoom, "7"));
        QVERIFY(
            teacher.sendControl(kRoom, "{\"Msg_type\":7,\"Status\":1,\"UserId\":\"\",\"NickName\":\"\"}"));
        QVERIFY(teacher.sendControl(
            kRoom,
            QString::fromUtf8("{\"Msg_type\":8,\"Status\":1,\"UserId\":\"10002\",\"NickName\":\"小明\"}")));
        QVERIFY(teacher.sendControl(
            kRoom, QString::fromUtf8(
                       "{\"Msg_type\":11,\"Status\":0,\"UserId\":\"10001\",\"NickName\":\"王老师\"}")));
        m_log->watch({"PushStreamUrlRequest"});
        m_log->clear();

        ClassHallForm* window = enter(Class501(0));
        QVERIFY(window);
        QTRY_COMPARE(window->memberModel()->rowCount(), 2);
        QVERIFY(!View(window).contains("old text."));
        QVERIFY(!View(window).contains(QString::fromUtf8("送给老师")));
        ChatRoomFloodGuard::Instance().Restart();
        for (int i = 0; i < ChatRoomFloodGuard::kLimit; ++i) ChatRoomFloodGuard::Instance().Count();
        QVERIFY(SendText(teacher, "new text."));
        QTRY_VERIFY(View(window).contains("old text."));
        QTRY_VERIFY(View(window).contains(QString::fromUtf8("王老师 送给老师")));
        QTest::qWait(300);

        QCOMPARE(window->classInfo().classStatus, 0);
        QCOMPARE(window->classInfo().muteAll, 0);
        QCOMPARE(window->classInfo().handRaiseOpen, 0);
        QVERIFY(!window->inputLock().locked());
        QVERIFY(Input(window)->isEnabled());
        QVERIFY(!View(window).contains(QString::fromUtf8("教室 被 禁言")));
        QVERIFY(child<QToolButton>(window, "toolButton_handStatus")->isHidden());
        QCOMPARE(child<QTextEdit>(window, "textEdit_teachername")->toPlainText(),
                 QString::fromUtf8("暂未上课"));
        QVERIFY(window->micQueue().isEmpty());
        QCOMPARE(m_log->count("PushStreamUrlRequest"), 0);
    }

    // Rows carry the avatars the user centre serves; the student's popup on another member offers only
    // "添加好友", none on the own row, and the action names that member.
    void membersWithAvatarsAndPopup() {
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher, SeedAvatars::url("teacher.png"));
        QVERIFY(window);
        QTRY_VERIFY(!HasDefaultAvatar(window, "10001"));
        QTRY_VERIFY(!HasDefaultAvatar(window, "10002"));
        QCOMPARE(child<QLabel>(window, "label_num")->text(), QString("(2)"));
        QCOMPARE(ProxyRow(window, "10001").row(), 0);

        window->slot_memberListRightMouseClick(ProxyRow(window, "10002"));
        QVERIFY(!window->memberPopup());
        window->slot_memberListRightMouseClick(ProxyRow(window, "10001"));
        PersonnelOperatForm* popup = window->memberPopup();
        QVERIFY(popup && popup->isVisible());
        QVERIFY(popup->findChild<QToolButton*>("toolButton_Banned")->isHidden());
        QVERIFY(popup->findChild<QToolButton*>("toolButton_outofClass")->isHidden());
        QVERIFY(popup->findChild<QToolButton*>("toolButton_privateChat")->isHidden());
        QCOMPARE(popup->height(), 25);
        SaveScreenshot(popup, "popup_reduced");
        window->on_radioButton_member_clicked();
        SaveScreenshot(window, "member_page_student");

        UserInfo added;
        connect(window, &ClassHallForm::signal_AddFriend, this, [&](UserInfo& info) { added = info; });
        QTest::mouseClick(popup->findChild<QToolButton*>("toolButton_addfriend"), Qt::LeftButton);
        QCOMPARE(added.accid, QString("10001"));
        QCOMPARE(added.nick, QString::fromUtf8("王老师 (10001)"));
    }

    // A member's own claim to be staff draws the mark but does not spare it from the room mute.
    void claimedStaffIsStillMuted() {
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher);
        QVERIFY(window);
        ImPeer other;
        QVERIFY(joinAsHong(window, other, "{\"type\":2}"));
        const MemberListItemModel* model = window->memberModel();
        const QModelIndex row = model->index(*model->rowOfAccount("10003"));
        QCOMPARE(row.data(MemberListItemModel::TypeRole).toInt(), 2);
        QVERIFY(teacher.sendControl(kRoom, "7"));
        QTRY_VERIFY(row.data(MemberListItemModel::MutedRole).toBool());
        // Its "8" is not obeyed either.
        QVERIFY(other.sendControl(kRoom, "8"));
        QVERIFY(teacher.sendControl(kRoom, "1"));
        QTRY_COMPARE(View(window).count(QString::fromUtf8("王老师 送给老师")), 1);
        QVERIFY(!Input(window)->isEnabled());
        QVERIFY(teacher.sendControl(kRoom, "8"));
        QTRY_VERIFY(Input(window)->isEnabled());
    }

    // The window closes at once while an avatar download hangs; the loader thread ends with it.
    void closedDuringStalledAvatar() {
        PictureServer pictures;
        ServePictures(pictures);
        pictures.setBody("/stall.png", PictureServer::png(Qt::green, QSize(20, 20)));
        pictures.hold("/stall.png");
        ImPeer teacher;
        ClassHallForm* window = enterWithTeacher(teacher, pictures.url("/stall.png"));
        QVERIFY(window);
        QTRY_COMPARE(pictures.waiting("/stall.png"), 1);
        QVERIFY(window->iconLoader() && window->iconLoader()->isRunning());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(closeWindow(window));
        QVERIFY(clock.elapsed() < ClassMemberIconLoad::kTransferTimeoutMs);
    }
};

QTEST_MAIN(TestClassroomChat)
#include "test_classroom_chat.moc"
