// The chat windows on their own, offscreen and without an IM login: rows, alias dialog, request box,
// add-friend dialog and the chat window's display, history and pictures.
#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "addfriend.h"
#include "chatform.h"
#include "friendsitem.h"
#include "log.h"
#include "msgveirfy.h"
#include "personaldataform.h"
#include "picturefolder.h"
#include "pictureserver.h"
#include "pictureservice.h"
#include "remarkhint.h"
#include "screenshot.h"
#include "sessionitem.h"
#include "tempworkdir.h"
#include "userself.h"
#include "veritfitem.h"

namespace {
// The id is fixed, so messages sent "from 10001" in the tests below belong to this contact.
// Relation 1 gives a row the friend's menu and 2 the stranger's, as the rowMenus table shows.
UserInfo contact(const QString& nick, const QString& alias = QString(), int relation = 1) {
    UserInfo u;
    u.accid = "10001";
    u.nick = nick;
    u.alias = alias;
    u.relation = relation;
    return u;
}

// The entries of the context menu a row opens.
QStringList menuEntries(ContactRow* row) {
    QStringList entries;
    // The menu runs its own event loop inside the row's handler, so sendEvent does not return
    // while it is open. The timer is set beforehand and fires within that loop, where it reads the
    // entries and closes the menu. If no menu opens, the list stays empty.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions()) entries << a->text();
            SaveScreenshot(menu, "row_menu");
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(row, &event);
    return entries;
}

// Builds a plain message as the IM layer would deliver it; the time is in milliseconds.
nim::IMMessage text(const std::string& from, const std::string& body, int64_t time) {
    nim::IMMessage m;
    m.sender_accid_ = from;
    m.content_ = body;
    m.timetag_ = time;
    return m;
}
}  // namespace

