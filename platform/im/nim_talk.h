#pragma once

#include <cstdint>
#include <string>

#include "nim_talk_def.h"

// One-to-one message functions of the IM SDK ("nim" library).
namespace nim {

// Each registration replaces the earlier one of its kind; an empty callback releases it.
void nim_talk_reg_ack_cb(const std::string& json_extension, const SendMsgAckCallback& cb);
void nim_talk_reg_receive_cb(const std::string& json_extension, const ReceiveMsgCallback& cb);
// Messages held for this account while it was offline, in one batch after the login.
void nim_talk_reg_receive_msgs_cb(const std::string& json_extension, const ReceiveMsgsCallback& cb);
// Releases the three registrations.
void nim_talk_unreg_cb();

// Sends a message built by CreateTextMessage or CreateImageMessage; the outcome comes to the ack
// callback. False (and no ack) for a text that is not such a message (no receiver or no client id).
bool nim_talk_send_msg(const std::string& json_msg, const std::string& json_extension);

// The message texts nim_talk_send_msg takes; a time of 0 leaves the stamp to the service. They call
// nothing in the SDK.
std::string CreateTextMessage(const std::string& receiver_id, NIMSessionType session_type,
                              const std::string& client_msg_id, const std::string& content,
                              const MessageSetting& setting, int64_t timetag = 0);
std::string CreateImageMessage(const std::string& receiver_id, NIMSessionType session_type,
                               const std::string& client_msg_id, const IMImage& image,
                               const std::string& file_path, const MessageSetting& setting,
                               int64_t timetag = 0);

}  // namespace nim
