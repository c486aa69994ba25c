#pragma once

#include <string>

#include "nim_friend_def.h"

// Friend functions of the IM SDK ("nim" library). Requests check their arguments on the caller's thread
// and return at once; callbacks run later on the SDK thread.
namespace nim {

// An empty callback releases the registration.
void nim_friend_reg_changed_cb(const std::string& json_extension, const FriendChangeCallback& cb);
void nim_friend_unreg_cb();

// False (no callback) for an empty account id or a verify type outside 1..4.
bool nim_friend_request(const std::string& accid, NIMVerifyType verify_type, const std::string& msg,
                        const std::string& json_extension, const FriendOptCallback& cb);
// False (no callback) for an empty account id.
bool nim_friend_delete(const std::string& accid, const std::string& json_extension,
                       const FriendOptCallback& cb);
// Stores the set fields (alias, bits, extension) of the owner's profile of a friend. False (no
// callback) for an empty account id.
bool nim_friend_update(const FriendProfile& profile, const std::string& json_extension,
                       const FriendOptCallback& cb);
// The profiles of the owner's friends. False (no callback) for a missing callback.
bool nim_friend_get_list(const std::string& json_extension, const GetFriendsListCallback& cb);
// The owner's profile of one friend; an empty profile when the service has none. False (no callback)
// for an empty account id or a missing callback.
bool nim_friend_get_profile(const std::string& accid, const std::string& json_extension,
                            const GetFriendProfileCallback& cb);

}  // namespace nim
