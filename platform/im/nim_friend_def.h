#pragma once

#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "nim_def.h"

namespace nim {

// Relationship of a profile towards its owner.
enum NIMFriendFlag : int {
    kNIMFriendFlagNotFriend = 0,
    kNIMFriendFlagNormal = 1,
};

// Verify types of a friend request; also the "vt" of the friend system messages and the add type of an
// add event.
enum NIMVerifyType : int {
    kNIMVerifyTypeAdd = 1,     // added at once, no question asked
    kNIMVerifyTypeAsk = 2,     // asks for the friendship
    kNIMVerifyTypeAgree = 3,   // accepts a request
    kNIMVerifyTypeReject = 4,  // refuses a request
};

enum NIMFriendChangeType : int {
    kNIMFriendChangeTypeRequest = 1,   // a request or its outcome: FriendAddEvent
    kNIMFriendChangeTypeDel = 2,       // FriendDelEvent
    kNIMFriendChangeTypeUpdate = 3,    // FriendProfileUpdateEvent
    kNIMFriendChangeTypeSyncList = 5,  // FriendProfileSyncEvent
};

// Fields of a profile that were set; an update sends only these.
enum FriendProfileKey : unsigned {
    kFriendProfileKeyNone = 0,
    kFriendProfileKeyAlias = 1,
    kFriendProfileKeyBits = 1 << 1,
    kFriendProfileKeyEx = 1 << 2,
};

// The owner's record of one other account.
class FriendProfile {
public:
    FriendProfile() = default;
    explicit FriendProfile(const std::string& accid) : m_accid(accid) {}

    void SetAccId(const std::string& accid) { m_accid = accid; }
    std::string GetAccId() const { return m_accid; }
    void SetRelationship(NIMFriendFlag flag) { m_relationship = flag; }
    NIMFriendFlag GetRelationship() const { return m_relationship; }
    void SetPassiveRelationship(NIMFriendFlag flag) { m_passiveRelationship = flag; }
    NIMFriendFlag GetPassiveRelationship() const { return m_passiveRelationship; }
    int GetSource() const { return m_source; }
    // The owner's remark for this account.
    void SetAlias(const std::string& alias) {
        m_alias = alias;
        m_valueFlags |= kFriendProfileKeyAlias;
    }
    std::string GetAlias() const { return m_alias; }
    void SetBits(int64_t bits) {
        m_bits = bits;
        m_valueFlags |= kFriendProfileKeyBits;
    }
    int64_t GetBits() const { return m_bits; }
    // Free-form extension text.
    void SetEx(const std::string& ex) {
        m_ex = ex;
        m_valueFlags |= kFriendProfileKeyEx;
    }
    std::string GetEx() const { return m_ex; }
    int64_t GetCreateTimetag() const { return m_createTimetag; }
    int64_t GetUpdateTimetag() const { return m_updateTimetag; }

    bool ExistValue(FriendProfileKey key) const { return (m_valueFlags & key) != 0; }

    // The account and the set fields: what an update sends.
    QJsonObject ToJson() const;
    // Fields of the wrong kind are left unset.
    static FriendProfile FromJson(const QJsonObject& json);

private:
    std::string m_accid;
    NIMFriendFlag m_relationship = kNIMFriendFlagNotFriend;
    NIMFriendFlag m_passiveRelationship = kNIMFriendFlagNotFriend;
    int m_source = 0;
    std::string m_alias;
    int64_t m_bits = 0;
    std::string m_ex;
    int64_t m_createTimetag = 0;
    int64_t m_updateTimetag = 0;
    unsigned m_valueFlags = kFriendProfileKeyNone;
};

// A change of the friend list; content_ is the service's JSON text, read with the Parse functions below.
struct FriendChangeEvent {
    NIMFriendChangeType type_ = kNIMFriendChangeTypeRequest;
    std::string content_;
};

struct FriendAddEvent {
    std::string accid_;
    NIMVerifyType add_type_ = kNIMVerifyTypeAdd;
    std::string msg_;
};

struct FriendDelEvent {
    std::string accid_;
};

struct FriendProfileUpdateEvent {
    FriendProfile profile_;
};

struct FriendProfileSyncEvent {
    std::list<FriendProfile> profiles_;
};

// False when the event is of another type or its content cannot be read.
bool ParseFriendAddEvent(const FriendChangeEvent& event, FriendAddEvent* out);
bool ParseFriendDelEvent(const FriendChangeEvent& event, FriendDelEvent* out);
bool ParseFriendProfileUpdateEvent(const FriendChangeEvent& event, FriendProfileUpdateEvent* out);
bool ParseFriendProfileSyncEvent(const FriendChangeEvent& event, FriendProfileSyncEvent* out);

using FriendChangeCallback = std::function<void(const FriendChangeEvent&)>;
using FriendOptCallback = std::function<void(NIMResCode)>;
using GetFriendsListCallback = std::function<void(NIMResCode, const std::list<FriendProfile>&)>;
using GetFriendProfileCallback = std::function<void(const std::string& accid, const FriendProfile&)>;

}  // namespace nim
