/*
 * Logs what the chat-room service reports and passes on to the classroom, as signals of one shared
 * ChatRoomCallback object, what it has to act on. Entering takes two steps: the token reply starts
 * the enter, and a later callback brings its result. Transient failures at either step, and a room
 * lost with its link, meet in EnterAgain, and EnterEnded reports when the attempts have run out.
 * The state of those attempts is kept in ChatRoomReEnter, not here. Incoming messages pass the
 * flood guard, then split by type, and custom ones split again into bare codes and JSON bodies.
 */
#include "chatroomcallback.h"

#include <cmath>

#include "chatroomfloodguard.h"
#include "chatroomjson.h"
#include "chatroommodule.h"
#include "chatroomreenter.h"
#include "imloginstate.h"
#include "log.h"
#include "nim_chatroom.h"
#include "nim_def.h"
#include "nim_talk_def.h"
#include "nim_tool.h"

namespace nim_zelquor {
namespace {
using nim_chatroom::ChatRoomMessage;

// The log formats use %lld, while int64_t is plain long on some platforms; the cast makes the
// argument match on all of them.
long long Id(int64_t room_id) { return static_cast<long long>(room_id); }

// Text for a failed token request. A code not listed gives an empty text, so the classroom then
// has only the number to go by.
const char* TokenText(int code) {
    switch (code) {
        case 403:
            return "聊天室禁止操作";
        case 404:
            return "聊天室不存在";
        case 408:
            return "进入聊天室超时";
        case nim_chatroom::kNIMLocalResRoomUninit:
            return "聊天室未初始化";
        case nim_chatroom::kNIMLocalResRoomNotLoggedIn:
            return "未登录禁止操作聊天室";
        default:
            return "";
    }
}

// Text for a failed enter. Unlike TokenText it has words for an unlisted code too, so the text is
// never empty.
const char* EnterFailureText(int code) {
    switch (code) {
        case 403:
            return "权限问题";
        case 404:
            return "聊天室不存在";
        case 416:
            return "操作太频繁,稍后重试";
        case nim_chatroom::kNIMResRoomLinkError:
        case nim_chatroom::kNIMResRoomError:
            return "聊天室异常";
        case nim_chatroom::kNIMResRoomBlackBeOut:
            return "黑名单用户禁止进入聊天室";
        default:
            return "未知错误";
    }
}

// Failures worth another attempt. OnEnterCallback asks this directly, the token reply through
// TransientToken, so a code added here changes both steps.
bool Transient(int code) {
    return code == nim::kNIMResTimeoutError || code == nim::kNIMResConnectionError ||
           code == nim_chatroom::kNIMResRoomLocalNeedRequestAgain;
}

// A token refused while the IM link is not (yet) back is worth asking again.
bool TransientToken(int code) { return Transient(code) || code == nim_chatroom::kNIMLocalResRoomNotLoggedIn; }

// "Msg_type" of a body: 7 to 11, or 0 for anything else (another number, a fraction, a huge value).
int BodyType(double value) {
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. 9.0 gives 9; 7.5 is in range but differs from its floor 7, so it gives 0; a NaN
    // fails the comparisons and gives 0 as well.
    return value >= 7 && value <= 11 && value == std::floor(value) ? int(value) : 0;
}
}  // namespace

// First step of entering. A usable token starts the enter, whose result comes to OnEnterCallback;
// otherwise the failure is signalled and, if the room was being entered again, either another
// attempt is arranged or the giving up is reported.
void ChatRoomCallback::OnRequestEnterCallback(int64_t room_id, uint64_t generation, int error_code,
                                              const std::string& token) {
    ChatRoomReEnter& reEnter = ChatRoomReEnter::Instance();
    // The reply may arrive after the user left the room, or left and entered it anew. Such a reply
    // must neither signal an error nor start a retry, so it ends here.
    if (!reEnter.IsCurrent(room_id, generation)) {
        LogWrite(LOG_DEBUG, "IM Chat callback module, enter token of room %lld dropped: the room was left",
                 Id(room_id));
        return;
    }
    int code = error_code;
    std::string text;
    bool entering = false;
    if (error_code == nim::kNIMResSuccess) {
        if (!token.empty()) {
            bool entered = false;
            // Built ahead of RunIfCurrent, which leaves only the enter itself to run under the
            // check.
            const std::string info = ChatRoomModule::EnterInfoText();
            // Checked a second time, now together with the enter, since the room can be left after
            // IsCurrent answered. The lambda writes to the local `entered` by reference, so it has
            // to have run by the time RunIfCurrent returns.
            const bool current = reEnter.RunIfCurrent(room_id, generation, [&] {
                entered = nim_chatroom::nim_chatroom_enter(room_id, token, info, "");
            });
            if (!current) {
                LogWrite(LOG_DEBUG,
                         "IM Chat callback module, enter token of room %lld dropped: the room was left",
                         Id(room_id));
                return;
            }
            // A false from nim_chatroom_enter brings no error code with it, so 100 is reported in
            // its place.
            code = entered ? nim::kNIMResSuccess : 100;
            text = entered ? "进入聊天室成功" : "进入聊天室失败或不存在";
            entering = entered;
        }
    } else {
        text = TokenText(error_code);
    }
    LogWrite(LOG_DEBUG, "IM Chat callback module, inquiries into the chat room  receiver_id =%d  %s %lld",
             code, text.c_str(), Id(room_id));
    // Sent for success as well as failure. The signal takes a non-const std::string&, so the text
    // has to be a named variable that lives until the slot has finished.
    emit GetInstance()->signal_ChatRoomErrorCode(code, text);
    // Once the enter is under way, OnEnterCallback decides what follows. A first enter that fails
    // here is only reported: a 404 while not retrying ends with the signal above, while during
    // re-entering it goes on to EnterEnded.
    if (entering || !reEnter.Retrying(room_id)) return;
    // Entering again: a token the link could not get yet is asked again, within the bound; while the IM login
    // is away and comes back by itself (the services restarting), the room waits for it without a bound.
    const bool loginComing = code == nim_chatroom::kNIMLocalResRoomNotLoggedIn &&
                             g_pIMLoginState->status.load() == kIMLoginStatusUnlinked;
    // EnterAgain also answers true for a room that was left, so EnterEnded is reached only with a
    // code that is not transient or with the attempts used up.
    if (TransientToken(code) && EnterAgain(room_id, code, !loginComing)) return;
    EnterEnded(room_id, code);
}

// Schedules the next attempt through ChatRoomModule and turns its outcome into a yes or no. A
// caller that gets false must go on to EnterEnded, or the classroom would never learn that the
// room is lost.
bool ChatRoomCallback::EnterAgain(int64_t room_id, int error_code, bool counted) {
    int attempt = 0;
    switch (ChatRoomModule::EnterAgainLater(room_id, &attempt, counted)) {
        case ChatRoomReEnter::Outcome::Scheduled:
            LogWrite(LOG_DEBUG,
                     "IM Chat room callback module, enter again in %d ms (attempt %d of %d)  Roomid "
                     "=%lld error_code=%d",
                     ChatRoomReEnter::kDelayMs, attempt, ChatRoomReEnter::kMaxAttempts, Id(room_id),
                     error_code);
            return true;
        // Counts as handled: answering false would make the caller report a failure for a room the
        // user no longer wants.
        case ChatRoomReEnter::Outcome::Left:
            LogWrite(LOG_DEBUG,
                     "IM Chat room callback module, room left, not entered again  Roomid =%lld error_code=%d",
                     Id(room_id), error_code);
            return true;
        case ChatRoomReEnter::Outcome::Exhausted:
            break;
    }
    return false;
}

// EndAttempts answers false when no re-entering was going on, and then nothing is sent; this lets
// callers call it after any final failure. For a first enter the classroom has already had
// signal_ChatRoomErrorCode.
void ChatRoomCallback::EnterEnded(int64_t room_id, int error_code) {
    if (!ChatRoomReEnter::Instance().EndAttempts(room_id)) return;
    LogWrite(LOG_ERROR,
             "IM Chat room callback module, gave up entering the room again  Roomid =%lld error_code=%d",
             Id(room_id), error_code);
    emit GetInstance()->signal_ChatRoomReEnterFailed(room_id, error_code);
}

// Second step of entering, called as the enter moves through its steps. Only the last one, the
// room's own authorisation, settles the outcome.
void ChatRoomCallback::OnEnterCallback(int64_t room_id, nim_chatroom::NIMChatRoomEnterStep step,
                                       int error_code, const nim_chatroom::ChatRoomInfo& info,
                                       const nim_chatroom::ChatRoomMemberInfo& my_info) {
    LogWrite(
        LOG_DEBUG,
        "IM Chat room callback module, enter the chat room callback  Roomid =%lld step=%d error_code = %d",
        Id(room_id), static_cast<int>(step), error_code);
    // Earlier steps are only logged. Acting on them would report a result, or use up an attempt,
    // before the enter is decided.
    if (step != nim_chatroom::kNIMChatRoomEnterStepRoomAuthOver) return;
    if (error_code == nim::kNIMResSuccess) {
        // Settled before the signal goes out, because the blocking connection holds this thread
        // until the classroom's slot is done.
        ChatRoomReEnter::Instance().Succeeded(room_id);
        LogWrite(LOG_DEBUG, "IM CHatRoom Enter CallBack Success   Roomid =%lld errorcode=%d", Id(room_id),
                 error_code);
        emit GetInstance()->signal_ChatRoomInfoCallBack(nim::kNIMResSuccess, info, my_info);
        return;
    }
    // Used-up attempts are reported as a failure below.
    if (Transient(error_code) && EnterAgain(room_id, error_code)) return;
    // Reached at once by a code such as 403, and by a transient one only after its attempts ran
    // out. In the latter case the classroom gets two signals: the error code here, then
    // signal_ChatRoomReEnterFailed from EnterEnded.
    std::string text = EnterFailureText(error_code);
    LogWrite(LOG_DEBUG, "IM CHatRoom Enter CallBack Failed   Roomid =%lld errorcode=%d %s", Id(room_id),
             error_code, text.c_str());
    emit GetInstance()->signal_ChatRoomErrorCode(error_code, text);
    EnterEnded(room_id, error_code);
}

void ChatRoomCallback::OnExitCallback(int64_t room_id, int error_code,
                                      nim_chatroom::NIMChatRoomExitReason exit_reason) {
    LogWrite(
        LOG_DEBUG,
        "IM Chat room callback module, chat room exit callback   Roomid =%lld error_code=%d exit_reason=%d",
        Id(room_id), error_code, static_cast<int>(exit_reason));
    // The user's own leaving needs no signal, and the re-enter state is left alone on this path.
    if (exit_reason == nim_chatroom::kNIMChatRoomExitReasonExit) return;
    // Removed from the room: no pending re-enter may take the user back in.
    ChatRoomReEnter::Instance().Cancel(room_id);
    // Sent after the cancelling: the slot may hold this thread for a while, and a re-enter still
    // pending could come due in that time.
    emit GetInstance()->signal_ChatRoomExitCallBack(room_id, error_code, exit_reason);
}

// Neither a failure nor an empty list reaches the classroom; the log is the only trace of them.
void ChatRoomCallback::OnGetMembersCallback(int64_t room_id, int error_code,
                                            const std::list<nim_chatroom::ChatRoomMemberInfo>& members) {
    LogWrite(LOG_DEBUG,
             "IM Chat room callback module, get chat room member callback  Roomid =%lld  error_code=%d  "
             "Members=%d",
             Id(room_id), error_code, static_cast<int>(members.size()));
    if (error_code != nim::kNIMResSuccess || members.empty()) return;
    emit GetInstance()->signal_ChatRoomMembersCallBack(room_id, members);
}

// Replays the showable part of a history through OnReceiveMsgCallback, in the list's order, so
// that old and live messages reach the classroom by the same signals.
void ChatRoomCallback::OnGetMsgHistoryCallback(int64_t room_id, int error_code,
                                               const std::list<ChatRoomMessage>& messages) {
    LogWrite(LOG_DEBUG,
             "IM Chat room callback module, get history callback  Roomid =%lld error_code=%d Msgs=%d",
             Id(room_id), error_code, static_cast<int>(messages.size()));
    if (error_code != nim::kNIMResSuccess) return;
    // A history is shown, never obeyed: an old lesson, mute, on-mic or departure message would act again.
    // Texts, pictures and flowers only show.
    for (const ChatRoomMessage& message : messages) {
        // A flower shares the custom type with the control messages, so the type alone cannot let
        // it through. The "1" must stay the same as the flower code in ReceiveCustom.
        const bool flower =
            message.msg_type_ == nim_chatroom::kNIMChatRoomMsgTypeCustom && message.msg_attach_ == "1";
        if (message.msg_type_ != nim_chatroom::kNIMChatRoomMsgTypeText &&
            message.msg_type_ != nim_chatroom::kNIMChatRoomMsgTypeImage && !flower) {
            LogWrite(LOG_DEBUG, "IM Chat room callback module, history message of type %d not replayed",
                     static_cast<int>(message.msg_type_));
            continue;
        }
        // Each replayed message passes the flood guard too, and counts there like a live one.
        OnReceiveMsgCallback(room_id, message);
    }
}

// Sorts a message by type into its signal. Custom messages go on to ReceiveCustom, and types not
// named here are ignored.
void ChatRoomCallback::OnReceiveMsgCallback(int64_t room_id, const ChatRoomMessage& result) {
    ChatRoomFloodGuard& guard = ChatRoomFloodGuard::Instance();
    // Called exactly once per message, as the call itself does the counting.
    if (guard.Count()) {
        LogWrite(LOG_DEBUG, "IM Chat room callback module, too many messages  Roomid =%lld", Id(room_id));
        // The guard stays paused while the slot runs, since the blocking connection stops this
        // thread for that time. Restart comes before the type test below, so it is reached whether
        // the message is dropped or handled.
        guard.Pause();
        emit GetInstance()->signal_MsgTooMuchCallBack(room_id);
        guard.Restart();
        // Chat text and pictures give way; a control message still steers the classroom.
        if (result.msg_type_ == nim_chatroom::kNIMChatRoomMsgTypeText ||
            result.msg_type_ == nim_chatroom::kNIMChatRoomMsgTypeImage)
            return;
    }
    switch (result.msg_type_) {
        case nim_chatroom::kNIMChatRoomMsgTypeText:
            emit GetInstance()->signal_RecivceRoomTextCallBack(room_id, result.timetag_, result.from_nick_,
                                                               result.msg_attach_, result.client_msg_id_);
            break;
        case nim_chatroom::kNIMChatRoomMsgTypeImage:
            // The picture record passes unchanged; the classroom checks md5, ext and url before using them.
            emit GetInstance()->signal_RecivceRoomImageCallBack(room_id, result.timetag_, result.from_nick_,
                                                                result.msg_attach_, result.client_msg_id_);
            break;
        // Only logged. What the classroom hears of notifications comes through
        // OnReceiveNotificationCallback.
        case nim_chatroom::kNIMChatRoomMsgTypeNotification: {
            Json::Value notification;
            double id = 0;
            // The id is bounded before it is cast to int for the log: 3e9 would not fit and
            // becomes 0, as do -1, a NaN and an attachment that cannot be read.
            if (!ChatRoomJson::Parse(result.msg_attach_, &notification) ||
                !ChatRoomJson::ReadNumber(notification, "id", &id) || !(id >= 0 && id <= 1e6))
                id = 0;
            LogWrite(LOG_DEBUG,
                     "IM Chat room callback module to receive notification of activity room roomid =%lld "
                     "Typeid=%d",
                     Id(room_id), static_cast<int>(id));
            break;
        }
        case nim_chatroom::kNIMChatRoomMsgTypeCustom:
            ReceiveCustom(room_id, result);
            break;
        default:
            break;
    }
}

// Handles custom messages whose whole attachment is a one-digit code; anything else is tried as a
// JSON body. The two numberings are separate: a bare "7" mutes everyone, while a body with
// Msg_type 7 reports a mic status.
void ChatRoomCallback::ReceiveCustom(int64_t room_id, const ChatRoomMessage& message) {
    ChatRoomCallback* self = GetInstance();
    const std::string& code = message.msg_attach_;
    // Only the exact text "true" switches a function on; an empty or differently written value
    // switches it off.
    const bool on = message.msg_setting_.ext_ == "true";
    const int type = message.from_member_type_;
    // Codes 4, 5 and 6 reach the classroom as function flags one lower: "6" with ext "true" gives
    // flag 5, status true.
    if (code == "1")
        emit self->signal_RecivceRoomFlowerCallBack(room_id, message.from_nick_, message.timetag_,
                                                    message.client_msg_id_);
    else if (code == "7")
        emit self->signal_RecivceRoomAllMebTempMuteCallBack(room_id, message.from_id_, true);
    else if (code == "8")
        emit self->signal_RecivceRoomAllMebTempMuteCallBack(room_id, message.from_id_, false);
    else if (code == "2")
        emit self->signal_RecivceRoomStartLessonCallBack(room_id, message.from_avatar_, message.from_nick_,
                                                         message.from_id_, type);
    else if (code == "3")
        emit self->signal_RecivceRoomOverLessonCallBack(room_id, message.from_id_, type);
    else if (code == "4")
        emit self->signal_ChatRoomFunctionCallBack(room_id, 3, on, message.from_id_, type);
    else if (code == "6")
        emit self->signal_ChatRoomFunctionCallBack(room_id, 5, on, message.from_id_, type);
    else if (code == "5")
        emit self->signal_ChatRoomFunctionCallBack(room_id, 4, on, message.from_id_, type);
    else
        ReceiveBody(room_id, message);
}

// A JSON body; a body with a member of the wrong kind is dropped whole, a queue entry of the wrong kind
// alone.
void ChatRoomCallback::ReceiveBody(int64_t room_id, const ChatRoomMessage& message) {
    Json::Value body;
    // The object test comes first because the member lookups below need an object; a bare number
    // or an array ends here.
    if (!ChatRoomJson::Parse(message.msg_attach_, &body) || !body.isObject()) return;
    double type = 0;
    double statusValue = 0;
    std::string userId;
    std::string nick;
    // All four are read whatever the message type, so a NickName of the wrong kind also drops a
    // Msg_type 7 message, which makes no use of it.
    if (!ChatRoomJson::ReadNumber(body, "Msg_type", &type) ||
        !ChatRoomJson::ReadNumber(body, "Status", &statusValue) ||
        !ChatRoomJson::ReadText(body, "UserId", &userId) || !ChatRoomJson::ReadText(body, "NickName", &nick))
        return;
    // Any value but zero counts as on.
    const bool status = statusValue != 0;
    const std::string& sender = message.from_id_;
    ChatRoomCallback* self = GetInstance();
    switch (BodyType(type)) {
        case 7:
            emit self->signal_ChatRoomMicStatusCallBack(room_id, status, sender);
            break;
        case 8:
            emit self->signal_ChatRoomHandsMicStatusCallBack(room_id, status, userId, nick, sender);
            break;
        case 9: {
            // A queue with status off is ignored, not passed on as an empty one.
            if (!status) return;
            static const char kData[] = "Data";
            // This find takes the start and end of the key: sizeof is 5 with the closing zero, so
            // 4 characters are compared. It returns null for an absent member.
            const Json::Value* data = body.find(kData, kData + sizeof(kData) - 1);
            if (!data || !data->isArray()) return;
            std::list<nim_chatroom::ChatRoomMemberInfo> queue;
            for (const Json::Value& entry : *data) {
                nim_chatroom::ChatRoomMemberInfo member;
                if (!entry.isObject() || !ChatRoomJson::ReadText(entry, "UserId", &member.account_id_) ||
                    !ChatRoomJson::ReadText(entry, "NickName", &member.nick_))
                    continue;
                queue.push_back(member);
            }
            // With no usable entry left, no signal is sent, so an empty list never reaches the
            // classroom from here.
            if (!queue.empty()) emit self->signal_ChatRoomMicListCallBack(room_id, queue, sender);
            break;
        }
        case 10:
            emit self->signal_ChatRoomHandsMicSuccStatusCallBack(room_id, status, userId, sender);
            break;
        case 11:
            emit self->signal_ChatRoomMembEnterCallBack(room_id, status, userId, nick, sender);
            break;
        default:
            break;
    }
}

void ChatRoomCallback::OnReceiveNotificationCallback(int64_t room_id,
                                                     const nim_chatroom::ChatRoomNotification& notification) {
    LogWrite(LOG_DEBUG,
             "IM Chat room callback module, chat room notification callback   Roomid =%lld Typeid=%d",
             Id(room_id), notification.id_);
    emit GetInstance()->signal_ChatRoomNotifyCallBack(room_id, notification);
}

// Failed sends are logged at a higher level, but both outcomes are signalled. The client id and
// attachment let the receiver match the answer to its own message.
void ChatRoomCallback::OnSendMsgAckCallback(int64_t room_id, int error_code, const ChatRoomMessage& result) {
    LogWrite(error_code == nim::kNIMResSuccess ? LOG_DEBUG : LOG_WARMING,
             "IM Chat callback module, send message callback  Roomid = %lld  error_code= %d", Id(room_id),
             error_code);
    emit GetInstance()->signal_ChatRoomSendAck(room_id, error_code, static_cast<int>(result.msg_type_),
                                               result.client_msg_id_, result.msg_attach_);
}

// The result is only logged; a failed removal gives the classroom no signal.
void ChatRoomCallback::OnKickMemberCallback(int64_t room_id, int error_code) {
    LogWrite(
        LOG_DEBUG,
        "IM Chat room callback module, asynchronous kick out member callback    Roomid =%lld errorcode=%d",
        Id(room_id), error_code);
}

void ChatRoomCallback::OnSetMemberAttributeCallback(int64_t room_id, int error_code,
                                                    const nim_chatroom::ChatRoomMemberInfo&) {
    LogWrite(LOG_DEBUG, "IM Chat callback module, set member status callback   Roomid =%lld errorcode=%d ",
             Id(room_id), error_code);
}

// Passes link changes on and starts re-entering when the link is dead, unless the room was already
// entered again at the current login.
void ChatRoomCallback::OnLinkConditionCallback(int64_t room_id,
                                               nim_chatroom::NIMChatRoomLinkCondition condition) {
    LogWrite(LOG_DEBUG,
             "IM Chat room callback module, chat room connection status callback   Roomid =%lld LinkTpye=%d",
             Id(room_id), static_cast<int>(condition));
    // The service tells of a room lost with the link once the login is back, after the module entered it
    // again at that login: nothing more to do.
    if (condition == nim_chatroom::kNIMChatRoomLinkConditionDead &&
        ChatRoomReEnter::Instance().TakeRenewed(room_id)) {
        LogWrite(LOG_DEBUG, "IM Chat room callback module, room %lld already entered again at this login",
                 Id(room_id));
        return;
    }
    // Sent before the re-entering starts, so the classroom hears of the lost link ahead of
    // anything that follows from it.
    emit GetInstance()->signal_ChatRoomLinkConditionCallBack(room_id, condition);
    if (condition != nim_chatroom::kNIMChatRoomLinkConditionDead) return;
    // The room went with the IM link: entered again as after a transient failure, within the same bound.
    if (!EnterAgain(room_id, nim::kNIMResConnectionError)) EnterEnded(room_id, nim::kNIMResConnectionError);
}

// Second half of sending a picture: the message can only be built once the upload has given its
// address.
void ChatRoomCallback::OnImageUploadCallback(int res_code, const std::string& url, const nim::IMImage& image,
                                             int64_t room_id, const std::string& client_msg_id) {
    // A picture that did not reach the file store would reach nobody: it is not sent.
    if (res_code != nim::kNIMResSuccess || url.empty()) {
        LogWrite(LOG_WARMING, "IM Chat room module, picture upload failed, not sent  Roomid =%lld ResCode=%d",
                 Id(room_id), res_code);
        // Reported as the acknowledgement of a failed send. A success code with an empty address
        // is replaced by kNIMResUnknownError, because passing on 200 would tell the classroom the
        // picture was delivered.
        emit GetInstance()->signal_ChatRoomSendAck(
            room_id, res_code == nim::kNIMResSuccess ? nim::kNIMResUnknownError : res_code,
            nim_chatroom::kNIMChatRoomMsgTypeImage, client_msg_id, std::string());
        return;
    }
    // The record comes in as const, so the address is set on a copy, which then goes into the
    // attachment.
    nim::IMImage uploaded = image;
    uploaded.url_ = url;
    // The client id given at the upload is kept, so the later acknowledgement carries the id the
    // sender already knows; a new one is made only when none was given.
    const std::string message =
        ChatRoomModule::CreateRoomMessage(nim_chatroom::kNIMChatRoomMsgTypeImage,
                                          client_msg_id.empty() ? nim::nim_tool_get_uuid() : client_msg_id,
                                          ChatRoomJson::ImageAttachment(uploaded), "");
    ChatRoomModule::SendRoomMessage(room_id, message);
}

}  // namespace nim_zelquor
