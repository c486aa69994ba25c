#pragma once

#include <list>
#include <optional>
#include <string>

#include "nim_friend_def.h"

// Friend requests and the process-wide friend cache; the replies come as nim_zelquor::FriendCallback
// signals. The cache is read on the GUI thread and changed on SDK threads: every operation takes its
// lock, and readers get copies. A window that changes a friend (its alias) writes the changed copy back
// with UpdateCachedFriend before it sends it with UpdateFriend. The cache is emptied when the IM account
// logs out or is kicked out, so a login under another account starts clean.
namespace FriendModule {

void Init();
void Cleanup();

bool DeleteFriend(const std::string& accid);
bool RequestFriend(const std::string& accid, int verifyType, const std::string& msg);
bool UpdateFriend(const nim::FriendProfile& profile);
void GetFriendList();
void GetFriendProfile(const std::string& accid);

// A copy of the cached profile, or nothing.
std::optional<nim::FriendProfile> FindCachedFriend(const std::string& accid);
// Appends a copy unless the account is cached already.
void AddCachedFriend(const nim::FriendProfile& profile);
// Replaces the cached entry (true) or appends the profile (false).
bool UpdateCachedFriend(const nim::FriendProfile& profile);
bool RemoveCachedFriend(const std::string& accid);
// The whole cache in insertion order.
std::list<nim::FriendProfile> CachedFriends();
void ClearCachedFriends();

}  // namespace FriendModule
