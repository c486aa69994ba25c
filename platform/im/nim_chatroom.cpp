/*
 * Offers the chat-room calls of the IM SDK on top of SdkCore. A request binds its library
 * function, checks its arguments and goes to the service; the reply handler reads the JSON and
 * hands the result to a callback through Deliver. Enter, exit and send answer the registered
 * callbacks, the other requests the one given with the call. Pushes take the same way out:
 * nim_chatroom_init installs their handlers, nim_chatroom_cleanup removes them and empties the
 * registrations. A false return for a bad argument means that no request was made and no callback
 * will follow.
 */
#include "nim_chatroom.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

#include "callbackslot.h"
#include "chatroomwire.h"
#include "log.h"
#include "nim_def.h"
#include "sdkcore.h"
#include "wirevalue.h"

namespace nim_chatroom {
namespace {
const char* const kLibrary = "nim_chatroom";
const char* const kClientLibrary = "nim";  // the enter token is asked over the IM login
const char* const kMessagePush = "chatroom_msg";
const char* const kNotificationPush = "chatroom_notification";
const char* const kExitPush = "chatroom_exit";
const char* const kLinkConditionPush = "chatroom_link_condition";

// Two slots have two sources: exit also gets the reply to nim_chatroom_exit, and receive also gets
// the notifications.
struct Registrations {
    CallbackSlot<ExitCallback> exit;
    CallbackSlot<EnterCallback> enter;
    CallbackSlot<SendMsgAckCallback> ack;
    CallbackSlot<ReceiveMsgCallback> receive;
    CallbackSlot<NotificationCallback> notification;
    CallbackSlot<LinkConditionCallback> link;
};

Registrations& Registered() {
    static Registrations* registrations = new Registrations;
    return *registrations;
}

// Set by nim_chatroom_init, cleared by nim_chatroom_cleanup.
std::atomic<bool> g_initialised{false};

// The same range that ChatRoomWire::RoomId accepts for incoming ids. An id travels as a JSON
// number, and a double holds whole numbers exactly up to 2^53.
bool ValidRoom(int64_t room_id) { return room_id > 0 && room_id <= (int64_t(1) << 53); }

QJsonValue RoomValue(int64_t room_id) { return QJsonValue(static_cast<qint64>(room_id)); }

std::string Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

void DeliverEnter(int64_t room_id, NIMChatRoomEnterStep step, int code, const ChatRoomInfo& info,
                  const ChatRoomMemberInfo& me) {
    // The callback is looked up when the step is delivered, so one registered after the call to
    // nim_chatroom_enter can still get it. The lambda refers to locals, so Deliver must have run
    // it before it returns.
    EnterCallback callback = Registered().enter.Get();
    SdkCore::Instance().Deliver([&] {
        if (callback) callback(room_id, step, code, info, me);
    });
}

// A result of 0 means the push is unusable and already logged, so the handlers just return on it.
int64_t PushRoom(const QJsonObject& data, const char* push) {
    const int64_t room_id = ChatRoomWire::RoomId(data.value("room_id"));
    if (!room_id) LogWrite(LOG_WARMING, "IM SDK: %s push without a valid room id dropped", push);
    return room_id;
}

void OnMessagePush(const QJsonObject& data) {
    const int64_t room_id = PushRoom(data, kMessagePush);
    if (!room_id) return;
    if (!data.value("msg").isObject()) {
        LogWrite(LOG_WARMING, "IM SDK: chat-room message push without a message dropped");
        return;
    }
    ChatRoomMessage message = ChatRoomWire::MessageFromJson(data.value("msg").toObject());
    // The push's own room id was checked above; it replaces whatever the message says, which may
    // be 0 or missing.
    message.room_id_ = room_id;
    ReceiveMsgCallback callback = Registered().receive.Get();
    SdkCore::Instance().Deliver([&] {
        if (callback) callback(room_id, message);
    });
}

void OnNotificationPush(const QJsonObject& data) {
    const int64_t room_id = PushRoom(data, kNotificationPush);
    if (!room_id) return;
    const QJsonValue body = data.value("notification");
    if (!body.isObject()) {
        LogWrite(LOG_WARMING, "IM SDK: chat-room notification push without a notification dropped");
        return;
    }
    const ChatRoomNotification notification = ChatRoomWire::NotificationFromJson(body.toObject());
    NotificationCallback onNotification = Registered().notification.Get();
    SdkCore::Instance().Deliver([&] {
        if (onNotification) onNotification(room_id, notification);
    });
    // A notification is also a message of the room, of the service's own type.
    ChatRoomMessage message;
    // Delivered after the parsed notification. Only room, type, attachment and time are set; the
    // sender fields stay empty, and a receiver that needs the operator reads it from the JSON text
    // in msg_attach_.
    message.room_id_ = room_id;
    message.msg_type_ = kNIMChatRoomMsgTypeNotification;
    message.msg_attach_ = Compact(body.toObject());
    message.timetag_ = WireInt64(data.value("timetag"));
    ReceiveMsgCallback onMessage = Registered().receive.Get();
    SdkCore::Instance().Deliver([&] {
        if (onMessage) onMessage(room_id, message);
    });
}

void OnExitPush(const QJsonObject& data) {
    const int64_t room_id = PushRoom(data, kExitPush);
    if (!room_id) return;
    const auto reason = static_cast<NIMChatRoomExitReason>(data.value("reason").toInt());
    // An absent code reads as success, so the receiver has to look at the reason to learn why the
    // room was left.
    const int code = data.value("code").toInt(nim::kNIMResSuccess);
    ExitCallback callback = Registered().exit.Get();
    SdkCore::Instance().Deliver([&] {
        if (callback) callback(room_id, code, reason);
    });
}

void OnLinkConditionPush(const QJsonObject& data) {
    const int64_t room_id = PushRoom(data, kLinkConditionPush);
    if (!room_id) return;
    const auto condition = static_cast<NIMChatRoomLinkCondition>(data.value("condition").toInt());
    LinkConditionCallback callback = Registered().link.Get();
    SdkCore::Instance().Deliver([&] {
        if (callback) callback(room_id, condition);
    });
}

// An optional text member of the enter information; an object is taken as its compact text.
bool EnterText(const QJsonObject& info, const char* key, bool objectAllowed, QJsonObject* args) {
    // False means a value of the wrong kind. A missing or null member is fine and adds nothing.
    // Where objects are allowed, {"k": 1} goes in as the text {"k":1}, just as if the caller had
    // written that text.
    const QJsonValue value = info.value(key);
    if (value.isUndefined() || value.isNull()) return true;
    if (value.isString()) {
        args->insert(key, value);
        return true;
    }
    if (objectAllowed && value.isObject()) {
        args->insert(key, QString::fromStdString(Compact(value.toObject())));
        return true;
    }
    return false;
}

bool OptionalText(const QJsonObject& object, const char* key) {
    // Unlike in EnterText a null is refused: nim_chatroom_send_msg passes the body on as it is, so
    // the null would reach the service.
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isString();
}
}  // namespace

bool nim_chatroom_init(const std::string&) {
    SdkCore& core = SdkCore::Instance();
    if (!core.LoadLibrary(kLibrary)) {
        core.Bind(kLibrary, "nim_chatroom_init");
        return false;
    }
    // The handlers are in place before Start, so that pushes find them from the first one on.
    core.SetPushHandler(kMessagePush, &OnMessagePush);
    core.SetPushHandler(kNotificationPush, &OnNotificationPush);
    core.SetPushHandler(kExitPush, &OnExitPush);
    core.SetPushHandler(kLinkConditionPush, &OnLinkConditionPush);
    core.Start();
    g_initialised = true;
    return true;
}

void nim_chatroom_cleanup(const std::string&) {
    SdkCore& core = SdkCore::Instance();
    core.Bind(kLibrary, "nim_chatroom_cleanup");
    // Cleared first, so a token request made from now on is answered with kNIMLocalResRoomUninit
    // while the rest is taken down.
    g_initialised = false;
    for (const char* push : {kMessagePush, kNotificationPush, kExitPush, kLinkConditionPush})
        core.SetPushHandler(push, nullptr);
    // Replies still due for enter, exit and send look their callback up on arrival and then find
    // none. Callbacks given with a call are held by the request and aren't touched here.
    Registrations& registered = Registered();
    registered.exit.Clear();
    registered.enter.Clear();
    registered.ack.Clear();
    registered.receive.Clear();
    registered.notification.Clear();
    registered.link.Clear();
    core.UnloadLibrary(kLibrary);
}

// The caller isn't told when Bind fails; the earlier registration then stays. An empty cb removes
// the registration. Both hold for the five functions below too.
void nim_chatroom_reg_exit_cb(const ExitCallback& cb, const std::string&) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_chatroom_reg_exit_cb")) Registered().exit.Set(cb);
}

