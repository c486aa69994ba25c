#pragma once

#include <QMap>
#include <string>

#include "nim_talk_def.h"
#include "userinfo.h"

// Where an incoming message goes, and the contacts whose messages wait for the tray. Window-free: the
// main window asks and acts.
namespace ChatRouting {

enum class Route {
    Ignore,           // not a one-to-one message
    Window,           // the contact's chat window is open: shown there
    Friend,           // a friend without a window: unread mark, session row on top, waits for the tray
    Stranger,         // a stranger without a window: session row on top, waits for the tray
    StrangerWaiting,  // a stranger already waiting: nothing more than the blinking
};

Route route(const nim::IMMessage& msg, bool windowOpen, bool isFriend, bool strangerWaiting);

// A stranger's record from its message: the sender's account and nickname, avatar and signature from
// the message's server extension.
UserInfo strangerRecord(const nim::IMMessage& msg);

}  // namespace ChatRouting

// Contacts whose messages wait and the pending system message: what a tray click opens.
class TrayQueue {
public:
    enum class Action { OpenChat, ShowRequests, ShowMain };
    struct Click {
        Action action = Action::ShowMain;
        UserInfo contact;        // for OpenChat
        bool stopBlink = false;  // nothing waits any more
    };

    void addChat(const UserInfo& contact) { m_chats.insert(contact.accid.toStdString(), contact); }
    bool hasChat(const std::string& accid) const { return m_chats.contains(accid); }
    bool isEmpty() const { return m_chats.isEmpty() && !m_sysMsgPending; }
    void setSysMsgPending(bool pending) { m_sysMsgPending = pending; }
    bool sysMsgPending() const { return m_sysMsgPending; }
    const QMap<std::string, UserInfo>& chats() const { return m_chats; }
    void clear();

    // A left click or double click: the chat of the smallest account first, then the request box, else
    // the main window. Opening the box clears the pending flag.
    Click click();

private:
    QMap<std::string, UserInfo> m_chats;
    bool m_sysMsgPending = false;
};
