#pragma once

#include <QMap>
#include <deque>
#include <string>
#include <vector>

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

// Messages that arrive before the friend list is known (the offline messages at login) wait for it:
// routed earlier, a friend's message would count as a stranger's.
class FriendListGate {
public:
    // Beyond this many waiting, a message is routed at once rather than held without bound.
    static constexpr int kMaxHeld = 1000;

    // True when `msg` waits; false when the gate is open or full (the caller routes it now).
    bool hold(const nim::IMMessage& msg);
    // The friend list is known: the waiting messages, oldest first. Later messages pass.
    std::vector<nim::IMMessage> open();
    bool isOpen() const { return m_open; }
    int waitingCount() const { return static_cast<int>(m_held.size()); }

private:
    bool m_open = false;
    std::deque<nim::IMMessage> m_held;
};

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