void nim_chatroom_reg_enter_cb(const EnterCallback& cb, const std::string&) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_chatroom_reg_enter_cb")) Registered().enter.Set(cb);
}

void nim_chatroom_reg_send_msg_ack_cb(const SendMsgAckCallback& cb, const std::string&) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_chatroom_reg_send_msg_ack_cb")) Registered().ack.Set(cb);
}

void nim_chatroom_reg_receive_msg_cb(const ReceiveMsgCallback& cb, const std::string&) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_chatroom_reg_receive_msg_cb")) Registered().receive.Set(cb);
}

void nim_chatroom_reg_receive_notification_cb(const NotificationCallback& cb, const std::string&) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_chatroom_reg_receive_notification_cb"))
        Registered().notification.Set(cb);
}

void nim_chatroom_reg_link_condition_cb(const LinkConditionCallback& cb, const std::string&) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_chatroom_reg_link_condition_cb")) Registered().link.Set(cb);
}

bool nim_plugin_chatroom_request_enter_async(int64_t room_id, const RequestEnterCallback& cb,
                                             const std::string&) {
    SdkCore& core = SdkCore::Instance();
    // Bound from the IM client library and not the chat-room one, so its success says nothing
    // about nim_chatroom_init; g_initialised is therefore asked separately below.
    if (!core.Bind(kClientLibrary, "nim_plugin_chatroom_request_enter_async")) return false;
    if (!ValidRoom(room_id) || !cb) return false;
    if (!g_initialised) {
        // The missing init is reported through cb; the return value only says whether that answer
        // could be posted.
        return core.Post(
            [cb] { SdkCore::Instance().Deliver([&] { cb(kNIMLocalResRoomUninit, std::string()); }); });
    }
    return core.Request("chatroom_request_token", QJsonObject{{"room_id", RoomValue(room_id)}},
                        [cb](int code, const QJsonObject& data) {
                            // A connection error is reported as not being logged in, since the
                            // token is asked over the IM login.
                            if (code == nim::kNIMResConnectionError) code = kNIMLocalResRoomNotLoggedIn;
                            const std::string token = code == nim::kNIMResSuccess
                                                          ? data.value("token").toString().toStdString()
                                                          : std::string();
                            SdkCore::Instance().Deliver([&] { cb(code, token); });
                        });
}

