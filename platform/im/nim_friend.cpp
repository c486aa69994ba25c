/*
 * Turns friend calls into named requests with a JSON body, and turns replies and pushes back into
 * the typed values the callbacks take. A request function first binds its own name in the library,
 * then checks its arguments, and hands its reply handler to SdkCore::Request only when both
 * succeed. Handlers hold copies of the callback and send the result through Deliver. Changes of
 * the friend list come by a separate path, one push handler that registering sets and
 * unregistering clears.
 */
#include "nim_friend.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "sdkcore.h"

namespace nim {
namespace {
const char* const kLibrary = "nim";
const char* const kChangedPush = "friend_change";

// Replies of the friend operations: only the code reaches the caller.
SdkCore::ReplyHandler OptReply(const FriendOptCallback& cb) {
    // The handler copies cb because it runs after the caller's reference may be gone. The inner
    // lambda captures by reference, so it is valid only while this handler's frame exists.
    return [cb](int code, const QJsonObject&) {
        SdkCore::Instance().Deliver([&] {
            // An empty callback is allowed for these operations: the request is still sent and
            // only its outcome is dropped.
            if (cb) cb(static_cast<NIMResCode>(code));
        });
    };
}
}  // namespace

void nim_friend_reg_changed_cb(const std::string&, const FriendChangeCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_friend_reg_changed_cb")) return;
    // The push handler below calls cb without a test, and calling an empty std::function throws,
    // so an empty one clears the handler instead of being wrapped.
    if (!cb) {
        core.SetPushHandler(kChangedPush, nullptr);
        return;
    }
    core.SetPushHandler(kChangedPush, [cb](const QJsonObject& data) {
        FriendChangeEvent event;
        // A missing or non-numeric type becomes 0, which matches no change type, so every Parse
        // function refuses such an event.
        event.type_ = static_cast<NIMFriendChangeType>(data.value("type").toInt());
        // The content is turned back into text for the event. If it is missing or not an object
        // the text is "{}", which still parses as an object with no fields.
        event.content_ =
            QJsonDocument(data.value("content").toObject()).toJson(QJsonDocument::Compact).toStdString();
        SdkCore::Instance().Deliver([&] { cb(event); });
    });
}

void nim_friend_unreg_cb() { SdkCore::Instance().SetPushHandler(kChangedPush, nullptr); }

bool nim_friend_request(const std::string& accid, NIMVerifyType verify_type, const std::string& msg,
                        const std::string&, const FriendOptCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_friend_request")) return false;
    // The enum can carry any int through a cast, so the range is tested: 0 and 5 are refused, 1 to
    // 4 pass. This relies on Add staying the lowest value and Reject the highest.
    if (accid.empty() || verify_type < kNIMVerifyTypeAdd || verify_type > kNIMVerifyTypeReject) return false;
    return core.Request("friend_request",
                        QJsonObject{{"accid", QString::fromStdString(accid)},
                                    {"verify_type", static_cast<int>(verify_type)},
                                    {"msg", QString::fromStdString(msg)}},
                        OptReply(cb));
}

bool nim_friend_delete(const std::string& accid, const std::string&, const FriendOptCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_friend_delete")) return false;
    if (accid.empty()) return false;
    return core.Request("friend_delete", QJsonObject{{"accid", QString::fromStdString(accid)}}, OptReply(cb));
}

bool nim_friend_update(const FriendProfile& profile, const std::string&, const FriendOptCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_friend_update")) return false;
    if (profile.GetAccId().empty()) return false;
    // ToJson writes only fields marked as set: an alias never set is left out, while one set to
    // empty text is sent as "".
    return core.Request("friend_update", QJsonObject{{"info", profile.ToJson()}}, OptReply(cb));
}

bool nim_friend_get_list(const std::string&, const GetFriendsListCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_friend_get_list")) return false;
    if (!cb) return false;
    return core.Request("friend_get_list", QJsonObject(), [cb](int code, const QJsonObject& data) {
        std::list<FriendProfile> profiles;
        // Entries that are not objects are skipped. A reply without "profiles" gives an empty
        // list, so the code is what tells a failure from having no friends.
        for (const QJsonValue& entry : data.value("profiles").toArray())
            if (entry.isObject()) profiles.push_back(FriendProfile::FromJson(entry.toObject()));
        SdkCore::Instance().Deliver([&] { cb(static_cast<NIMResCode>(code), profiles); });
    });
}

bool nim_friend_get_profile(const std::string& accid, const std::string&,
                            const GetFriendProfileCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_friend_get_profile")) return false;
    if (accid.empty() || !cb) return false;
    return core.Request("friend_get_profile", QJsonObject{{"accid", QString::fromStdString(accid)}},
                        [cb, accid](int code, const QJsonObject& data) {
                            // The callback takes no code, so a failed request and a friend without
                            // a profile look the same: a default profile with an empty account id.
                            // The captured accid still tells which friend was asked for.
                            const FriendProfile profile =
                                code == kNIMResSuccess && data.value("profile").isObject()
                                    ? FriendProfile::FromJson(data.value("profile").toObject())
                                    : FriendProfile();
                            SdkCore::Instance().Deliver([&] { cb(accid, profile); });
                        });
}

}  // namespace nim
