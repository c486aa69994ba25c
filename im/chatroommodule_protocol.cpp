// The senders of the classroom's control messages (custom messages, type 100).
#include "chatroommodule.h"

#include "chatroomjson.h"
#include "log.h"
#include "nim_chatroom.h"
#include "nim_tool.h"

namespace ChatRoomModule {
namespace {
long long LoggedId(int64_t roomId) { return static_cast<long long>(roomId); }

// The common way out for the control messages: a fresh client id, a custom message around attach
// and ext, and the send. SendFlower() passes the id on; the other senders here drop it.
std::string SendControl(int64_t roomId, const std::string& attach, const std::string& ext) {
    const std::string id = nim::nim_tool_get_uuid();
    nim_chatroom::nim_chatroom_send_msg(
        roomId, CreateRoomMessage(nim_chatroom::kNIMChatRoomMsgTypeCustom, id, attach, ext), "");
    return id;
}

// The two members shared by the JSON bodies; callers add their own afterwards. Body(7, 1) is
// written as {"Msg_type":7,"Status":1}.
Json::Value Body(int msgType, int status) {
    Json::Value body(Json::objectValue);
    body["Msg_type"] = msgType;
    body["Status"] = status;
    return body;
}
}  // namespace

std::string SendFlower(int64_t roomId) {
    LogWrite(LOG_DEBUG, "IM Chat room module，Send Flower room_id = %lld", LoggedId(roomId));
    // The simple control messages carry a bare code as attachment, here "1"; those with more to
    // say carry JSON.
    return SendControl(roomId, "1", "");
}

void SendClassMessage(int64_t roomId, const std::string& code) {
    LogWrite(LOG_DEBUG, "IM ChatRoom Chat room module, send class message  room_id = %lld msg=%s",
             LoggedId(roomId), code.c_str());
    // The code goes out as given, so callers must keep to the values listed in the header.
    SendControl(roomId, code, "");
}

void SendFunctionMessage(int64_t roomId, int flag, bool on) {
    // The code is the flag plus one: flag 3 becomes "4", which keeps it apart from the class code
    // "3". A flag outside 3 to 5 gives an empty attachment, and the message is still sent.
    const std::string attach = flag == 3 ? "4" : flag == 4 ? "5" : flag == 5 ? "6" : "";
    // The on or off state travels as text in ext, not in the attachment.
    const std::string ext = on ? "true" : "false";
    LogWrite(LOG_DEBUG, "IM ChatRoom Module，Send Function MSG room_id = %lld msg=%s  %s", LoggedId(roomId),
             attach.c_str(), ext.c_str());
    SendControl(roomId, attach, ext);
}

void SendAllMuteMessage(int64_t roomId, const std::string& code) {
    LogWrite(LOG_DEBUG, "IM The chat room module, sending all the gag message  room_id = %lld %s", LoggedId(roomId),
             code.c_str());
    SendControl(roomId, code, "");
}

void SendMicStatus(int64_t roomId, int status) {
    // Kept in a variable so that the log shows exactly the text that was sent.
    const std::string body = ChatRoomJson::Write(Body(7, status));
    SendControl(roomId, body, "");
    LogWrite(LOG_DEBUG, "IM ChatRoom module，Send grab wheat state  room_id = %lld %s", LoggedId(roomId),
             body.c_str());
}

void SendHandsMicStatus(int64_t roomId, int status, std::string userId, std::string nick) {
    Json::Value json = Body(8, status);
    // The order of these assignments has no effect on the text: jsoncpp keeps members sorted by
    // key, giving Msg_type, NickName, Status, UserId.
    json["NickName"] = nick;
    json["UserId"] = userId;
    const std::string body = ChatRoomJson::Write(json);
    SendControl(roomId, body, "");
    LogWrite(LOG_DEBUG, "IM ChatRoom Module，Send up / down  Mic state  room_id = %lld %s", LoggedId(roomId),
             body.c_str());
}

void SendMicList(int64_t roomId, const std::list<nim_chatroom::ChatRoomMemberInfo>& members) {
    Json::Value json = Body(9, 1);
    for (const nim_chatroom::ChatRoomMemberInfo& member : members) {
        Json::Value entry(Json::objectValue);
        entry["NickName"] = member.nick_;
        entry["UserId"] = member.account_id_;
        // The first append turns the null "Data" into an array. With no members the loop does not
        // run and "Data" is left out, rather than written as [].
        json["Data"].append(entry);
    }
    const std::string body = ChatRoomJson::Write(json);
    SendControl(roomId, body, "");
    LogWrite(LOG_DEBUG, "IM ChatRoom Module，Send a list of On Mic success  room_id = %lld %s", LoggedId(roomId),
             body.c_str());
}

void SendHandsMicSuccStatus(int64_t roomId, int status, std::string userId) {
    Json::Value json = Body(10, status);
    json["UserId"] = userId;
    SendControl(roomId, ChatRoomJson::Write(json), "");
}

void SendMemberEnterMessage(int64_t roomId, int status, std::string userId, std::string nick) {
    // The members are the same as in the type 8 message, so a receiver can tell the two apart by
    // Msg_type alone.
    Json::Value json = Body(11, status);
    json["NickName"] = nick;
    json["UserId"] = userId;
    SendControl(roomId, ChatRoomJson::Write(json), "");
}

}  // namespace ChatRoomModule