bool nim_chatroom_enter(int64_t room_id, const std::string& token, const std::string& enter_info,
                        const std::string&) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_chatroom_enter")) return false;
    if (!ValidRoom(room_id) || token.empty()) return false;
    QJsonObject args{{"room_id", RoomValue(room_id)}, {"token", QString::fromStdString(token)}};
    if (!enter_info.empty()) {
        // Text that doesn't parse, or that holds an array, gives a document that isn't an object
        // and is refused. An empty enter_info is allowed and adds nothing.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(enter_info));
        if (!doc.isObject()) return false;
        const QJsonObject info = doc.object();
        // Only these four keys are passed on; others in enter_info are dropped silently. args is
        // local, so a refusal halfway leaves nothing behind.
        if (!EnterText(info, "nick", false, &args) || !EnterText(info, "avatar", false, &args) ||
            !EnterText(info, "notify_ext", true, &args) || !EnterText(info, "ext", true, &args))
            return false;
    }
    // All argument checks are done by now, so the authing step is announced only for well-formed
    // input. It is posted before the request so that it comes ahead of the RoomAuthOver result.
    if (!core.Post([room_id] {
            DeliverEnter(room_id, kNIMChatRoomEnterStepRoomAuthing, nim::kNIMResSuccess, ChatRoomInfo(),
                         ChatRoomMemberInfo());
        }))
        return false;
    return core.Request("chatroom_enter", args, [room_id](int code, const QJsonObject& data) {
        // Both stay at their defaults on failure. The callback has to go by the code, since a
        // default member counts as valid.
        ChatRoomInfo info;
        ChatRoomMemberInfo me;
        if (code == nim::kNIMResSuccess) {
            info = ChatRoomWire::InfoFromJson(data.value("info").toObject());
            me = ChatRoomWire::MemberFromJson(data.value("me").toObject());
        }
        DeliverEnter(room_id, kNIMChatRoomEnterStepRoomAuthOver, code, info, me);
    });
}

