/*
 * Drives the chat rooms through the NIM SDK: entering, leaving, queries, member changes and
 * sending, with the answers going to ChatRoomCallback. Each enter carries a generation from
 * ChatRoomReEnter, so that a late token reply can be told from the reply to the latest enter.
 * Init() registers the callbacks the later calls rely on, and Cleanup() drops the pending enters
 * before the library goes. The enter information is shared between threads and kept under its own
 * lock.
 */
#include "chatroommodule.h"

#include <QFileInfo>
#include <QImageReader>

#include <mutex>

#include "chatroomcallback.h"
#include "chatroomreenter.h"
#include "log.h"
#include "nim_chatroom.h"
#include "nim_nos.h"
#include "nim_talk_def.h"
#include "nim_tool.h"
#include "chatroomjson.h"

namespace ChatRoomModule {
namespace {
using nim_zelquor::ChatRoomCallback;

// int64_t is long on some platforms and long long on others; the cast makes the argument fit %lld
// on both.
long long Id(int64_t roomId) { return static_cast<long long>(roomId); }

// Written on the GUI thread, read on the SDK thread by an enter.
std::mutex& EnterInfoLock() {
    // Created on first use and never deleted, so an SDK thread still running at process exit
    // cannot meet a destroyed mutex.
    static std::mutex* lock = new std::mutex;
    return *lock;
}
Json::Value& EnterInfo() {
    static Json::Value* info = new Json::Value;
    return *info;
}

// The reply comes later on another thread, so the room and the generation are captured by value.
// An exit or a newer enter may happen in between, and the generation lets the callback notice it.
void RequestEnter(int64_t roomId, uint64_t generation) {
    LogWrite(LOG_DEBUG, "IM Chat room module into the chat room  room_id = %lld", Id(roomId));
    const bool asked = nim_chatroom::nim_plugin_chatroom_request_enter_async(
        roomId,
        [roomId, generation](int code, const std::string& token) {
            ChatRoomCallback::OnRequestEnterCallback(roomId, generation, code, token);
        },
        "");
    if (!asked) LogWrite(LOG_ERROR, "IM Chat room module, enter token not asked  room_id = %lld", Id(roomId));
}

nim_chatroom::ChatRoomGetMembersParameters MemberQuery(nim_chatroom::NIMChatRoomGetMemberType type) {
    nim_chatroom::ChatRoomGetMembersParameters parameters;
    parameters.type_ = type;
    parameters.timestamp_offset_ = 0;
    parameters.limit_ = 0;
    return parameters;
}
}  // namespace

bool Init() {
    ChatRoomCallback::GetInstance();  // made here, on the GUI thread, not by the first SDK callback
    const bool ret = nim_chatroom::nim_chatroom_init("");
    LogWrite(LOG_DEBUG, "IM ChatRoom Init Begin... ret = %d", ret ? 1 : 0);
    // The callbacks are registered even when nim_chatroom_init() gave false; the caller learns of
    // that from the return value.
    nim_chatroom::nim_chatroom_reg_exit_cb(&ChatRoomCallback::OnExitCallback, "");
    nim_chatroom::nim_chatroom_reg_enter_cb(&ChatRoomCallback::OnEnterCallback, "");
    nim_chatroom::nim_chatroom_reg_send_msg_ack_cb(&ChatRoomCallback::OnSendMsgAckCallback, "");
    nim_chatroom::nim_chatroom_reg_receive_msg_cb(&ChatRoomCallback::OnReceiveMsgCallback, "");
    nim_chatroom::nim_chatroom_reg_receive_notification_cb(&ChatRoomCallback::OnReceiveNotificationCallback,
                                                           "");
    nim_chatroom::nim_chatroom_reg_link_condition_cb(&ChatRoomCallback::OnLinkConditionCallback, "");
    return ret;
}

void Cleanup(const std::string&) {
    // Must come before the library is cleaned up: with the rooms erased, a timer that fires later
    // fails its IsCurrent() check and makes no request.
    ChatRoomReEnter::Instance().CancelAll();
    nim_chatroom::nim_chatroom_cleanup("");
}

void SetEnterInfo(const Json::Value& info) {
    std::lock_guard<std::mutex> lock(EnterInfoLock());
    EnterInfo() = info;
}

std::string EnterInfoText() {
    Json::Value info;
    {
        // Just the copy is made under the lock; the text is built after its release, so
        // SetEnterInfo() on the GUI thread is not held up by the writer.
        std::lock_guard<std::mutex> lock(EnterInfoLock());
        info = EnterInfo();
    }
    // A null value and an empty object both give an empty text, not "null" or "{}".
    if (info.isNull() || info.empty()) return std::string();
    return ChatRoomJson::Compact(info);
}

// Begin() is evaluated first, as the request must carry the new generation. If generation 3 of
// this room is still waiting for its token, the new enter gets 4 or more and the reply for 3 is
// stale.
void Enter(int64_t roomId) { RequestEnter(roomId, ChatRoomReEnter::Instance().Begin(roomId)); }

void LinkLost() {
    ChatRoomReEnter& reEnter = ChatRoomReEnter::Instance();
    // ActiveRooms() returns a copy made under its lock, so the callback may change the room table
    // while this loop runs.
    for (int64_t roomId : reEnter.ActiveRooms()) {
        LogWrite(LOG_WARMING, "IM Chat room module, room %lld lost with the IM link", Id(roomId));
        // Clears a mark left by an earlier login, so that a later TakeRenewed() gives true just
        // for a Renew() made after this loss.
        reEnter.TakeRenewed(roomId);
        ChatRoomCallback::OnLinkConditionCallback(roomId, nim_chatroom::kNIMChatRoomLinkConditionDead);
    }
}

void LoggedInAgain() {
    ChatRoomReEnter& reEnter = ChatRoomReEnter::Instance();
    for (int64_t roomId : reEnter.ActiveRooms()) {
        const uint64_t generation = reEnter.Renew(roomId);
        // The room may have been left since ActiveRooms() was read. Renew() then gives 0, which is
        // no enter's generation because the counter is raised before its first use.
        if (generation == 0) continue;
        LogWrite(LOG_DEBUG, "IM Chat room module, IM login back, entering room %lld again", Id(roomId));
        RequestEnter(roomId, generation);
    }
}

// A retry goes through RequestEnter(), so it asks for a new token and does not reuse the one of
// the failed enter.
ChatRoomReEnter::Outcome EnterAgainLater(int64_t roomId, int* attempt, bool counted) {
    return ChatRoomReEnter::Instance().Schedule(
        roomId, [roomId](uint64_t generation) { RequestEnter(roomId, generation); }, attempt, counted);
}

void Exit(int64_t roomId) {
    LogWrite(LOG_DEBUG, "IM Chat room module exit chat room  room_id = %lld", Id(roomId));
    // Before the SDK call: a timer or token reply that arrives meanwhile finds the room gone from
    // the table and is stale, so it cannot bring the room back after the exit.
    ChatRoomReEnter::Instance().Cancel(roomId);
    nim_chatroom::nim_chatroom_exit(roomId, "");
}

void QueryOnlineMembers(int64_t roomId) {
    nim_chatroom::nim_chatroom_get_members_online_async(
        roomId, MemberQuery(nim_chatroom::kNIMChatRoomGetMemberTypeNormal),
        &ChatRoomCallback::OnGetMembersCallback, "");
    nim_chatroom::nim_chatroom_get_members_online_async(
        roomId, MemberQuery(nim_chatroom::kNIMChatRoomGetMemberTypeOther),
        &ChatRoomCallback::OnGetMembersCallback, "");
}

void QueryMsgHistory(int64_t roomId, const nim_chatroom::ChatRoomGetMsgHistoryParameters& parameters) {
    nim_chatroom::nim_chatroom_get_msg_history_online_async(roomId, parameters,
                                                            &ChatRoomCallback::OnGetMsgHistoryCallback, "");
}

void QueryMsgHistory(int64_t roomId, int64_t startTimetag, int limit) {
    // Fields not set here keep the defaults of the SDK's structure.
    nim_chatroom::ChatRoomGetMsgHistoryParameters parameters;
    parameters.start_timetag_ = startTimetag;
    parameters.limit_ = limit;
    QueryMsgHistory(roomId, parameters);
}

void KickMember(int64_t roomId, const std::string& accid, const std::string& notifyExt) {
    LogWrite(LOG_DEBUG, "IM Chat room module, asynchronous kick out members  room_id = %lld accid = %s",
             Id(roomId), accid.c_str());
    nim_chatroom::nim_chatroom_kick_member_async(roomId, accid, notifyExt,
                                                 &ChatRoomCallback::OnKickMemberCallback, "");
}

void SetMemberAttribute(int64_t roomId,
                        const nim_chatroom::ChatRoomSetMemberAttributeParameters& parameters) {
    nim_chatroom::nim_chatroom_set_member_attribute_async(
        roomId, parameters, &ChatRoomCallback::OnSetMemberAttributeCallback, "");
}

void SetMemberMuted(int64_t roomId, std::string accid, bool muted) {
    nim_chatroom::ChatRoomSetMemberAttributeParameters parameters;
    parameters.account_id_ = accid;
    parameters.attribute_ = nim_chatroom::kNIMChatRoomMemberAttributeMuteList;
    // The direction of the change: true puts the account on the mute list, false takes it off.
    parameters.opt_ = muted;
    parameters.notify_ext_ = "";
    SetMemberAttribute(roomId, parameters);
}

// Builds the message text and sends nothing. The client id comes from the caller, who thus knows
// it before the send; msgType must be a value of NIMChatRoomMsgType.
std::string CreateRoomMessage(int msgType, const std::string& clientMsgId, const std::string& attach,
                              const std::string& ext) {
    nim_chatroom::ChatRoomMessageSetting setting;
    setting.resend_flag_ = false;
    setting.ext_ = ext;
    setting.anti_spam_enable_ = false;
    setting.anti_spam_content_ = "";
    return nim_chatroom::CreateRoomMessage(static_cast<nim_chatroom::NIMChatRoomMsgType>(msgType),
                                           clientMsgId, attach, setting, 0);
}

void SendRoomMessage(int64_t roomId, const std::string& message) {
    nim_chatroom::nim_chatroom_send_msg(roomId, message, "");
}

// Returns as soon as the message is handed over; whether it was accepted comes later through
// OnSendMsgAckCallback().
std::string SendTextMessage(int64_t roomId, const std::string& text) {
    const std::string id = nim::nim_tool_get_uuid();
    SendRoomMessage(roomId, CreateRoomMessage(nim_chatroom::kNIMChatRoomMsgTypeText, id, text, ""));
    return id;
}

std::string SendImageMessage(int64_t roomId, const QString& path) {
    QImageReader reader(path);
    QSize size = reader.size();
    // QImageReader::size() gets the dimensions without decoding the picture, but not for every
    // format; the costly full read is the fallback.
    if (!size.isValid()) size = reader.read().size();
    const QFileInfo file(path);
    const QByteArray utf8Path = path.toUtf8();
    nim::IMImage image;
    image.md5_ = nim::nim_tool_get_file_md5(utf8Path.toStdString());
    image.size_ = file.size();
    // suffix() is the part after the last dot, without the dot: "pic.final.png" gives ".png".
    image.file_extension_ = "." + file.suffix().toStdString();
    image.width_ = size.isValid() ? size.width() : 0;
    image.height_ = size.isValid() ? size.height() : 0;
    // The id is made before the upload starts, so the caller can have it at once. The upload's
    // callback carries the same id on, together with a copy of the picture's data, since this
    // function's locals may be gone by then.
    const std::string id = nim::nim_tool_get_uuid();
    nim::nim_nos_upload(
        utf8Path.toStdString(),
        [image, roomId, id](int code, const std::string& url) {
            ChatRoomCallback::OnImageUploadCallback(code, url, image, roomId, id);
        },
        nullptr, "");
    return id;
}

}  // namespace ChatRoomModule
