/*
 * Sends friend requests to the SDK and holds the friend cache behind one lock. Requests return at
 * once with FriendCallback's static methods as the reply targets, and those methods write to the
 * cache through the functions at the end. Init makes the callback object, ties the cache to the
 * login session and then registers for change events, in that order, so that the first event finds
 * both in place.
 */
#include "friendmodule.h"

#include <algorithm>
#include <mutex>

#include "friendcallback.h"
#include "log.h"
#include "logincallback.h"
#include "nim_friend.h"

namespace FriendModule {
namespace {
using nim_zelquor::FriendCallback;

// The mutex guards the list. find does not lock, because its callers must hold the lock for as
// long as they use the iterator.
struct FriendCache {
    std::mutex mutex;
    std::list<nim::FriendProfile> profiles;

    // Under the lock.
    std::list<nim::FriendProfile>::iterator find(const std::string& accid) {
        return std::find_if(profiles.begin(), profiles.end(),
                            [&](const nim::FriendProfile& p) { return p.GetAccId() == accid; });
    }
};

// Allocated once and not freed, so an SDK thread that is still running while static objects are
// destroyed can go on using it.
FriendCache& Cache() {
    static FriendCache* cache = new FriendCache;
    return *cache;
}

// The friends of one account must not outlive its IM session. Direct connections: the cache has its
// own lock, and the SDK thread must not wait for the GUI thread here.
void ClearOnLogout() {
    // Init runs again for each new main window; without the flag, each run would add another pair
    // of connections.
    static std::once_flag once;
    std::call_once(once, [] {
        auto* login = nim_zelquor::LoginCallback::GetInstance();
        // With a lambda and no receiver object the slot runs directly on the emitting thread, so
        // the cache is empty by the time this slot returns.
        QObject::connect(login, &nim_zelquor::LoginCallback::signal_LogoutCallback,
                         [](nim::NIMResCode) { ClearCachedFriends(); });
        QObject::connect(login, &nim_zelquor::LoginCallback::signal_KickoutCallback,
                         [](const nim::KickoutRes&) { ClearCachedFriends(); });
    });
}
}  // namespace

void Init() {
    FriendCallback::GetInstance();  // made here, on the GUI thread, not by the first SDK callback
    ClearOnLogout();
    LogWrite(LOG_DEBUG, "IM Friend Model is Init Begin...");
    nim::nim_friend_reg_changed_cb("", &FriendCallback::OnFriendChangeCallback);
}

void Cleanup() { nim::nim_friend_unreg_cb(); }

// Drops the cache entry first, so lookups miss the friend at once and do not wait for the delete
// event. The result is the SDK's for the request; the outcome comes with
// signal_FriendDeleteCallBack.
bool DeleteFriend(const std::string& accid) {
    LogWrite(LOG_DEBUG, "IM Friends module，call Delete Friend Request %s", accid.c_str());
    RemoveCachedFriend(accid);
    return nim::nim_friend_delete(accid, "", &FriendCallback::OnDeleteFriendCallback);
}

bool RequestFriend(const std::string& accid, int verifyType, const std::string& msg) {
    LogWrite(LOG_DEBUG, "IM Friends module, call friends request  accid = %s verify_type=%d msg =%s",
             accid.c_str(), verifyType, msg.c_str());
    return nim::nim_friend_request(accid, static_cast<nim::NIMVerifyType>(verifyType), msg, "",
                                   &FriendCallback::OnRequestFriendCallback);
}

// Does not touch the cache; the caller writes its changed copy there beforehand.
bool UpdateFriend(const nim::FriendProfile& profile) {
    LogWrite(LOG_DEBUG, "IM Friends module, call to modify the friend information request ");
    return nim::nim_friend_update(profile, "", &FriendCallback::OnUpdateFriendCallback);
}

void GetFriendList() {
    LogWrite(LOG_DEBUG, "IM Friends module, access to friends list ");
    nim::nim_friend_get_list("", &FriendCallback::OnGetFriendListCallback);
}

void GetFriendProfile(const std::string& accid) {
    LogWrite(LOG_DEBUG, "IM Friends module, call to get friends information request  accid =%s",
             accid.c_str());
    nim::nim_friend_get_profile(accid, "", &FriendCallback::OnGetFriendProfileCallback);
}

// The copy is made while the lock is held, so it stays valid when another thread erases or
// replaces the entry.
std::optional<nim::FriendProfile> FindCachedFriend(const std::string& accid) {
    FriendCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.find(accid);
    if (it == cache.profiles.end()) return std::nullopt;
    return *it;
}

void AddCachedFriend(const nim::FriendProfile& profile) {
    FriendCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Search and append share one lock; otherwise two threads could both miss the account and add
    // it twice.
    if (cache.find(profile.GetAccId()) == cache.profiles.end()) cache.profiles.push_back(profile);
}

// Overwrites in place, so a known friend keeps its position in the list.
bool UpdateCachedFriend(const nim::FriendProfile& profile) {
    FriendCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.find(profile.GetAccId());
    if (it == cache.profiles.end()) {
        cache.profiles.push_back(profile);
        return false;
    }
    *it = profile;
    return true;
}

// False means the account was not cached, which is normal when a delete event follows
// DeleteFriend.
bool RemoveCachedFriend(const std::string& accid) {
    FriendCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.find(accid);
    if (it == cache.profiles.end()) return false;
    cache.profiles.erase(it);
    return true;
}

std::list<nim::FriendProfile> CachedFriends() {
    FriendCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.profiles;
}

void ClearCachedFriends() {
    FriendCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.profiles.clear();
}

}  // namespace FriendModule