bool nim_chatroom_exit(int64_t room_id, const std::string&) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_chatroom_exit")) return false;
    if (!ValidRoom(room_id)) return false;
    return core.Request("chatroom_exit", QJsonObject{{"room_id", RoomValue(room_id)}},
                        [room_id](int code, const QJsonObject&) {
                            // The reply uses the same callback as an exit push and gives the
                            // reason Exit whatever the code, so a failed exit shows only in the
                            // code.
                            ExitCallback callback = Registered().exit.Get();
                            SdkCore::Instance().Deliver([&] {
                                if (callback) callback(room_id, code, kNIMChatRoomExitReasonExit);
                            });
                        });
}

bool nim_chatroom_send_msg(int64_t room_id, const std::string& msg, const std::string&) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_chatroom_send_msg")) return false;
    if (!ValidRoom(room_id)) return false;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(msg));
    if (!doc.isObject()) return false;
    const QJsonObject body = doc.object();
    // Checked here because MessageFromJson would quietly read a wrong kind as empty or -1, and the
    // ack could then report something other than the body sent.
    if (!body.value("msg_type").isDouble() || !OptionalText(body, "msg_attach") ||
        !OptionalText(body, "client_msg_id") || !OptionalText(body, "ext"))
        return false;
    // Kept for the ack: if the request fails or the reply holds no message, the callback still
    // gets the message as sent and can match it by client_msg_id_.
    ChatRoomMessage sent = ChatRoomWire::MessageFromJson(body);
    sent.room_id_ = room_id;
    // The parsed body is sent, not one rebuilt from the struct, so keys that ChatRoomMessage has
    // no field for travel too.
    return core.Request("chatroom_send_msg", QJsonObject{{"room_id", RoomValue(room_id)}, {"msg", body}},
                        [room_id, sent](int code, const QJsonObject& data) {
                            ChatRoomMessage result = sent;
                            if (code == nim::kNIMResSuccess && data.value("msg").isObject()) {
                                result = ChatRoomWire::MessageFromJson(data.value("msg").toObject());
                                result.room_id_ = room_id;
                            }
                            SendMsgAckCallback callback = Registered().ack.Get();
                            SdkCore::Instance().Deliver([&] {
                                if (callback) callback(room_id, code, result);
                            });
                        });
}

bool nim_chatroom_get_members_online_async(int64_t room_id, const ChatRoomGetMembersParameters& parameters,
                                           const GetMembersCallback& cb, const std::string&) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_chatroom_get_members_online_async")) return false;
    // A limit of 0 is let through here, while the history query below wants at least 1.
    if (!ValidRoom(room_id) || !cb || parameters.limit_ < 0 || parameters.timestamp_offset_ < 0) return false;
    const QJsonObject args{{"room_id", RoomValue(room_id)},
                           {"type", static_cast<int>(parameters.type_)},
                           {"time_offset", static_cast<qint64>(parameters.timestamp_offset_)},
                           {"limit", parameters.limit_}};
    return core.Request("chatroom_get_members", args, [room_id, cb](int code, const QJsonObject& data) {
        // On failure cb still runs, with the code and an empty list; a successful query may give
        // an empty list as well, so the code decides.
        std::list<ChatRoomMemberInfo> members;
        if (code == nim::kNIMResSuccess)
            for (const QJsonValue& entry : data.value("members").toArray())
                if (entry.isObject()) members.push_back(ChatRoomWire::MemberFromJson(entry.toObject()));
        SdkCore::Instance().Deliver([&] { cb(room_id, code, members); });
    });
}

