#pragma once

#include <string>

#include "nim_chatroom_def.h"

// Chat-room functions of the IM SDK ("nim_chatroom" library; the enter token comes from the "nim" library
// over the IM login). Requests check their arguments on the caller's thread, return at once (false: refused,
// and no callback ever) and call back later on the SDK thread. The room link rides on the IM login: a room
// can be entered only while logged in.
namespace nim_chatroom {

// Loads the library and starts the SDK thread; false when the library is missing. Calling it again is
// harmless.
bool nim_chatroom_init(const std::string& json_extension);
// Releases the registrations and pushes and unloads the library (the SDK thread is the client's).
void nim_chatroom_cleanup(const std::string& json_extension);

// Each registration replaces the earlier one of its kind.
void nim_chatroom_reg_exit_cb(const ExitCallback& cb, const std::string& json_extension);
void nim_chatroom_reg_enter_cb(const EnterCallback& cb, const std::string& json_extension);
void nim_chatroom_reg_send_msg_ack_cb(const SendMsgAckCallback& cb, const std::string& json_extension);
// Live messages, and notifications also as messages of type kNIMChatRoomMsgTypeNotification.
void nim_chatroom_reg_receive_msg_cb(const ReceiveMsgCallback& cb, const std::string& json_extension);
void nim_chatroom_reg_receive_notification_cb(const NotificationCallback& cb,
                                              const std::string& json_extension);
void nim_chatroom_reg_link_condition_cb(const LinkConditionCallback& cb, const std::string& json_extension);

// Asks the IM service for a one-time enter token: one call of `cb` with (code, token).
// kNIMLocalResRoomUninit before nim_chatroom_init, kNIMLocalResRoomNotLoggedIn without an IM login.
bool nim_plugin_chatroom_request_enter_async(int64_t room_id, const RequestEnterCallback& cb,
                                             const std::string& json_extension);
// Enters with the token; `enter_info` is empty or the compact JSON of an object with the texts "nick",
// "avatar", "notify_ext" and "ext". Progress and the result come through the enter callback.
bool nim_chatroom_enter(int64_t room_id, const std::string& token, const std::string& enter_info,
                        const std::string& json_extension);
// The exit callback follows with kNIMChatRoomExitReasonExit.
bool nim_chatroom_exit(int64_t room_id, const std::string& json_extension);
// `msg` as CreateRoomMessage builds it; the send acknowledgement follows.
bool nim_chatroom_send_msg(int64_t room_id, const std::string& msg, const std::string& json_extension);

bool nim_chatroom_get_members_online_async(int64_t room_id, const ChatRoomGetMembersParameters& parameters,
                                           const GetMembersCallback& cb, const std::string& json_extension);
// The history is served oldest first.
bool nim_chatroom_get_msg_history_online_async(int64_t room_id,
                                               const ChatRoomGetMsgHistoryParameters& parameters,
                                               const GetMsgHistoryCallback& cb,
                                               const std::string& json_extension);
bool nim_chatroom_kick_member_async(int64_t room_id, const std::string& account_id,
                                    const std::string& notify_ext, const KickMemberCallback& cb,
                                    const std::string& json_extension);
bool nim_chatroom_set_member_attribute_async(int64_t room_id,
                                             const ChatRoomSetMemberAttributeParameters& parameters,
                                             const SetMemberAttributeCallback& cb,
                                             const std::string& json_extension);

// The message text nim_chatroom_send_msg takes.
std::string CreateRoomMessage(NIMChatRoomMsgType msg_type, const std::string& client_msg_id,
                              const std::string& attach, const ChatRoomMessageSetting& setting,
                              int64_t timetag = 0);

}  // namespace nim_chatroom
