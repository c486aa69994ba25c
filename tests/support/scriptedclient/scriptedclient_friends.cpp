/*
 * Drives the main window and the windows it owns by calling their slots and filling their fields,
 * and gathers what they show into one JSON object. Both entry points look the main window up
 * afresh and keep nothing between calls. Order matters to the script: a user is searched before
 * being asked as a friend, and a chat window must be open before text, emoticons or pictures can
 * be sent through it.
 */
#include "scriptedclient_friends.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>

#include "addfriend.h"
#include "chatform.h"
#include "findform.h"
#include "friendsitem.h"
#include "imloginstate.h"
#include "mainform.h"
#include "msgveirfy.h"
#include "scriptedclient_chat.h"
#include "sessionitem.h"
#include "veritfitem.h"

namespace {

MainForm* Main() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<MainForm*>(widget)) return found;
    return nullptr;
}

// Null when no window is open for the account, which makes the sending commands do nothing.
ChatForm* Window(MainForm* main, const QString& accid) {
    return main->chatWindowMap().value(accid.toStdString());
}

void Send(ChatForm* window) { window->slot_send(); }

}  // namespace

bool FriendsCommand(const QString& line) {
    const QString verb = line.section(' ', 0, 0);
    const QString arg = line.section(' ', 1, 1);
    // For "tell bob hi there", `arg` is "bob" and `rest` is "hi there", inner spaces kept.
    const QString rest = line.section(' ', 2);
    static const QStringList verbs{"find", "request", "agree", "chat", "tell", "tellface", "tellpicture", "trayclick"};
    // Tested before the main window is looked up, so a known verb is reported as handled even when
    // there is no window to run it on.
    if (!verbs.contains(verb)) return false;
    MainForm* main = Main();
    if (!main) return true;
    if (verb == "find") {
        main->slot_ShowFindForm();
        FindForm* find = main->findForm();
        find->findChild<QLineEdit*>("lineEdit_search")->setText(arg);
        find->slot_search();
    } else if (verb == "request") {
        if (!main->findForm()) main->slot_ShowFindForm();
        // The form is fetched only after this call, which brings it up for the user found by the
        // search.
        main->findForm()->slot_showAddFriend();
        AddFriend* add = main->addFriendForm();
        // The text starts right after the verb, since a request names no account: "request hi
        // there" sends "hi there".
        add->findChild<QTextEdit*>("textEdit")->setPlainText(line.section(' ', 1));
        add->slot_Friendsend();
    } else if (verb == "agree") {
        for (VeritfItem* row : main->msgVeirfyForm()->rows())
            if (!row->findChild<QPushButton*>("pushButton_agree")->isHidden()) {
                // One request per command. Leaving the loop at once also means the row list is not
                // walked further after the slot has acted on it.
                row->slot_aggreeAdd();
                break;
            }
    } else if (verb == "chat") {
        UserInfo contact;
        contact.accid = arg;
        contact.nick = arg;
        main->slot_OpenchatForm(contact);
    } else if (ChatForm* window = Window(main, arg)) {
        if (verb == "tell") {
            window->findChild<QTextEdit*>("textEdit")->setPlainText(rest);
            Send(window);
        } else if (verb == "tellface") {
            window->slot_imagePath(":/Face/" + rest);
            Send(window);
        } else if (verb == "tellpicture") {
            window->slot_appendImagePath(rest);
            Send(window);
        }
    }
    // Stands outside the chain because the chain's last branch is chosen by an open chat window,
    // and a tray click names no account.
    if (verb == "trayclick") main->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
    return true;
}

QJsonObject FriendsStatus() {
    QJsonObject status;
    MainForm* main = Main();
    if (!main) return status;
    QJsonArray friends, sessions, waiting, box;
    for (FriendsItem* row : main->friendRowList()) friends << row->userInfo().accid;
    // Prepending turns the order round: rows a, b, c are reported as c, b, a.
    for (SessionItem* row : main->sessionRowList()) sessions.prepend(row->userInfo().accid);
    for (const UserInfo& u : main->trayQueue().chats()) waiting << u.accid;
    // The request box may not exist yet; "box" is then an empty array, not a missing key.
    if (main->msgVeirfyForm())
        for (VeritfItem* row : main->msgVeirfyForm()->rows())
            box << QJsonObject{{"from", QString::fromStdString(row->sysMessage().sender_accid_)},
                               {"nick", row->findChild<QLabel*>("label_nick")->text()},
                               {"info", row->findChild<QLabel*>("label_info")->text()},
                               {"open", !row->findChild<QPushButton*>("pushButton_agree")->isHidden()},
                               {"button", row->findChild<QPushButton*>("pushButton_refuse")->text()}};
    status["friends"] = friends;
    status["sessions"] = sessions;
    status["waiting"] = waiting;
    status["blinking"] = main->blinkTimerOf() && main->blinkTimerOf()->isActive();
    // A request the box listed while the client was online waits for the tray too.
    status["requestWaiting"] = main->trayQueue().sysMsgPending();
    status["box"] = box;
    status["boxShown"] = main->msgVeirfyForm() && main->msgVeirfyForm()->isVisible();
    status["online"] = g_pIMLoginState->status == kIMLoginStatusLoggedIn;
    // "found" and "findPage" are left out altogether until the search window exists, so a reader
    // has to allow for their absence.
    if (FindForm* find = main->findForm()) {
        status["found"] = find->foundUser().accid;
        status["findPage"] = find->findChild<QStackedWidget*>("stackedWidget")->currentIndex();
    }
    QJsonObject chats;
    for (auto it = main->chatWindowMap().constBegin(); it != main->chatWindowMap().constEnd(); ++it) {
        auto* shown = it.value()->findChild<QTextEdit*>("textEdit_show");
        chats[QString::fromStdString(it.key())] = QJsonObject{
            {"text", shown->toPlainText()}, {"pictures", ScriptedChat::Images(shown->document())}};
    }
    status["chats"] = chats;
    return status;
}