bool nim_chatroom_get_msg_history_online_async(int64_t room_id,
                                               const ChatRoomGetMsgHistoryParameters& parameters,
                                               const GetMsgHistoryCallback& cb, const std::string&) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_chatroom_get_msg_history_online_async")) return false;
    if (!ValidRoom(room_id) || !cb || parameters.limit_ <= 0) return false;
    const QJsonObject args{{"room_id", RoomValue(room_id)},
                           {"start_timetag", static_cast<qint64>(parameters.start_timetag_)},
                           {"limit", parameters.limit_}};
    return core.Request("chatroom_get_history", args, [room_id, cb](int code, const QJsonObject& data) {
        std::list<ChatRoomMessage> messages;
        if (code == nim::kNIMResSuccess) {
            for (const QJsonValue& entry : data.value("msgs").toArray()) {
                if (!entry.isObject()) continue;
                messages.push_back(ChatRoomWire::MessageFromJson(entry.toObject()));
                // The room asked about is written over the entry's own, so a message has its room
                // even if the entry names none. The member query above keeps what the entry says.
                messages.back().room_id_ = room_id;
            }
        }
        SdkCore::Instance().Deliver([&] { cb(room_id, code, messages); });
    });
}

bool nim_chatroom_kick_member_async(int64_t room_id, const std::string& account_id,
                                    const std::string& notify_ext, const KickMemberCallback& cb,
                                    const std::string&) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_chatroom_kick_member_async")) return false;
    if (!ValidRoom(room_id) || account_id.empty()) return false;
    const QJsonObject args{{"room_id", RoomValue(room_id)},
                           {"account", QString::fromStdString(account_id)},
                           {"notify_ext", QString::fromStdString(notify_ext)}};
    // cb may be empty: the kick is sent all the same and its result dropped.
    return core.Request("chatroom_kick", args, [room_id, cb](int code, const QJsonObject&) {
        SdkCore::Instance().Deliver([&] {
            if (cb) cb(room_id, code);
        });
    });
}

bool nim_chatroom_set_member_attribute_async(int64_t room_id,
                                             const ChatRoomSetMemberAttributeParameters& parameters,
                                             const SetMemberAttributeCallback& cb, const std::string&) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_chatroom_set_member_attribute_async")) return false;
    if (!ValidRoom(room_id) || parameters.account_id_.empty()) return false;
    const QJsonObject args{{"room_id", RoomValue(room_id)},
                           {"account", QString::fromStdString(parameters.account_id_)},
                           {"attribute", static_cast<int>(parameters.attribute_)},
                           {"opt", parameters.opt_},
                           {"notify_ext", QString::fromStdString(parameters.notify_ext_)}};
    return core.Request(
        "chatroom_set_member_attribute", args, [room_id, cb](int code, const QJsonObject& data) {
            // A failed change gives a default member, with valid_ true and room 0, so a receiver
            // must check the code before using it.
            const ChatRoomMemberInfo member =
                code == nim::kNIMResSuccess ? ChatRoomWire::MemberFromJson(data.value("member").toObject())
                                            : ChatRoomMemberInfo();
            SdkCore::Instance().Deliver([&] {
                if (cb) cb(room_id, code, member);
            });
        });
}

std::string CreateRoomMessage(NIMChatRoomMsgType msg_type, const std::string& client_msg_id,
                              const std::string& attach, const ChatRoomMessageSetting& setting,
                              int64_t timetag) {
    // The result passes the checks of nim_chatroom_send_msg: the type is written as a number and
    // the texts as strings, empty ones included. No room id goes in, since that call takes it as
    // an argument, so one text can serve several rooms.
    ChatRoomMessage message;
    message.msg_type_ = msg_type;
    message.client_msg_id_ = client_msg_id;
    message.msg_attach_ = attach;
    message.msg_setting_ = setting;
    message.timetag_ = timetag;
    return Compact(ChatRoomWire::MessageToJson(message));
}

}  // namespace nim_chatroom
