#pragma once

#include <cstdint>
#include <string>

namespace nim_chatroom {

// Member types of a chat room as the service reports them.
enum NIMChatRoomMemberType : int {
    kNIMChatRoomMemberTypeGuest = -1,
    kNIMChatRoomMemberTypeNormal = 0,   // an ordinary member (a student of the class)
    kNIMChatRoomMemberTypeCreator = 1,  // the room's creator
    kNIMChatRoomMemberTypeManager = 2,  // a manager: may kick and mute (the class's teacher)
};

// One member of a chat room: the own entry after entering, the entries of a member query, and the
// on-mic queue entries of the classroom protocol (account id and nick only).
struct ChatRoomMemberInfo {
    int64_t room_id_ = 0;
    std::string account_id_;
    int type_ = kNIMChatRoomMemberTypeNormal;
    int level_ = 0;
    std::string nick_;
    std::string avatar_;
    std::string ext_;  // the member's own extension text, as given when entering
    int state_ = 0;    // 1 online, 0 offline
    int64_t enter_timetag_ = 0;
    bool is_blacklist_ = false;
    bool is_muted_ = false;
    bool valid_ = true;
    int64_t update_timetag_ = 0;
};

}  // namespace nim_chatroom
