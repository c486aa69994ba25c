/*
 * Turns the JSON objects of the IM service into the chat-room structs, and an outgoing message
 * back into JSON. The readers start from a default-constructed struct and fill it field by field
 * with small helpers, so a missing key costs one field and not the record. The functions keep no
 * state and report no error; a caller that depends on a field has to check its value afterwards,
 * as with a room id of 0.
 */
#include "chatroomwire.h"

#include <QJsonArray>

#include "wirevalue.h"

namespace {
// An absent key and a value that isn't text both give an empty string, so the caller can't tell
// them from a text that was sent empty.
std::string Text(const QJsonObject& json, const char* key) {
    return json.value(key).toString().toStdString();
}

// Anything but an array gives an empty list. Entries that aren't text are left out and the later
// ones move up: ["a", 5, "b"] becomes a, b, so positions in two such lists need not match.
std::list<std::string> Texts(const QJsonValue& value) {
    std::list<std::string> out;
    for (const QJsonValue& entry : value.toArray())
        if (entry.isString()) out.push_back(entry.toString().toStdString());
    return out;
}
}  // namespace

nim_chatroom::ChatRoomInfo ChatRoomWire::InfoFromJson(const QJsonObject& json) {
    nim_chatroom::ChatRoomInfo info;
    info.id_ = RoomId(json.value("id"));
    info.name_ = Text(json, "name");
    info.announcement_ = Text(json, "announcement");
    info.broadcast_url_ = Text(json, "broadcast_url");
    info.creator_id_ = Text(json, "creator");
    info.valid_flag_ = json.value("valid_flag").toInt();
    info.ext_ = Text(json, "ext");
    info.online_count_ = json.value("online_count").toInt();
    info.mute_all_ = json.value("mute_all").toBool();
    return info;
}

nim_chatroom::ChatRoomMemberInfo ChatRoomWire::MemberFromJson(const QJsonObject& json) {
    nim_chatroom::ChatRoomMemberInfo member;
    member.room_id_ = RoomId(json.value("room_id"));
    member.account_id_ = Text(json, "account_id");
    member.type_ = json.value("type").toInt();
    member.level_ = json.value("level").toInt();
    member.nick_ = Text(json, "nick");
    member.avatar_ = Text(json, "avatar");
    member.ext_ = Text(json, "ext");
    member.state_ = json.value("state").toInt();
    member.enter_timetag_ = WireInt64(json.value("enter_timetag"));
    member.is_blacklist_ = json.value("is_blacklist").toBool();
    member.is_muted_ = json.value("is_muted").toBool();
    // Absent or not a bool counts as valid here; the other flags fall back to false.
    member.valid_ = json.value("valid").toBool(true);
    member.update_timetag_ = WireInt64(json.value("update_timetag"));
    return member;
}

nim_chatroom::ChatRoomMessage ChatRoomWire::MessageFromJson(const QJsonObject& json) {
    nim_chatroom::ChatRoomMessage message;
    message.room_id_ = RoomId(json.value("room_id"));
    message.from_id_ = Text(json, "from_id");
    message.from_nick_ = Text(json, "from_nick");
    message.from_avatar_ = Text(json, "from_avatar");
    message.from_ext_ = Text(json, "from_ext");
    message.from_client_type_ = json.value("from_client_type").toInt();
    message.from_member_type_ = json.value("from_type").toInt(nim_chatroom::kNIMChatRoomMemberTypeNormal);
    message.timetag_ = WireInt64(json.value("timetag"));
    // An unknown type is kept as it came: the receiver ignores it.
    message.msg_type_ = static_cast<nim_chatroom::NIMChatRoomMsgType>(json.value("msg_type").toInt(-1));
    message.msg_attach_ = Text(json, "msg_attach");
    message.client_msg_id_ = Text(json, "client_msg_id");
    message.msg_setting_.ext_ = Text(json, "ext");
    message.msg_setting_.resend_flag_ = json.value("resend_flag").toBool();
    message.msg_setting_.anti_spam_enable_ = json.value("anti_spam_enable").toBool();
    message.msg_setting_.anti_spam_content_ = Text(json, "anti_spam_content");
    return message;
}

QJsonObject ChatRoomWire::MessageToJson(const nim_chatroom::ChatRoomMessage& message) {
    // The room id and the from_ fields are not written, so a message turned into JSON and read
    // back has lost them.
    return QJsonObject{{"msg_type", static_cast<int>(message.msg_type_)},
                       {"client_msg_id", QString::fromStdString(message.client_msg_id_)},
                       {"msg_attach", QString::fromStdString(message.msg_attach_)},
                       {"ext", QString::fromStdString(message.msg_setting_.ext_)},
                       {"resend_flag", message.msg_setting_.resend_flag_},
                       {"anti_spam_enable", message.msg_setting_.anti_spam_enable_},
                       {"anti_spam_content", QString::fromStdString(message.msg_setting_.anti_spam_content_)},
                       {"timetag", static_cast<qint64>(message.timetag_)}};
}

nim_chatroom::ChatRoomNotification ChatRoomWire::NotificationFromJson(const QJsonObject& json) {
    nim_chatroom::ChatRoomNotification notification;
    notification.id_ = json.value("id").toInt();
    notification.ext_ = Text(json, "ext");
    notification.operator_id_ = Text(json, "operator");
    notification.operator_nick_ = Text(json, "operator_nick");
    notification.target_nick_ = Texts(json.value("target_nicks"));
    notification.target_ids_ = Texts(json.value("targets"));
    notification.muted_ = json.value("muted").toBool();
    return notification;
}

int64_t ChatRoomWire::RoomId(const QJsonValue& value) {
    const int64_t id = WireInt64(value);
    // The comparison with the double refuses fractions and non-numbers: 12.5 equals no whole id,
    // and a text reads as 0.0, which no id above 0 matches. Above 2^53 a double no longer holds
    // every whole number, so two ids could fall together.
    if (id <= 0 || id > (int64_t(1) << 53) || double(id) != value.toDouble()) return 0;
    return id;
}
