#pragma once

#include <QString>

#include <json/json.h>

#include <cstdint>
#include <list>
#include <string>

#include "chatroomreenter.h"
#include "nim_chatroom_def.h"

// The class chat room: called by the classroom on the GUI thread; results come as
// nim_zelquor::ChatRoomCallback signals. The senders of the classroom's control messages are at the end.
namespace ChatRoomModule {

// Loads the chat-room library and registers the room callbacks (again on each call).
bool Init();
void Cleanup(const std::string& json_extension = std::string());

// The enter information ("nick", "avatar", "notify_ext") handed to the next enters.
void SetEnterInfo(const Json::Value& info);
// Asks for an enter token and enters. A transient failure is retried after a delay, a bounded number of
// times, until the room is left.
void Enter(int64_t roomId);
// The IM link dropped (SDK thread): every room not left went with it, as if its link had died.
void LinkLost();
// The IM login is back (SDK thread): the service holds nobody's rooms across it, so every room not left
// is entered again now.
void LoggedInAgain();
// Leaves the room; a pending re-enter of it is dropped.
void Exit(int64_t roomId);
// Two queries, ordinary members and the others; each non-empty answer comes as
// signal_ChatRoomMembersCallBack.
void QueryOnlineMembers(int64_t roomId);
// The texts and pictures of the history go through the receiver as live ones do; its other messages are
// dropped.
void QueryMsgHistory(int64_t roomId, const nim_chatroom::ChatRoomGetMsgHistoryParameters& parameters);
void QueryMsgHistory(int64_t roomId, int64_t startTimetag, int limit);
void KickMember(int64_t roomId, const std::string& accid, const std::string& notifyExt);
void SetMemberAttribute(int64_t roomId, const nim_chatroom::ChatRoomSetMemberAttributeParameters& parameters);
void SetMemberMuted(int64_t roomId, std::string accid, bool muted);

std::string CreateRoomMessage(int msgType, const std::string& clientMsgId, const std::string& attach,
                              const std::string& ext);
void SendRoomMessage(int64_t roomId, const std::string& message);
// The senders of texts, pictures and flowers answer the message's client id, by which the classroom knows
// its own message when a history brings it back.
std::string SendTextMessage(int64_t roomId, const std::string& text);
// Uploads the picture and sends it once the upload has succeeded.
std::string SendImageMessage(int64_t roomId, const QString& path);

// Control messages of the classroom.
std::string SendFlower(int64_t roomId);
void SendClassMessage(int64_t roomId, const std::string& code);    // "2" lesson begun, "3" lesson over
void SendFunctionMessage(int64_t roomId, int flag, bool on);       // flag 3 share, 4 camera, 5 area share
void SendAllMuteMessage(int64_t roomId, const std::string& code);  // "7" mute all, "8" lift it
void SendMicStatus(int64_t roomId, int status);
void SendHandsMicStatus(int64_t roomId, int status, std::string userId, std::string nick);
void SendMicList(int64_t roomId, const std::list<nim_chatroom::ChatRoomMemberInfo>& members);
void SendHandsMicSuccStatus(int64_t roomId, int status, std::string userId);
void SendMemberEnterMessage(int64_t roomId, int status, std::string userId, std::string nick);

// For the enter callbacks (SDK thread): the enter information as the SDK takes it (empty, or compact
// JSON), and a delayed enter after a transient failure.
std::string EnterInfoText();
ChatRoomReEnter::Outcome EnterAgainLater(int64_t roomId, int* attempt, bool counted = true);

}  // namespace ChatRoomModule
