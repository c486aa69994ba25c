/*
 * Converts friend profiles to and from JSON and reads the text of change events into typed
 * structures. The set-field flags of FriendProfile tie the two directions together: reading marks
 * the optional fields that were present, and writing sends only marked ones. The Parse functions
 * share one gate, Content, which checks the event type and the JSON before anything is written to
 * the caller's output.
 */
#include "nim_friend_def.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "wirevalue.h"

namespace nim {
namespace {
// Only the number 1 counts as a friend; a missing flag, text or any other number reads as not a
// friend.
NIMFriendFlag FlagFromJson(const QJsonValue& value) {
    return value.toInt() == kNIMFriendFlagNormal ? kNIMFriendFlagNormal : kNIMFriendFlagNotFriend;
}

// The content of an event of `type`, or false.
bool Content(const FriendChangeEvent& event, NIMFriendChangeType type, QJsonObject* content) {
    // The type is compared first, so an event of another kind is refused without parsing its text.
    if (event.type_ != type) return false;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(event.content_));
    if (!doc.isObject()) return false;
    *content = doc.object();
    return true;
}
}  // namespace

QJsonObject FriendProfile::ToJson() const {
    QJsonObject json{{"accid", QString::fromStdString(m_accid)}};
    if (ExistValue(kFriendProfileKeyAlias)) json.insert("alias", QString::fromStdString(m_alias));
    // JSON numbers are doubles here, exact for whole numbers up to 2^53; 9007199254740993 would be
    // sent as 9007199254740992.
    if (ExistValue(kFriendProfileKeyBits)) json.insert("bits", static_cast<double>(m_bits));
    if (ExistValue(kFriendProfileKeyEx)) json.insert("ex", QString::fromStdString(m_ex));
    return json;
}

FriendProfile FriendProfile::FromJson(const QJsonObject& json) {
    FriendProfile profile(json.value("accid").toString().toStdString());
    // These fields, like the source and the time tags, are assigned directly and set no flag, so
    // ToJson never sends them back.
    profile.m_relationship = FlagFromJson(json.value("flag"));
    profile.m_passiveRelationship = FlagFromJson(json.value("beflag"));
    profile.m_source = json.value("source").toInt();
    // Going through the setter marks the alias as set, even when it is empty text. A profile read
    // here and passed to an update therefore sends again each optional field it arrived with.
    if (json.value("alias").isString()) profile.SetAlias(json.value("alias").toString().toStdString());
    if (json.value("bits").isDouble()) profile.SetBits(WireInt64(json.value("bits")));
    if (json.value("ex").isString()) profile.SetEx(json.value("ex").toString().toStdString());
    profile.m_createTimetag = WireInt64(json.value("create_timetag"));
    profile.m_updateTimetag = WireInt64(json.value("update_timetag"));
    return profile;
}

bool ParseFriendAddEvent(const FriendChangeEvent& event, FriendAddEvent* out) {
    QJsonObject content;
    // The output is untouched on every false return, because all tests come before the first
    // assignment.
    if (!out || !Content(event, kNIMFriendChangeTypeRequest, &content)) return false;
    out->accid_ = content.value("accid").toString().toStdString();
    // This "type" lies inside the content and is the verify type, not the change type of the
    // event. The cast is unchecked, so a missing value gives 0, which is no named verify type.
    out->add_type_ = static_cast<NIMVerifyType>(content.value("type").toInt());
    out->msg_ = content.value("msg").toString().toStdString();
    return true;
}

bool ParseFriendDelEvent(const FriendChangeEvent& event, FriendDelEvent* out) {
    QJsonObject content;
    if (!out || !Content(event, kNIMFriendChangeTypeDel, &content)) return false;
    out->accid_ = content.value("accid").toString().toStdString();
    return true;
}

bool ParseFriendProfileUpdateEvent(const FriendChangeEvent& event, FriendProfileUpdateEvent* out) {
    QJsonObject content;
    if (!out || !Content(event, kNIMFriendChangeTypeUpdate, &content)) return false;
    // Without this test a missing "info" would be reported as a successful update of an empty
    // profile.
    if (!content.value("info").isObject()) return false;
    out->profile_ = FriendProfile::FromJson(content.value("info").toObject());
    return true;
}

bool ParseFriendProfileSyncEvent(const FriendChangeEvent& event, FriendProfileSyncEvent* out) {
    QJsonObject content;
    if (!out || !Content(event, kNIMFriendChangeTypeSyncList, &content)) return false;
    // Clearing keeps a reused output from mixing two syncs, and it happens only once the content
    // is accepted. A missing "list" then counts as an empty sync and returns true.
    out->profiles_.clear();
    for (const QJsonValue& entry : content.value("list").toArray())
        if (entry.isObject()) out->profiles_.push_back(FriendProfile::FromJson(entry.toObject()));
    return true;
}

}  // namespace nim
