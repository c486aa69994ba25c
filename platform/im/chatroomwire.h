#pragma once

#include <QJsonObject>

#include <string>

#include "nim_chatroom_def.h"

// The chat-room records as the IM service speaks them (JSON objects). Reading never fails: a value of the
// wrong kind reads as empty, 0 or false.
class ChatRoomWire {
public:
    static nim_chatroom::ChatRoomInfo InfoFromJson(const QJsonObject& json);
    static nim_chatroom::ChatRoomMemberInfo MemberFromJson(const QJsonObject& json);
    static nim_chatroom::ChatRoomMessage MessageFromJson(const QJsonObject& json);
    static QJsonObject MessageToJson(const nim_chatroom::ChatRoomMessage& message);
    static nim_chatroom::ChatRoomNotification NotificationFromJson(const QJsonObject& json);
    // A room id of a push or reply: 0 unless a whole number in 1 .. 2^53.
    static int64_t RoomId(const QJsonValue& value);
};
