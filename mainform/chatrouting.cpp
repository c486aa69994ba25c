/*
 * Sorts incoming chat messages and keeps what has to wait. route() picks a destination from the
 * flags its caller passes, FriendListGate holds messages until open() hands them all back, and
 * TrayQueue gives out one waiting item per click.
 */
#include "chatrouting.h"

#include "log.h"
#include "serverextension.h"

namespace ChatRouting {

Route route(const nim::IMMessage& msg, bool windowOpen, bool isFriend, bool strangerWaiting) {
    if (msg.session_type_ != nim::kNIMSessionTypeP2P) return Route::Ignore;
    // The order matters: an open window wins over friendship, and strangerWaiting counts only for
    // a sender who is no friend.
    if (windowOpen) return Route::Window;
    if (isFriend) return Route::Friend;
    return strangerWaiting ? Route::StrangerWaiting : Route::Stranger;
}

UserInfo strangerRecord(const nim::IMMessage& msg) {
    UserInfo u;
    u.accid = QString::fromStdString(msg.sender_accid_);
    u.nick = QString::fromStdString(msg.readonly_sender_nickname_);
    u.relation = 2;
    readServerExtension(msg.msg_setting_.server_ext_, &u.icon, &u.signature);
    return u;
}

}  // namespace ChatRouting

bool FriendListGate::hold(const nim::IMMessage& msg) {
    if (m_open) return false;
    // With 1000 held, the next message is refused and so overtakes those still waiting.
    if (static_cast<int>(m_held.size()) >= kMaxHeld) {
        LogWrite(LOG_WARMING, "%d messages wait for the friend list: this one is routed now", kMaxHeld);
        return false;
    }
    m_held.push_back(msg);
    return true;
}

std::vector<nim::IMMessage> FriendListGate::open() {
    // Nothing sets m_open back, so hold() refuses every later message and a second open() returns
    // an empty vector.
    m_open = true;
    std::vector<nim::IMMessage> out(m_held.begin(), m_held.end());
    m_held.clear();
    return out;
}

void TrayQueue::clear() {
    m_chats.clear();
    m_sysMsgPending = false;
}

TrayQueue::Click TrayQueue::click() {
    Click c;
    if (!m_chats.isEmpty()) {
        c.action = Action::OpenChat;
        // The contact is copied before its entry is erased; QMap keeps its keys sorted, so first()
        // is the smallest account.
        c.contact = m_chats.first();
        m_chats.erase(m_chats.begin());
    } else if (m_sysMsgPending) {
        c.action = Action::ShowRequests;
        m_sysMsgPending = false;
    }
    // Taken after the removal: with one chat and a pending request, the first click gives false
    // and the second true.
    c.stopBlink = isEmpty();
    return c;
}
