// Friends, sessions, one-to-one chat, system messages, search and tray clicks of the main window after a
// real login against the local services, with a second IM account in a child process.
#include <QTest>

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

#include "addfriend.h"
#include "chatform.h"
#include "devserviceshost.h"
#include "hostsignin.h"
#include "findform.h"
#include "friendmodule.h"
#include "friendsitem.h"
#include "imloginstate.h"
#include "log.h"
#include "loginform.h"
#include "mainform.h"
#include "modalanswerer.h"
#include "msgveirfy.h"
#include "peerclient.h"
#include "screenshot.h"
#include "serviceconfig.h"
#include "sessionitem.h"
#include "sysmsgmodule.h"
#include "systeminformation.h"
#include "talkcallback.h"
#include "tempworkdir.h"
#include "traynotifier.h"
#include "userself.h"
#include "veritfitem.h"
#include "treepath.h"

namespace {
constexpr qint64 kStudent = 10002;  // this client
const QString kTeacher = "10001";   // the student's friend in the seed
const QString kStranger = "10003";

PeerClient::Match Code(int code) {
    return [code](const QJsonObject& e) { return e.value("code").toInt() == code; };
}
}  // namespace

class TestMainFormFriends : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        m_work.reset(new TempWorkDir);
        qputenv("XDG_DATA_HOME", m_work->file("data").toLocal8Bit());
        QDir().mkpath(m_work->file("run"));
        qputenv("XDG_RUNTIME_DIR", m_work->file("run").toLocal8Bit());
        LogInit(0, 0, nullptr, nullptr);
        QString error;
        QVERIFY2(m_services.start(DevServicesHost::defaultSeed(), {"business", "usercentre", "im"}, &error),
                 qPrintable(error));
        const QString ini = m_work->file("service.ini");
        QVERIFY(m_services.writeServiceIni(ini));
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.beginGroup("service");
            settings.setValue("LoginDataPassword", "local-db-password");
        }
        ServiceConfig::Instance().LoadFrom(ini);
        QVERIFY(QDir().mkpath(m_work->file("peer")));
        QVERIFY(m_services.writeServiceIni(m_work->file("peer/service.ini")));
        m_work->write("pc.bin", "version=1.0.1");
        SystemInformation::Instance()->IsExit = false;
        QVERIFY(m_peer.start(KV_IM_PEER, m_work->file("peer")));
    }

    void cleanupTestCase() {
        m_peer.stop();
        m_login.reset();
        UserSelf::Shutdown();
        m_services.stop();
    }

    // The friend's row from its card, then the session query. The friend wrote while the user was away:
    // the offline message comes at login, before the friend list, and waits for it to count as a
    // friend's.
    void friendRowsAfterTheIMLogin() {
        QVERIFY(peerLogin(kTeacher));
        m_peer.send(QJsonObject{{"cmd", "text"}, {"to", QString::number(kStudent)}, {"text", "while away"}});
        QVERIFY(!m_peer.take("ack", Code(200)).isEmpty());
        m_peer.send(QJsonObject{{"cmd", "logout"}});
        QVERIFY(!m_peer.take("logout").isEmpty());

        logIn("student", "student123");
        MainForm* form = mainForm();
        QTRY_COMPARE_WITH_TIMEOUT(form->friendRowList().size(), 1, 10000);
        FriendsItem* row = form->friendRowList().first();
        QCOMPARE(row->userInfo().accid, kTeacher);
        QCOMPARE(row->userInfo().relation, 1);
        QCOMPARE(row->findChild<QLabel*>("label_nick")->text(), QStringLiteral("王老师"));
        QTRY_VERIFY(LogCount("Get Session List CallBack Begin") >= 1);
        QTRY_VERIFY(row->unreadMarked());
        QVERIFY(form->trayQueue().hasChat(kTeacher.toStdString()));
        QCOMPARE(form->trayQueue().chats().value(kTeacher.toStdString()).relation, 1);
        QCOMPARE(LogCount("messages waited for the friend list"), 1);
        bool friendSession = false;
        for (SessionItem* session : form->sessionRowList())
            if (session->userInfo().accid == kTeacher) friendSession = session->userInfo().relation == 1;
        QVERIFY(friendSession);
        // Read from the tray: its chat shows the message; closed again for the cases below.
        form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
        QVERIFY(form->chatWindowMap().contains(kTeacher.toStdString()));
        QPointer<ChatForm> chat = form->chatWindowMap().value(kTeacher.toStdString());
        QTRY_VERIFY(chat->findChild<QTextEdit*>("textEdit_show")->toPlainText().contains("while away"));
        chat->close();
        QTRY_VERIFY(chat.isNull());
        QVERIFY(!row->unreadMarked());

        // A later card of the same friend refreshes its row and asks for nothing more.
        const int sessionQueries = LogCount("Get Session List CallBack Begin");
        nim::UserNameCard card(kTeacher.toStdString());
        card.SetName("王老师");
        card.SetSignature("新的签名");
        form->slot_IMGetUserNameCardCallBack({card});
        QCOMPARE(form->friendRowList().size(), 1);
        QCOMPARE(form->friendRowList().first()->findChild<QLabel*>("label_signature")->text(),
                 QStringLiteral("新的签名"));
        QTest::qWait(200);
        QCOMPARE(LogCount("Get Session List CallBack Begin"), sessionQueries);
    }

    // The newest conversation is on top, whatever order the service lists the sessions in.
    void sessionsNewestOnTop_data() {
        QTest::addColumn<QList<qint64>>("times");  // of sessions 20001, 20002, 20003 in answer order
        QTest::newRow("newest first") << QList<qint64>{3000, 2000, 1000};
        QTest::newRow("oldest first") << QList<qint64>{1000, 2000, 3000};
        QTest::newRow("mixed") << QList<qint64>{2000, 3000, 1000};
    }
    void sessionsNewestOnTop() {
        QFETCH(QList<qint64>, times);
        MainForm* form = mainForm();
        std::list<nim::SessionData> sessions;
        for (int i = 0; i < times.size(); ++i) {
            nim::SessionData session;
            session.id_ = QString::number(20001 + i).toStdString();
            session.msg_timetag_ = times[i];
            sessions.push_back(session);
        }
        form->slot_IMQueryAllRecentSessionAsyncCallBack(sessions);
        auto* list = form->findChild<QListWidget*>("listWidget_chatList");
        QStringList shown;
        for (int row = 0; row < list->count(); ++row)
            if (auto* item = qobject_cast<SessionItem*>(list->itemWidget(list->item(row))))
                shown << item->userInfo().accid;
        QStringList byTime;  // newest first
        for (qint64 t : {3000, 2000, 1000}) byTime << QString::number(20001 + times.indexOf(t));
        QCOMPARE(shown.mid(0, 3), byTime);
        for (const QString& accid : byTime) {
            UserInfo u;
            u.accid = accid;
            form->slot_DeleteSessionItem(u);
        }
    }

    // A stranger writes while no window is open: its row tops the sessions, the tray blinks, and a tray
    // click opens its chat showing the message (escaped), then the blinking ends.
    void strangerMessageWaitsForTheTray() {
        MainForm* form = mainForm();
        QVERIFY(peerLogin(kStranger));
        // Right after the main window's handling, before the stranger's card can answer: its row shows
        // what the message's extension said.
        QString rowSignature;
        QMetaObject::Connection probe = connect(
            nim_zelquor::TalkCallback::GetInstance(),
            &nim_zelquor::TalkCallback::signal_ReceiveMsgAckCallBack, this,
            [&](const nim::IMMessage&) {
                if (rowSignature.isEmpty())
                    rowSignature =
                        form->sessionRowList().last()->findChild<QLabel*>("label_signature")->text();
            },
            Qt::BlockingQueuedConnection);
        m_peer.send(QJsonObject{{"cmd", "text"},
                                {"to", QString::number(kStudent)},
                                {"text", "<b>hi</b> [大笑]"},
                                {"ext", "{\"icon\":\"\",\"signature\":\"from ext\"}"}});
        // The probe has run before it goes: a call already on its way would outlive this case.
        QTRY_VERIFY(!rowSignature.isEmpty());
        disconnect(probe);
        QVERIFY(form->trayQueue().hasChat(kStranger.toStdString()));
        QCOMPARE(rowSignature, QString("from ext"));
        QVERIFY(form->blinkTimerOf()->isActive());
        QCOMPARE(form->sessionRowList().last()->userInfo().accid, kStranger);
        // The stranger's card replaces what its message said.
        QTRY_COMPARE(form->sessionRowList().last()->findChild<QLabel*>("label_signature")->text(),
                     QStringLiteral("来自：陌生人"));
        form->slot_BlingBling();
        form->slot_BlingBling();
        QCOMPARE(form->trayNotifier()->iconState() == TrayNotifier::IconState::Empty ||
                     form->trayNotifier()->iconState() == TrayNotifier::IconState::Online,
                 true);

        form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
        QVERIFY(form->chatWindowMap().contains(kStranger.toStdString()));
        ChatForm* chat = form->chatWindowMap().value(kStranger.toStdString());
        auto* shown = chat->findChild<QTextEdit*>("textEdit_show");
        QTRY_VERIFY(shown->toPlainText().contains("<b>hi</b>"));
        QVERIFY(!form->blinkTimerOf()->isActive());
        QCOMPARE(form->trayNotifier()->iconState(), TrayNotifier::IconState::Online);

        // With the window open, the next message goes into it and the tray stays calm.
        m_peer.send(QJsonObject{{"cmd", "text"}, {"to", QString::number(kStudent)}, {"text", "second"}});
        QTRY_VERIFY(shown->toPlainText().contains("second"));
        QVERIFY(!form->blinkTimerOf()->isActive());

        // An emoticon from the peer, a picture of our own, the history pane.
        m_peer.send(QJsonObject{{"cmd", "text"}, {"to", QString::number(kStudent)}, {"text", "笑 [大笑]"}});
        QTRY_VERIFY(shown->toHtml().contains(":/Face/"));
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(QColor("#3d9af5"));
        const QString file = m_work->file("shot.png");
        QVERIFY(picture.save(file));
        chat->slot_appendImagePath(file);
        chat->slot_send();
        QVERIFY(!m_peer
                     .take("msg",
                           [](const QJsonObject& e) {
                               return e.value("msg").toObject().value("type").toInt() == 1;
                           })
                     .isEmpty());
        chat->slot_history();
        QTRY_VERIFY(chat->findChild<QTextEdit*>("textEdit_His_content")->toPlainText().contains("second"));
        SaveScreenshot(chat, "chat_window");
        chat->slot_closeHistory();

        // Sent from the window: the peer receives it.
        auto* input = chat->findChild<QTextEdit*>("textEdit");
        input->setPlainText("back at you");
        QTest::mouseClick(chat->findChild<QPushButton*>("pushButton_send"), Qt::LeftButton);
        QVERIFY(!m_peer
                     .take("msg",
                           [](const QJsonObject& e) {
                               return e.value("msg").toObject().value("body").toString() == "back at you";
                           })
                     .isEmpty());
        QVERIFY(input->toPlainText().isEmpty());

        // The input keeps to the IM service's limit on a text; emoticons that grow past it as codes keep
        // the text in the input with a notice; a text the service refuses is marked under it and logged.
        input->setPlainText(QString(SentTexts::kMaxText + 100, 'x'));
        QCOMPARE(input->toPlainText().size(), SentTexts::kMaxText);
        input->clear();
        for (int i = 0; i <= SentTexts::kMaxText / 4; ++i) chat->slot_imagePath(":/Face/[大笑]");
        chat->slot_send();
        QTRY_VERIFY(shown->toPlainText().contains(QStringLiteral("消息过长")));
        QVERIFY(!input->toPlainText().isEmpty());
        input->clear();
        ChatContent tooLong;
        tooLong.text = QString(SentTexts::kMaxText + 1, 'y');
        chat->appendTextMessage(UserSelf::Instance()->nick, "2026-01-01 00:00:00", tooLong);
        chat->sendTextMessage(tooLong.text);
        QTRY_VERIFY(shown->toPlainText().contains(QStringLiteral("发送失败")));
        QVERIFY(shown->toPlainText().indexOf(QStringLiteral("发送失败")) >
                shown->toPlainText().indexOf(tooLong.text));
        QTRY_COMPARE(LogCount("refused, code 414"), 1);
        SaveScreenshot(chat, "chat_refused_text");

        // The history asked again on the next opening: the pane holds the new answer only.
        chat->slot_history();
        auto* pane = chat->findChild<QTextEdit*>("textEdit_His_content");
        QTRY_VERIFY(pane->toPlainText().contains("back at you"));
        QCOMPARE(pane->toPlainText().count("second"), 1);
        chat->slot_history();
        QVERIFY(pane->toPlainText().isEmpty());

        // Closing deletes the window once its close returns.
        QPointer<ChatForm> guard(chat);
        chat->close();
        QVERIFY(!form->chatWindowMap().contains(kStranger.toStdString()));
        QTRY_VERIFY(guard.isNull());
    }

    // The stranger asks to be a friend: the box lists the request and the tray blinks; agreeing makes
    // both friends.
    void friendRequestListedAndAgreed() {
        MainForm* form = mainForm();
        m_peer.send(QJsonObject{
            {"cmd", "request"}, {"accid", QString::number(kStudent)}, {"vt", 2}, {"msg", "hello"}});
        QTRY_COMPARE(form->msgVeirfyForm()->rows().size(), 1);
        QVERIFY(form->trayQueue().sysMsgPending());
        QPointer<VeritfItem> row = form->msgVeirfyForm()->rows().first();
        QVERIFY(row->findChild<QLabel*>("label_info")->text().endsWith(QStringLiteral("请求添加你为好友")));
        QTRY_COMPARE(row->findChild<QLabel*>("label_nick")->text(), QStringLiteral("小红"));
        // An older decided request beside the open one.
        nim::SysMessage decided;
        decided.type_ = nim::kNIMSysMsgTypeFriendAdd;
        decided.attach_ = "{\"vt\":3}";
        decided.sender_accid_ = kTeacher.toStdString();
        decided.timetag_ = 1700000000000;
        form->msgVeirfyForm()->addSysMsgItem(decided);
        form->msgVeirfyForm()->show();
        QTest::qWait(100);
        SaveScreenshot(form->msgVeirfyForm(), "request_box");
        QTest::mouseClick(row->findChild<QPushButton*>("pushButton_agree"), Qt::LeftButton);
        QVERIFY(row->findChild<QPushButton*>("pushButton_agree")->isHidden());
        QCOMPARE(row->findChild<QPushButton*>("pushButton_refuse")->text(), QStringLiteral("已同意"));
        QTRY_VERIFY(FriendModule::FindCachedFriend(kStranger.toStdString()).has_value());
        // The new friend's card makes its row.
        QTRY_COMPARE(form->friendRowList().size(), 2);
        // The decision was written back: the box built again from the store shows it.
        SysMsgModule::QueryMsg(20, 0);
        QTRY_VERIFY(!form->msgVeirfyForm()->rows().isEmpty() &&
                    form->msgVeirfyForm()->rows().first() != row.data());
        bool agreed = false;
        for (VeritfItem* r : form->msgVeirfyForm()->rows())
            if (r->sysMessage().sender_accid_ == kStranger.toStdString())
                agreed = r->findChild<QPushButton*>("pushButton_refuse")->text() == QStringLiteral("已同意");
        QVERIFY(agreed);

        form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
        QVERIFY(!form->trayQueue().sysMsgPending());
        QVERIFY(form->msgVeirfyForm()->isVisible());
        form->msgVeirfyForm()->slot_close();
    }

    // The friend removes the user: its row goes, and no delete is sent back.
    void friendDeletedByThePeer() {
        MainForm* form = mainForm();
        // A message from the new friend marks its row and tops the sessions.
        m_peer.send(QJsonObject{{"cmd", "text"}, {"to", QString::number(kStudent)}, {"text", "friends now"}});
        QTRY_VERIFY(form->trayQueue().hasChat(kStranger.toStdString()));
        FriendsItem* marked = nullptr;
        for (FriendsItem* r : form->friendRowList())
            if (r->userInfo().accid == kStranger) marked = r;
        QVERIFY(marked && marked->unreadMarked());
        form->show();
        form->slot_ShowTabOfPage(1);
        QTest::qWait(100);
        SaveScreenshot(form, "friend_page");
        form->slot_ShowTabOfPage(2);
        QTest::qWait(100);
        SaveScreenshot(form, "session_page");
        form->slot_ShowTabOfPage(0);
        m_peer.send(QJsonObject{{"cmd", "delete"}, {"accid", QString::number(kStudent)}});
        QVERIFY(m_peer.take("called").value("ok").toBool());
        QTRY_COMPARE(form->friendRowList().size(), 1);
        QCOMPARE(form->friendRowList().first()->userInfo().accid, kTeacher);
        QCOMPARE(LogCount("call Delete Friend Request"), 0);
    }

    void searchFindsFriendsAndClasses() {
        MainForm* form = mainForm();
        auto* box = form->findChild<QLineEdit*>("lineEdit_search");
        box->setText(QStringLiteral("王"));
        QCOMPARE(form->searchFriendRowList().size(), 1);
        QCOMPARE(form->searchFriendRowList().first()->findChild<QLabel*>("label_nick")->text(),
                 QStringLiteral("王老师(10001)"));
        // A search row keeps its own size in the pooled rows: smaller than a friend row.
        QCOMPARE(form->searchFriendRowList().first()->size(), QSize(297, 35));
        QCOMPARE(form->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 1);
        QVERIFY(form->findChild<QToolButton*>("toolButton_clear")->isVisible());
        QTest::qWait(100);
        SaveScreenshot(form, "search_results");
        box->setText("nobody-has-this");
        QVERIFY(form->searchFriendRowList().isEmpty());
        QTest::mouseClick(form->findChild<QToolButton*>("toolButton_clear"), Qt::LeftButton);
        QVERIFY(box->text().isEmpty());
        QCOMPARE(form->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 0);
    }

    // The user search: found, not found, refused empty id; the add button fills the add-friend dialog.
    void userSearchAndAddFriend() {
        MainForm* form = mainForm();
        QVERIFY(!form->findForm());  // made when first shown
        form->slot_ShowFindForm();
        FindForm* find = form->findForm();
        auto* field = find->findChild<QLineEdit*>("lineEdit_search");
        auto* pages = find->findChild<QStackedWidget*>("stackedWidget");
        field->setText(kTeacher);
        find->slot_search();
        QTRY_VERIFY(find->findChild<QWidget*>("widget_info")->isVisibleTo(find));
        QCOMPARE(find->findChild<QLabel*>("label_nick")->text(), QStringLiteral("王老师"));
        find->show();
        QTest::qWait(100);
        SaveScreenshot(find, "user_search_found");
        find->slot_showAddFriend();
        AddFriend* add = form->addFriendForm();
        QVERIFY(add->isFriendMode());
        QCOMPARE(add->findChild<QPushButton*>("pushButton_send")->text(), QStringLiteral("保存"));
        QTest::qWait(100);
        SaveScreenshot(add, "add_friend_friend");
        add->slot_cancel();

        // A stranger: request mode, and the request reaches it.
        field->setText(kStranger);
        find->slot_search();
        QTRY_COMPARE(find->foundUser().accid, kStranger);
        find->slot_showAddFriend();
        QVERIFY(!add->isFriendMode());
        QTest::qWait(100);
        SaveScreenshot(add, "add_friend_stranger");
        add->findChild<QTextEdit*>("textEdit")->setPlainText(QStringLiteral("我是小明"));
        add->slot_Friendsend();
        const QJsonObject request = m_peer.take("sysmsg", [](const QJsonObject& e) {
            const QJsonObject m = e.value("msg").toObject();
            return m.value("vt").toInt() == 2 && m.value("msg").toString() == QStringLiteral("我是小明");
        });
        QCOMPARE(request.value("msg").toObject().value("from").toString(), QString::number(kStudent));

        field->setText("99999");
        find->slot_search();
        QTRY_COMPARE(pages->currentIndex(), 1);
        QTest::qWait(100);
        SaveScreenshot(find, "user_search_not_found");
        find->slot_close();
        QCOMPARE(pages->currentIndex(), 0);
        field->clear();
        find->slot_search();
        QCOMPARE(pages->currentIndex(), 1);
    }

    // The alias dialog's remark reaches the row and the friend cache.
    void remarkFromTheAliasDialog() {
        MainForm* form = mainForm();
        FriendsItem* row = form->friendRowList().first();
        ModalAnswerer answerer("pushButton_ok");
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* edit = w->findChild<QLineEdit*>("lineEdit");
                    edit && w->objectName() == "RemarkHint") {
                    edit->setText(QStringLiteral("班主任"));
                    SaveScreenshot(w, "remark_dialog");
                }
        });
        form->slot_ShowReMarkAliasForm(row->userInfo());
        QCOMPARE(answerer.answered(), 1);
        QCOMPARE(row->findChild<QLabel*>("label_nick")->text(), QStringLiteral("班主任"));
        QTRY_COMPARE(
            QString::fromStdString(FriendModule::FindCachedFriend(kTeacher.toStdString())->GetAlias()),
            QStringLiteral("班主任"));
    }

    // A session row that opens the chat is replaced by that call, and one replaced while its add-friend
    // dialog runs goes without the dialog touching it after: both go once their calls return.
    void rowsReplacedInTheirOwnCalls() {
        MainForm* form = mainForm();
        UserInfo stranger;
        stranger.accid = "10009";
        stranger.nick = "nobody";
        form->AddSessionRow(stranger);
        QPointer<SessionItem> row = form->sessionRowList().last();
        const UserInfo contact = row->userInfo();
        QTest::mouseDClick(row.data(), Qt::LeftButton);
        QVERIFY(form->chatWindowMap().contains(contact.accid.toStdString()));
        QTRY_VERIFY(row.isNull());
        QCOMPARE(form->sessionRowList().last()->userInfo().accid, contact.accid);
        form->chatWindowMap().value(contact.accid.toStdString())->close();

        QPointer<SessionItem> asking = form->sessionRowList().last();
        QTimer replace;
        connect(&replace, &QTimer::timeout, [&] {
            if (asking) {
                form->AddSessionRow(stranger);
                return;
            }
            if (auto* dialog = qobject_cast<AddFriend*>(QApplication::activeModalWidget())) dialog->reject();
        });
        replace.start(20);
        asking->slot_addFriend();
        replace.stop();
        QVERIFY(asking.isNull());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The exit runs the teardown: a blink tick after it touches nothing that is gone.
    void teardownStopsTheBlinking() {
        MainForm* form = mainForm();
        form->slot_OpenchatForm(form->friendRowList().first()->userInfo());
        m_peer.send(QJsonObject{{"cmd", "text"}, {"to", QString::number(kStudent)}, {"text", "late"}});
        QTRY_VERIFY(form->blinkTimerOf()->isActive());
        QTimer* blink = form->blinkTimerOf();
        // The teardown runs while the alias dialog is open (as a kick-out would): the dialog ends, and
        // its caller deletes it once.
        QTimer::singleShot(50, form, [form] { form->slot_Exit(); });
        form->slot_ShowReMarkAliasForm(form->friendRowList().first()->userInfo());
        QVERIFY(!blink->isActive());
        QVERIFY(form->chatWindowMap().isEmpty());
        QVERIFY(form->addFriendForm() == nullptr);
        form->slot_BlingBling();
        QTest::qWait(50);
    }

private:
    bool peerLogin(const QString& account) {
        m_peer.send(QJsonObject{
            {"cmd", "login"}, {"account", account}, {"password", HostToken(m_services.service("im"), account)}});
        return !m_peer.take("login", Code(200)).isEmpty();
    }
    void logIn(const QString& account, const QString& password) {
        m_login.reset(new LoginForm);
        m_login->show();
        m_login->findChild<QComboBox*>("comboBox_name")->setEditText(account);
        m_login->findChild<QLineEdit*>("lineEdit_password")->setText(password);
        QTest::mouseClick(m_login->findChild<QPushButton*>("pushButton_login"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(mainForm() != nullptr, 15000);
    }
    static MainForm* mainForm() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<MainForm*>(widget)) return form;
        return nullptr;
    }
    static int LogCount(const QString& text) {
        LogFlush();
        QFile f("Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return QString::fromUtf8(f.readAll()).split('\n').filter(text).size();
    }

    std::unique_ptr<TempWorkDir> m_work;
    DevServicesHost m_services;
    std::unique_ptr<LoginForm> m_login;
    PeerClient m_peer;
};

QTEST_MAIN(TestMainFormFriends)
#include "test_mainform_friends.moc"
