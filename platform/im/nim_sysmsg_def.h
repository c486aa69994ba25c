#pragma once

#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "nim_def.h"
#include "nim_talk_def.h"

namespace nim {

enum NIMSysMsgType : int {
    kNIMSysMsgTypeTeamApply = 0,
    kNIMSysMsgTypeTeamReject = 1,
    kNIMSysMsgTypeTeamInvite = 2,
    kNIMSysMsgTypeTeamInviteReject = 3,
    kNIMSysMsgTypeFriendAdd = 5,  // a friend request or its answer; the attachment's "vt" says which
    kNIMSysMsgTypeFriendDel = 6,  // the sender removed the receiver from its friends
    kNIMSysMsgTypeCustomP2PMsg = 100,
};

enum NIMSysMsgStatus : int {
    kNIMSysMsgStatusNone = 0,
    kNIMSysMsgStatusPass = 1,
    kNIMSysMsgStatusDecline = 2,
    kNIMSysMsgStatusRead = 3,
    kNIMSysMsgStatusDeleted = 4,
    kNIMSysMsgStatusInvalid = 5,
};

// One system message of the account.
struct SysMessage {
    int64_t timetag_ = 0;  // milliseconds since the epoch
    NIMSysMsgType type_ = kNIMSysMsgTypeFriendAdd;
    std::string receiver_accid_;
    std::string sender_accid_;
    std::string content_;  // the sender's words
    std::string attach_;   // JSON text; friend messages carry the integer "vt"
    int64_t id_ = 0;
    NIMSysMsgStatus status_ = kNIMSysMsgStatusNone;

    static SysMessage FromJson(const QJsonObject& json);
};

using ReceiveSysmsgCallback = std::function<void(const SysMessage&)>;
using CustomNotificationAckCallback = std::function<void(const SendMessageArc&)>;
using QuerySysmsgCallback = std::function<void(int count, int unread_count, const std::list<SysMessage>&)>;
using SysmsgResCallback = std::function<void(NIMResCode, int unread_count)>;
using SetSysmsgStatusCallback = std::function<void(NIMResCode, int64_t msg_id, int unread_count)>;

}  // namespace nim
