#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "chatroommemberinfo.h"

namespace nim_chatroom {

// Result codes of the chat room besides the common ones of nim_def.h.
enum NIMChatRoomResCode : int {
    kNIMResRoomLocalNeedRequestAgain = 10001,  // the room link broke while entering: enter again
    kNIMResRoomLinkError = 13001,
    kNIMResRoomError = 13002,
    kNIMResRoomBlackBeOut = 13003,
    kNIMResRoomBeMuted = 13004,           // a muted member may not send
    kNIMLocalResRoomUninit = 20000,       // nim_chatroom_init has not run
    kNIMLocalResRoomNotLoggedIn = 20001,  // no IM login: no enter token
};

// Progress of an enter; only kNIMChatRoomEnterStepRoomAuthOver carries the result.
enum NIMChatRoomEnterStep : int {
    kNIMChatRoomEnterStepInit = 1,
    kNIMChatRoomEnterStepServerConnecting = 2,
    kNIMChatRoomEnterStepServerConnectOver = 3,
    kNIMChatRoomEnterStepRoomAuthing = 4,
    kNIMChatRoomEnterStepRoomAuthOver = 5,
};

// Why this client is out of a room.
enum NIMChatRoomExitReason : int {
    kNIMChatRoomExitReasonExit = 0,             // it left by itself
    kNIMChatRoomExitReasonRoomInvalid = 1,      // the room was closed
    kNIMChatRoomExitReasonKickByManager = 2,    // a manager removed it
    kNIMChatRoomExitReasonKickByMultiSpot = 3,  // the account entered from another client
    kNIMChatRoomExitReasonIllegalState = 4,
    kNIMChatRoomExitReasonBeBlacklisted = 5,
};

enum NIMChatRoomLinkCondition : int {
    kNIMChatRoomLinkConditionAlive = 0,
    kNIMChatRoomLinkConditionDeadAndRetry = 1,
    kNIMChatRoomLinkConditionDead = 2,
};

enum NIMChatRoomMsgType : int {
    kNIMChatRoomMsgTypeText = 0,
    kNIMChatRoomMsgTypeImage = 1,
    kNIMChatRoomMsgTypeNotification = 5,  // made by the service only
    kNIMChatRoomMsgTypeCustom = 100,
};

// Ids of room notifications.
enum NIMChatRoomNotificationId : int {
    kNIMChatRoomNotificationIdMemberIn = 301,
    kNIMChatRoomNotificationIdMemberExit = 302,
    kNIMChatRoomNotificationIdAddBlack = 303,
    kNIMChatRoomNotificationIdRemoveBlack = 304,
    kNIMChatRoomNotificationIdAddMute = 305,
    kNIMChatRoomNotificationIdRemoveMute = 306,
    kNIMChatRoomNotificationIdAddManager = 307,
    kNIMChatRoomNotificationIdRemoveManager = 308,
    kNIMChatRoomNotificationIdAddFixed = 309,
    kNIMChatRoomNotificationIdRemoveFixed = 310,
    kNIMChatRoomNotificationIdClosed = 311,
    kNIMChatRoomNotificationIdInfoUpdated = 312,
    kNIMChatRoomNotificationIdMemberKicked = 313,
    kNIMChatRoomNotificationIdMemberTempMute = 314,
    kNIMChatRoomNotificationIdMemberTempUnMute = 315,
};

// Which online members a member query lists.
enum NIMChatRoomGetMemberType : int {
    kNIMChatRoomGetMemberTypeNormal = 0,  // ordinary members
    kNIMChatRoomGetMemberTypeOther = 1,   // everyone else: creator, managers, guests
};

// Attributes a manager sets on a member.
enum NIMChatRoomMemberAttribute : int {
    kNIMChatRoomMemberAttributeMuteList = -2,
    kNIMChatRoomMemberAttributeBlackList = -1,
    kNIMChatRoomMemberAttributeAdminister = 1,
    kNIMChatRoomMemberAttributeNomal = 2,
};

// The room as reported after entering.
struct ChatRoomInfo {
    int64_t id_ = 0;
    std::string name_;
    std::string announcement_;
    std::string broadcast_url_;
    std::string creator_id_;
    int valid_flag_ = 0;
    std::string ext_;
    int online_count_ = 0;
    bool mute_all_ = false;
};

// Options of a message being sent.
struct ChatRoomMessageSetting {
    bool resend_flag_ = false;
    std::string ext_;  // the message's extension text, delivered with it
    bool anti_spam_enable_ = false;
    std::string anti_spam_content_;
};

// A message of a room: received, acknowledged or from the history. The service fills the sender's
// fields and the time tag.
struct ChatRoomMessage {
    int64_t room_id_ = 0;
    std::string from_id_;
    std::string from_nick_;
    std::string from_avatar_;
    std::string from_ext_;
    int from_client_type_ = 0;
    // The sender's member type as the service knows it (kNIMChatRoomMemberTypeManager: the class's
    // teacher); never what the sender says of itself.
    int from_member_type_ = kNIMChatRoomMemberTypeNormal;
    int64_t timetag_ = 0;  // milliseconds since the epoch
    NIMChatRoomMsgType msg_type_ = kNIMChatRoomMsgTypeText;
    std::string msg_attach_;
    std::string client_msg_id_;
    ChatRoomMessageSetting msg_setting_;
};

// A room event (member in, out, muted, kicked, ...).
struct ChatRoomNotification {
    int id_ = 0;       // NIMChatRoomNotificationId
    std::string ext_;  // for 301 the entering member's notify extension; else the operator's text
    std::string operator_id_;
    std::string operator_nick_;
    std::list<std::string> target_nick_;
    std::list<std::string> target_ids_;
    bool muted_ = false;  // for 301: the entering member is muted
};

struct ChatRoomGetMembersParameters {
    NIMChatRoomGetMemberType type_ = kNIMChatRoomGetMemberTypeNormal;
    int64_t timestamp_offset_ = 0;  // members who entered before this time; 0 from the newest
    int limit_ = 0;                 // 0: all
};

struct ChatRoomGetMsgHistoryParameters {
    int64_t start_timetag_ = 0;  // messages before this time; 0 or less from the newest
    int limit_ = 0;
};

struct ChatRoomSetMemberAttributeParameters {
    std::string account_id_;
    NIMChatRoomMemberAttribute attribute_ = kNIMChatRoomMemberAttributeMuteList;
    bool opt_ = false;  // set (true) or clear (false) the attribute
    std::string notify_ext_;
};

using ExitCallback = std::function<void(int64_t room_id, int error_code, NIMChatRoomExitReason exit_reason)>;
using EnterCallback = std::function<void(int64_t room_id, NIMChatRoomEnterStep step, int error_code,
                                         const ChatRoomInfo& info, const ChatRoomMemberInfo& my_info)>;
using SendMsgAckCallback =
    std::function<void(int64_t room_id, int error_code, const ChatRoomMessage& result)>;
using ReceiveMsgCallback = std::function<void(int64_t room_id, const ChatRoomMessage& result)>;
using NotificationCallback = std::function<void(int64_t room_id, const ChatRoomNotification& notification)>;
using LinkConditionCallback = std::function<void(int64_t room_id, NIMChatRoomLinkCondition condition)>;
using RequestEnterCallback = std::function<void(int error_code, const std::string& token)>;
using GetMembersCallback =
    std::function<void(int64_t room_id, int error_code, const std::list<ChatRoomMemberInfo>& members)>;
using GetMsgHistoryCallback =
    std::function<void(int64_t room_id, int error_code, const std::list<ChatRoomMessage>& messages)>;
using KickMemberCallback = std::function<void(int64_t room_id, int error_code)>;
using SetMemberAttributeCallback =
    std::function<void(int64_t room_id, int error_code, const ChatRoomMemberInfo& member)>;

}  // namespace nim_chatroom