// Widgets are driven through their slots and through children found by object name, and IM results
// are built by hand and passed straight in. Renaming a child in a form therefore breaks these
// tests. Slots that open a modal dialog or menu block, so a zero timer set before the call does
// the work inside.
class TestChatWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        LogInit(0, 0, nullptr, nullptr);
        UserSelf::Instance()->nick = "Me";
        // The tests below rely on this identity: messages from 10002 are shown under "Me", and
        // stored pictures are looked up under this id.
        UserSelf::Instance()->userIdText = "10002";
    }

    void rowMenus_data() {
        QTest::addColumn<bool>("session");
        QTest::addColumn<int>("relation");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("friend row, friend") << false << 1 << QStringList{"发送消息", "删除好友", "修改备注"};
        QTest::newRow("friend row, stranger")
            << false << 2 << QStringList{"加为好友", "发送消息", "从列表中删除"};
        // For a friend the two kinds of row differ in the last entry: a session can be removed
        // from the list, while a friend row offers to change the remark.
        QTest::newRow("session row, friend")
            << true << 1 << QStringList{"发送消息", "删除好友", "从列表中删除"};
        QTest::newRow("session row, stranger")
            << true << 2 << QStringList{"加为好友", "发送消息", "从列表中删除"};
        // A contact without a known relation gets no menu entries at all.
        QTest::newRow("no relation") << true << 0 << QStringList{};
    }
    void rowMenus() {
        QFETCH(bool, session);
        QFETCH(int, relation);
        QFETCH(QStringList, entries);
        std::unique_ptr<ContactRow> row;
        if (session)
            row.reset(new SessionItem(contact("n", "", relation)));
        else
            row.reset(new FriendsItem(contact("n", "", relation)));
        row->show();
        QCOMPARE(menuEntries(row.get()), entries);
    }

    // Names cut at 8, signatures at 12; names are never markup.
    void rowTexts() {
        // The alias wins over the nick. With 7 characters it is just short enough to be shown
        // whole, and a tool tip appears only for a cut name.
        UserInfo u = contact(QString(20, 'n'), "1234567");
        u.signature = "<b>12345678901</b>";
        FriendsItem row(u);
        auto* nick = row.findChild<QLabel*>("label_nick");
        QCOMPARE(nick->text(), QString("1234567"));
        QVERIFY(nick->toolTip().isEmpty());
        QCOMPARE(nick->textFormat(), Qt::PlainText);
        // The signature has 18 characters counting its tags. The first 10, "<b>1234567", are kept
        // and the dots added, so the tag counts as text.
        QCOMPARE(row.findChild<QLabel*>("label_signature")->text(), QString("<b>1234567..."));
        row.slot_changeRemrk(u, "12345678");
        QCOMPARE(nick->text(), QString("12345678..."));
        QCOMPARE(nick->toolTip(), QString("12345678"));
        // An empty remark brings back the nick, and that is shown in full even at 20 characters.
        row.slot_changeRemrk(u, "");
        QCOMPARE(nick->text(), QString(20, 'n'));
        QVERIFY(nick->toolTip().isEmpty());
        // Goes from a long remark to a short one to prove that the tool tip of the cut name is
        // cleared and does not linger.
        row.slot_changeRemrk(u, "12345678");
        row.slot_changeRemrk(u, "short");
        QCOMPARE(nick->text(), QString("short"));
        QVERIFY(nick->toolTip().isEmpty());

        SessionItem session(contact("x", "", 2));
        UserInfo card = contact(QString(20, 'c'), "", 2);
        // The row was made with the nick "x"; a user card arriving later replaces it.
        session.setUserInfo(card);
        QCOMPARE(session.findChild<QLabel*>("label_nick")->text(), QString(20, 'c'));
    }

    void doubleClickClearsTheMarkAndOpensTheChat() {
        FriendsItem row(contact("n"));
        QSignalSpy chat(&row, &FriendsItem::signal_chatForm);
        // Marks the row as unread first, so the double click has a mark to clear.
        row.slot_receivedMsgRemind(true);
        QVERIFY(row.unreadMarked());
        QTest::mouseDClick(&row, Qt::LeftButton);
        QCOMPARE(chat.size(), 1);
        QVERIFY(!row.unreadMarked());
    }

    void remarkDialogKeys() {
        {
            // The dialog starts with the present remark, and confirming it untouched still sends
            // it. Argument 1 of the signal carries the text.
            RemarkHint dialog(contact("n", "old"));
            QSignalSpy spy(&dialog, &RemarkHint::signal_sendchangeRemark);
            dialog.show();
            QTest::mouseClick(dialog.findChild<QPushButton*>("pushButton_ok"), Qt::LeftButton);
            QCOMPARE(spy.size(), 1);
            QCOMPARE(spy.at(0).at(1).toString(), QString("old"));
            QVERIFY(dialog.isHidden());
        }
        {
            RemarkHint dialog(contact("n"));
            QSignalSpy spy(&dialog, &RemarkHint::signal_sendchangeRemark);
            dialog.show();
            auto* edit = dialog.findChild<QLineEdit*>("lineEdit");
            QTest::keyClicks(edit, "new");
            // Return in the edit field confirms just as the button does.
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(spy.size(), 1);
            QCOMPARE(spy.at(0).at(1).toString(), QString("new"));
        }
        {
            // Escape and Cancel both hide the dialog without sending. It is shown again in
            // between, so it can be reused after Escape, and the single count at the end covers
            // both ways out.
            RemarkHint dialog(contact("n"));
            QSignalSpy spy(&dialog, &RemarkHint::signal_sendchangeRemark);
            dialog.show();
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QVERIFY(dialog.isHidden());
            dialog.show();
            QTest::mouseClick(dialog.findChild<QPushButton*>("pushButton_cancel"), Qt::LeftButton);
            QCOMPARE(spy.size(), 0);
        }
    }

    void addFriendModes() {
        AddFriend dialog;
        auto* title = dialog.findChild<QLabel*>("label_nick");
        dialog.setTargetName(QString(15, 'a'));
        QCOMPARE(title->text(), "向" + QString(15, 'a') + "发送验证消息");
        QVERIFY(title->toolTip().isEmpty());
        // "<i>" and 13 letters make 16 characters, one over the limit. 13 are kept, which leaves
        // the tag and 10 letters before the dots.
        dialog.setTargetName("<i>" + QString(13, 'b'));
        QCOMPARE(title->text(), "向<i>" + QString(10, 'b') + "...发送验证消息");
        QCOMPARE(title->textFormat(), Qt::PlainText);
        // The label is set to plain text, but a tool tip has no such setting, so its text must be
        // escaped instead.
        QVERIFY(!title->toolTip().contains("<i>"));

        QSignalSpy remark(&dialog, &AddFriend::signal_changeItemRemark);
        // No profile means not a friend; passing one turns on the friend mode and fills in its
        // alias as the remark.
        dialog.setIsFriend(std::nullopt);
        QVERIFY(!dialog.isFriendMode());
        nim::FriendProfile profile("10001");
        profile.SetAlias("old");
        dialog.setIsFriend(profile);
        QVERIFY(dialog.isFriendMode());
        auto* edit = dialog.findChild<QLineEdit*>("lineEdit_remark");
        QCOMPARE(edit->text(), QString("old"));
        dialog.slot_Friendsend();  // unchanged
        edit->clear();
        dialog.slot_Friendsend();  // empty
        // Checked once for both sends above: neither an unchanged nor an empty remark may be
        // reported.
        QCOMPARE(remark.size(), 0);
        edit->setText("new");
        dialog.slot_Friendsend();
        QCOMPARE(remark.size(), 1);
        QCOMPARE(remark.at(0).at(1).toString(), QString("new"));
        // Switching to the stranger's mode empties the field, so a remark typed for a friend is
        // not carried over into the request.
        dialog.setIsStranger();
        QVERIFY(edit->text().isEmpty());
        QCOMPARE(dialog.findChild<QPushButton*>("pushButton_send")->text(), QStringLiteral("发送"));
    }

    // Type 6 gets no row; vt and status decide the buttons; delete all empties the box, the count stays.
    void requestBoxRows() {
        MsgVeirfy box;
        // Takes plain numbers and casts them, so that values such as type 100 can be passed too.
        auto message = [](int type, const char* attach, int status, int64_t id) {
            nim::SysMessage m;
            m.type_ = nim::NIMSysMsgType(type);
            m.attach_ = attach;
            m.status_ = nim::NIMSysMsgStatus(status);
            m.id_ = id;
            m.sender_accid_ = "10003";
            m.timetag_ = 1700000000999;
            return m;
        };
        // Six messages give five rows. The first is skipped, so rows[0] is the message with id 2
        // and rows[4] the one with id 6. The unread count 7 is passed separately and shown as
        // given, whatever the number of rows.
        box.showSysMsgList(
            7, {message(6, "{}", 0, 1), message(5, "{\"vt\":2}", 0, 2), message(5, "{\"vt\":2}", 5, 3),
                message(5, "{\"vt\":3}", 0, 4), message(5, "{\"vt\":3}", 2, 5), message(100, "{}", 0, 6)});
        QCOMPARE(box.findChild<QLabel*>("label_MsgVerify")->text(), QStringLiteral("未读消息(7)"));
        const QList<VeritfItem*> rows = box.rows();
        QCOMPARE(rows.size(), 5);
        // Asks isHidden() because the box itself is never shown: isVisible() would be false for
        // every button, while isHidden() reflects only what was set on the button.
        auto agree = [](VeritfItem* r) {
            return !r->findChild<QPushButton*>("pushButton_agree")->isHidden();
        };
        // This button doubles as the status display: it offers to refuse while the request is open
        // and names the outcome afterwards.
        auto refuse = [](VeritfItem* r) { return r->findChild<QPushButton*>("pushButton_refuse")->text(); };
        QVERIFY(agree(rows[0]));
        QCOMPARE(refuse(rows[0]), QStringLiteral("取消"));
        QVERIFY(!agree(rows[1]));
        QCOMPARE(refuse(rows[1]), QStringLiteral("已失效"));
        // Rows 2 and 3 both carry vt 3, "agreed". With stored status 0 the attachment decides,
        // while the stored status 2 overrides it and the row reads as refused.
        QCOMPARE(refuse(rows[2]), QStringLiteral("已同意"));
        QCOMPARE(refuse(rows[3]), QStringLiteral("已拒绝"));
        // An unknown type such as 100 still gets a row, just without text, unlike type 6.
        QVERIFY(rows[4]->findChild<QLabel*>("label_info")->text().isEmpty());
        QCOMPARE(rows[0]->findChild<QLabel*>("label_nick")->text(), QString("10003"));

        // The row shows the decision at once, without waiting for the server, and disables the
        // button so it cannot be sent twice.
        rows[0]->slot_refuse();
        QVERIFY(!agree(rows[0]));
        QCOMPARE(refuse(rows[0]), QStringLiteral("已拒绝"));
        QVERIFY(!rows[0]->findChild<QPushButton*>("pushButton_refuse")->isEnabled());

        // Turns null when the row is destroyed. The row leaves the list at once, but its deletion
        // may follow later from the event loop, hence the polling below.
        QPointer<VeritfItem> first(rows[0]);
        box.slot_deleteAllMsg();
        QVERIFY(box.rows().isEmpty());
        QCOMPARE(box.findChild<QLabel*>("label_MsgVerify")->text(), QStringLiteral("未读消息(7)"));
        QTRY_VERIFY(first.isNull());
    }

    // Local history shows oldest first under the right names; another contact's answer changes nothing.
    void localHistory() {
        ChatForm form(contact("Friend", "Pal"));
        auto* shown = form.findChild<QTextEdit*>("textEdit_show");
        nim::QueryMsglogResult result;
        // i = 0 is "m19" with the latest time and i = 19 is "m0" with the earliest. The senders
        // take turns between the user, the contact and an id belonging to neither, so each kind of
        // name turns up.
        for (int i = 0; i < 20; ++i)  // newest first, as the IM layer lists them
            result.msglogs_.push_back(text(i % 3 == 0   ? "10002"
                                           : i % 3 == 1 ? "10001"
                                                        : "777",
                                           "m" + std::to_string(19 - i), 1700000000000 + (19 - i) * 1000));
        // The last argument picks the view: false fills the conversation, true the history pane.
        form.slot_GetMsgLogByP2PCallBack("10001", result, false);
        const QString plain = shown->toPlainText();
        QVERIFY(plain.indexOf("m0") < plain.indexOf("m1"));
        QVERIFY(plain.indexOf("m18") < plain.indexOf("m19"));
        QVERIFY(plain.contains("Pal"));
        QVERIFY(plain.contains("Me"));
        QVERIFY(plain.contains(QStringLiteral("未知发送者")));
        form.slot_GetMsgLogByP2PCallBack("10009", result, false);
        QCOMPARE(shown->toPlainText(), plain);
    }

    // The contact's name in the title bar is black on the blue bar.
    void titleNameColour() {
        ChatForm form(contact("Friend"));
        auto* nick = form.findChild<QLabel*>("label_nick");
        // Style sheet colours reach a widget's palette when it is polished, so this must happen
        // before the palette is read.
        nick->ensurePolished();
        QCOMPARE(nick->palette().color(QPalette::WindowText), QColor("#000000"));
    }

    void historyPaneOpensAndClears() {
        ChatForm form(contact("Friend"));
        auto* pane = form.findChild<QTextEdit*>("textEdit_His_content");
        // The same slot opens and closes the pane; the second call below closes it.
        form.slot_history();
        QVERIFY(form.isHistoryOpen());
        // The minimum size is raised so that the window cannot be made too narrow for the pane;
        // once closed, the maximum size falls back to 764 x 633.
        QCOMPARE(form.minimumSize(), QSize(1302, 633));
        nim::QueryMsglogResult result;
        result.msglogs_.push_back(text("10001", "first answer", 1700000000000));
        form.slot_GetMsgLogByP2PCallBack("10001", result, true);
        QVERIFY(pane->toPlainText().contains("first answer"));
        // The answer must appear in the requested view only, or older messages would turn up in
        // the running conversation.
        QVERIFY(!form.findChild<QTextEdit*>("textEdit_show")->toPlainText().contains("first answer"));
        form.slot_history();
        QVERIFY(!form.isHistoryOpen());
        // Closing empties the pane, so the next opening does not add to old contents.
        QVERIFY(pane->toPlainText().isEmpty());
        QCOMPARE(form.maximumSize(), QSize(764, 633));
    }

    // Own text is escaped too: markup typed shows as typed.
    void sentTextShowsAsTyped() {
        ChatForm form(contact("Friend"));
        auto* input = form.findChild<QTextEdit*>("textEdit");
        // Set as plain text, so the tags are characters the user typed and not formatting.
        input->setPlainText("<b>bold</b>");
        // The message appears and the input is emptied within this call, with no server reply
        // needed.
        form.slot_send();
        QVERIFY(form.findChild<QTextEdit*>("textEdit_show")->toPlainText().contains("<b>bold</b>"));
        QVERIFY(input->toPlainText().isEmpty());
    }

    // A stored picture shows without a download (a GIF under its .png name); a picture both views ask
    // for shows in both.
    void receivedPictures() {
        TempWorkDir work;
        PictureServer server;
        ServePictures(server);
        // Twice as wide as the limit of 200, so scaling by one half gives the 200 x 50 checked at
        // the end.
        const QByteArray png = PictureServer::png(Qt::red, QSize(400, 100));
        const std::string md5 = QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex().toStdString();
        // The path is built from the user's id, the picture's checksum and its extension; "gif"
        // ends up as a .png name.
        const QString stored = receivedImagePath("10002", md5, "gif");
        QVERIFY(stored.endsWith(".png"));
        // Puts the picture where an earlier download would have left it.
        QVERIFY(QImage::fromData(png).save(stored));

        ChatForm form(contact("Friend"));
        auto* shown = form.findChild<QTextEdit*>("textEdit_show");
        auto* pane = form.findChild<QTextEdit*>("textEdit_His_content");
        nim::IMMessage msg;
        msg.type_ = nim::kNIMMessageTypeImage;
        msg.timetag_ = 1700000000000;
        nim::IMImage image;
        image.md5_ = md5;
        image.file_extension_ = "gif";
        image.url_ = server.url("/stored.gif").toStdString();
        msg.attach_ = image.ToJsonString();
        form.showImageMessage(msg, "Friend", false);
        QVERIFY(shown->toHtml().contains(stored));
        // The server counts requests, so 0 proves the picture came from the disk. Its path
        // /stored.gif was given no body.
        QCOMPARE(server.requests(), 0);

        // With the stored copy gone, the next messages have to download the picture.
        QFile::remove(stored);
        server.setBody("/both.png", png);
        image.url_ = server.url("/both.png").toStdString();
        image.file_extension_ = "png";
        msg.attach_ = image.ToJsonString();
        // Both views ask before the test waits for the download, so the second request can come
        // while the first is still under way, and the picture must then reach both.
        form.showImageMessage(msg, "Friend", false);
        form.showImageMessage(msg, "Friend", true);
        const QString path = receivedImagePath("10002", md5, "png");
        // The download finishes through the event loop, so each view is polled until its HTML
        // names the stored file.
        QTRY_VERIFY(shown->toHtml().contains(path));
        QTRY_VERIFY(pane->toHtml().contains(path));
        // At most 200 x 200, keeping the aspect.
        QVERIFY(shown->toHtml().contains("width=\"200\""));
        QVERIFY(shown->toHtml().contains("height=\"50\""));
    }

    // The contact's profile: a remark saved there renames the window and reaches its owner; the window
    // deleted while the profile runs takes the profile with it, once.
    void profileFromTheWindow() {
        ChatForm form(contact("Friend"));
        QSignalSpy remark(&form, &ChatForm::signal_changeItemRemark);
        // slot_showPersonDate runs the profile modally and returns only when it is closed. The
        // timer is therefore set first and works inside the dialog's loop: it types the remark,
        // saves it, and calls reject() so that the slot can return.
        QTimer::singleShot(0, [] {
            auto* profile = qobject_cast<PersonalDataForm*>(QApplication::activeModalWidget());
            QVERIFY(profile);
            profile->findChild<QTextEdit*>("textEdit_Remark")->setPlainText("Pal");
            profile->slot_SaveModifyFriendInfo();
            profile->reject();
        });
        form.slot_showPersonDate();
        QCOMPARE(remark.size(), 1);
        QCOMPARE(remark.at(0).at(1).toString(), QString("Pal"));
        QCOMPARE(form.findChild<QLabel*>("label_nick")->text(), QString("Pal"));

        auto* doomed = new ChatForm(contact("Friend"));
        QPointer<ChatForm> guard(doomed);
        // Deletes the window while its own slot is still on the stack, waiting for the profile.
        // After its loop ends the slot must not touch its members, and the profile must not be
        // deleted a second time.
        QTimer::singleShot(0, [doomed] { delete doomed; });
        doomed->slot_showPersonDate();
        // Only the guard may be asked from here on, as the plain pointer is dangling.
        QVERIFY(guard.isNull());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A box row whose list is cleared while its profile runs goes once the profile returns.
    void boxRowClearedWhileItsProfileRuns() {
        MsgVeirfy box;
        nim::SysMessage msg;
        msg.attach_ = "{\"vt\":2}";
        msg.sender_accid_ = "10003";
        QVERIFY(box.addSysMsgItem(msg));
        QPointer<VeritfItem> row = box.rows().first();
        QTimer::singleShot(0, [&box] {
            // Clears the list while the row's double-click handler is still running. The row must
            // outlive that handler, so its deletion has to wait until the profile returns.
            box.clearList();
            if (auto* profile = qobject_cast<PersonalDataForm*>(QApplication::activeModalWidget()))
                profile->reject();
        });
        // Blocks until the timer above has closed the profile, so the timer must be set first.
        QTest::mouseDClick(row.data(), Qt::LeftButton);
        QTRY_VERIFY(row.isNull());
        QVERIFY(box.rows().isEmpty());
    }

    // The window reports its close once; the owner deletes it from the signal.
    void closeReportsOnce() {
        // Made with new because the signal's receiver deletes it; a window on the stack would be
        // destroyed twice.
        auto* form = new ChatForm(contact("Friend"));
        QPointer<ChatForm> guard(form);
        QSignalSpy closed(form, &ChatForm::signal_close);
        // Uses deleteLater because the signal is sent from inside slot_close: deleting directly
        // would destroy the window before its slot has returned.
        connect(form, &ChatForm::signal_close, form, &QObject::deleteLater);
        form->slot_close();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).toString(), QString("10001"));
        // The delayed deletion takes place once the event loop runs, which this polling does.
        QTRY_VERIFY(guard.isNull());
    }
};

QTEST_MAIN(TestChatWindows)
#include "test_chatwindows.moc"
