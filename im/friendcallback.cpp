/*
 * Handles the SDK's friend events and the answers to FriendModule's requests.
 * OnFriendChangeCallback sorts change events by type into four local handlers, which parse the
 * event and bring FriendModule's cache up to date without emitting a signal. The other callbacks
 * answer requests and emit the matching signal; the list and profile answers fill the cache before
 * they emit, so that a slot can look the friends up. A new friend takes two steps: the add event
 * requests the profile, and OnGetFriendProfileCallback caches it.
 */
#include "friendcallback.h"

#include "friendmodule.h"
#include "log.h"
#include "usermodule.h"

namespace nim_zelquor {
namespace {
// The sync and list paths skip a profile with any other relationship flag, which keeps it from
// being added there.
bool IsFriend(const nim::FriendProfile& profile) {
    return profile.GetRelationship() == nim::kNIMFriendFlagNormal;
}

void OnFriendAdded(const nim::FriendChangeEvent& change_event) {
    nim::FriendAddEvent add;
    if (!nim::ParseFriendAddEvent(change_event, &add)) {
        LogWrite(LOG_WARMING, "IM Friends callback module, unreadable add event dropped");
        return;
    }
    LogWrite(LOG_DEBUG,
             "IM Friends callback module, friends change callback function plus / deal with friends  "
             "add_type=%d  accid=%s",
             add.add_type_, add.accid_.c_str());
    const bool nowFriends =
        add.add_type_ == nim::kNIMVerifyTypeAdd || add.add_type_ == nim::kNIMVerifyTypeAgree;
    // Other add types end here. An account that is cached already needs no requests, so a repeated
    // event for it changes nothing.
    if (!nowFriends || FriendModule::FindCachedFriend(add.accid_)) return;
    // The profile's answer puts the new friend into the cache.
    UserModule::GetUserCards({add.accid_});
    // Do not count on a cache entry right after this call; it is made when the answer comes.
    FriendModule::GetFriendProfile(add.accid_);
}

void OnFriendDeleted(const nim::FriendChangeEvent& change_event) {
    nim::FriendDelEvent del;
    if (!nim::ParseFriendDelEvent(change_event, &del)) {
        LogWrite(LOG_WARMING, "IM Friends callback module, unreadable delete event dropped");
        return;
    }
    LogWrite(LOG_DEBUG,
             "IM Friends callback module, friends change callback function to delete friends accid_=%s",
             del.accid_.c_str());
    // After FriendModule::DeleteFriend the entry is gone already; the removal then finds nothing
    // and returns false, which needs no handling.
    FriendModule::RemoveCachedFriend(del.accid_);
}

void OnFriendUpdated(const nim::FriendChangeEvent& change_event) {
    nim::FriendProfileUpdateEvent update;
    // The cache is searched by account id, so a profile without one is dropped like an event that
    // cannot be parsed.
    if (!nim::ParseFriendProfileUpdateEvent(change_event, &update) || update.profile_.GetAccId().empty()) {
        LogWrite(LOG_WARMING, "IM Friends callback module, unreadable update event dropped");
        return;
    }
    LogWrite(LOG_DEBUG,
             "IM Friends callback module, friends change callback function to update friend information "
             "accid_=%s",
             update.profile_.GetAccId().c_str());
    FriendModule::UpdateCachedFriend(update.profile_);
}

void OnFriendsSynced(const nim::FriendChangeEvent& change_event) {
    nim::FriendProfileSyncEvent sync;
    if (!nim::ParseFriendProfileSyncEvent(change_event, &sync)) {
        LogWrite(LOG_WARMING, "IM Friends callback module, unreadable sync event dropped");
        return;
    }
    LogWrite(LOG_DEBUG,
             "IM Friends callback module, friends change the callback function to synchronize friends "
             "information accid_size=%d",
             static_cast<int>(sync.profiles_.size()));
    // Merges into the cache: a cached friend who is absent from the sync list stays.
    for (const nim::FriendProfile& profile : sync.profiles_) {
        if (!IsFriend(profile) || profile.GetAccId().empty()) continue;
        // Look up before the update: UpdateCachedFriend appends a missing profile, after which
        // this test would find it and the user card would not be requested. With one new friend,
        // one cached friend and one profile of another relationship, one card is requested and two
        // entries are written.
        if (!FriendModule::FindCachedFriend(profile.GetAccId()))
            UserModule::GetUserCards({profile.GetAccId()});
        FriendModule::UpdateCachedFriend(profile);
    }
}
}  // namespace

void FriendCallback::OnFriendChangeCallback(const nim::FriendChangeEvent& change_event) {
    switch (change_event.type_) {
        case nim::kNIMFriendChangeTypeRequest:
            OnFriendAdded(change_event);
            break;
        case nim::kNIMFriendChangeTypeDel:
            OnFriendDeleted(change_event);
            break;
        case nim::kNIMFriendChangeTypeUpdate:
            OnFriendUpdated(change_event);
            break;
        case nim::kNIMFriendChangeTypeSyncList:
            OnFriendsSynced(change_event);
            break;
        default:
            break;
    }
}

// FriendModule::DeleteFriend dropped the cache entry before it sent the request, so the cache is
// left alone here.
void FriendCallback::OnDeleteFriendCallback(nim::NIMResCode res_code) {
    LogWrite(LOG_DEBUG, "IM Friends callback module, remove the friend callback function  res_code=%d",
             res_code);
    emit GetInstance()->signal_FriendDeleteCallBack(res_code);
}

void FriendCallback::OnRequestFriendCallback(nim::NIMResCode res_code) {
    LogWrite(LOG_DEBUG, "IM Friends callback module, add friends callback function   res_code=%d", res_code);
    emit GetInstance()->signal_FriendRequestCallBack(res_code);
}

void FriendCallback::OnUpdateFriendCallback(nim::NIMResCode res_code) {
    LogWrite(LOG_DEBUG, "IM Friends callback module, modify the friend callback function  res_code=%d",
             res_code);
    emit GetInstance()->signal_FriendUpdateCallBack(res_code);
}

// The signal carries the ids of normal friends, while the logged FriendSize counts what the SDK
// returned: with 5 profiles of which 2 have another flag, the log says 5 and accids holds 3.
void FriendCallback::OnGetFriendListCallback(nim::NIMResCode res_code,
                                             const std::list<nim::FriendProfile>& profiles) {
    std::list<std::string> accids;
    for (const nim::FriendProfile& profile : profiles) {
        if (!IsFriend(profile)) continue;
        accids.push_back(profile.GetAccId());
        // Leaves an existing entry as it is, so a list answer does not overwrite what an event or
        // a window wrote.
        FriendModule::AddCachedFriend(profile);
    }
    LogWrite(LOG_DEBUG, "IM Friends callback module to get friends list callback  res_code =%d FriendSize=%d",
             res_code, static_cast<int>(profiles.size()));
    emit GetInstance()->signal_GetAllFriendList(res_code, accids);
}

void FriendCallback::OnGetFriendProfileCallback(const std::string& accid, const nim::FriendProfile& profile) {
    // A failed query answers with an empty profile, which must not become a cache entry.
    if (!profile.GetAccId().empty()) FriendModule::AddCachedFriend(profile);
    emit GetInstance()->signal_GetFriendProfileCallBack(accid, profile);
}

}  // namespace nim_zelquor
