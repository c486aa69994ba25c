#pragma once

#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "messagesetting.h"
#include "nim_def.h"
#include "nim_session_def.h"

namespace nim {

enum NIMMessageType : int {
    kNIMMessageTypeText = 0,
    kNIMMessageTypeImage = 1,
};

// The attachment of a picture message: "md5", "size", "url", "name", "ext", "w", "h".
struct IMImage {
    std::string md5_;
    int64_t size_ = 0;
    std::string url_;
    std::string display_name_;
    std::string file_extension_;
    int width_ = 0;
    int height_ = 0;

    std::string ToJsonString() const;
    // False when the text is not a JSON object.
    static bool FromJsonString(const std::string& text, IMImage* out);
};

// One message. The keys of its JSON form:
//   "to_type", "to_accid", "from_id", "from_nick", "time", "msg_type", "msg_body", "msg_attach",
//   "client_msg_id", "server_msg_id", "local_res_path", "talk_id", "res_id", and the settings' keys.
struct IMMessage {
    NIMSessionType session_type_ = kNIMSessionTypeP2P;
    std::string receiver_accid_;
    std::string sender_accid_;
    int64_t timetag_ = 0;  // milliseconds since the epoch, stamped by the service
    std::string content_;
    NIMMessageType type_ = kNIMMessageTypeText;
    std::string attach_;  // JSON text (a picture: IMImage)
    std::string client_msg_id_;
    MessageSetting msg_setting_;
    std::string local_res_path_;  // the sender's file; never leaves the sending machine
    std::string local_talk_id_;   // the other account of the conversation
    std::string local_res_id_;
    std::string readonly_sender_nickname_;
    int64_t readonly_server_id_ = 0;

    static IMMessage FromJson(const QJsonObject& json);
};

// The service's answer to a sent message.
struct SendMessageArc {
    std::string talk_id_;  // the receiver
    std::string msg_id_;   // the message's client id
    NIMResCode rescode_ = kNIMResSuccess;
    int64_t msg_timetag_ = 0;
};

using SendMsgAckCallback = std::function<void(const SendMessageArc&)>;
using ReceiveMsgCallback = std::function<void(const IMMessage&)>;
using ReceiveMsgsCallback = std::function<void(const std::list<IMMessage>&)>;

}  // namespace nim
