/*
 * Keeps own chat messages until they are acknowledged or time out, and sorts result codes and
 * control messages for the caller. A message leaves the map on its first acknowledgement or on
 * expiry, so a later acknowledgement of the same id finds nothing.
 */
#include "chatsendtracker.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "nim_chatroom_def.h"
#include "nim_def.h"

bool ChatSendTracker::answered(const std::string& id, int code, Message* refused) {
    auto it = m_pending.find(id);
    if (id.empty() || it == m_pending.end()) return false;
    Message message = std::move(it->second);
    m_pending.erase(it);
    // Success returns false, just like an unknown id; *refused is written only when the result is
    // true.
    if (code == nim::kNIMResSuccess) return false;
    *refused = std::move(message);
    return true;
}

std::vector<ChatSendTracker::Message> ChatSendTracker::expired(qint64 nowMs) {
    std::vector<Message> out;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // A message 29999 ms old stays; at 30000 ms it is handed back.
        if (nowMs - it->second.sentMs < kAckTimeoutMs) {
            ++it;
            continue;
        }
        out.push_back(std::move(it->second));
        // erase returns the next entry, so the loop header must not advance.
        it = m_pending.erase(it);
    }
    return out;
}

QString ChatSendTracker::reason(int code) {
    switch (code) {
        case nim::kNIMResForbidden:
            return QString::fromUtf8("不在聊天室中");
        case nim::kNIMResTimeoutError:
            return QString::fromUtf8("发送超时");
        case nim::kNIMResConnectionError:
        case nim_chatroom::kNIMLocalResRoomNotLoggedIn:
            return QString::fromUtf8("与聊天室的连接已断开");
        case nim_chatroom::kNIMResRoomBeMuted:
            return QString::fromUtf8("已被禁言");
        case 416:
            return QString::fromUtf8("操作太频繁");
        default:
            return QString::fromUtf8("错误码 %1").arg(code);
    }
}

// Only the forbidden code counts here, although reason also names a lost connection.
bool ChatSendTracker::outOfRoom(int code) { return code == nim::kNIMResForbidden; }

// The attachment comes in two forms whose numbers differ in meaning: a bare "7" is a mute notice,
// while {"Msg_type":7} is a hand-raise notice.
int ChatSendTracker::noticeOf(int msgType, const std::string& attach) {
    if (msgType != nim_chatroom::kNIMChatRoomMsgTypeCustom) return kNoNotice;
    if (attach == "2" || attach == "3") return kLessonNotice;
    if (attach == "4" || attach == "5" || attach == "6") return kShareNotice;
    if (attach == "7" || attach == "8") return kMuteNotice;
    // Text that is no JSON object gives an empty object, so type is 0 and no notice results.
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(attach)).object();
    const int type = body.value("Msg_type").toInt();
    // The switch and the queue; a put-on or its result is the moment's, and an arrival is said anew.
    return type == 7 || type == 9 ? kHandRaiseNotice : kNoNotice;
}
