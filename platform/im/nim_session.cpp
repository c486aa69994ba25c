/*
 * Serves the list of recent conversations: a push handler reports single changes, and two requests
 * read the whole list or delete one entry. All three paths read the total unread count from the
 * service's data instead of working it out, and pass it to the callback beside the session data.
 * Requests bind their function name first, then check arguments, then send.
 */
#include "nim_session.h"

#include <QJsonArray>

#include "sdkcore.h"

namespace nim {
namespace {
const char* const kLibrary = "nim";
const char* const kChangedPush = "session_changed";
}  // namespace

void nim_session_reg_change_cb(const std::string&, const SessionChangeCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_session_reg_change_cb")) return;
    // An empty callback clears the handler; wrapped in the lambda below it would throw on the
    // first push.
    if (!cb) {
        core.SetPushHandler(kChangedPush, nullptr);
        return;
    }
    core.SetPushHandler(kChangedPush, [cb](const QJsonObject& data) {
        // A push without a "session" object still reaches the callback, with an empty id and
        // default fields.
        const SessionData session = SessionData::FromJson(data.value("session").toObject());
        const int unread = data.value("total_unread").toInt();
        // A push carries no result code of its own, so success is passed to fit the callback type
        // shared with deletion.
        SdkCore::Instance().Deliver([&] { cb(kNIMResSuccess, session, unread); });
    });
}

void nim_session_unreg_cb() { SdkCore::Instance().SetPushHandler(kChangedPush, nullptr); }

bool nim_session_query_all_recent_session_async(const std::string&, const QuerySessionListCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_session_query_all_recent_session_async")) return false;
    if (!cb) return false;
    return core.Request("session_query_all", QJsonObject(), [cb](int, const QJsonObject& data) {
        // A failed query answers with an empty list.
        SessionDataList list;
        for (const QJsonValue& entry : data.value("sessions").toArray())
            if (entry.isObject()) list.sessions_.push_back(SessionData::FromJson(entry.toObject()));
        // The count covers only entries that were objects, while the unread total is taken as
        // sent. With two sessions of 3 and 4 unread it is the reply's "total_unread" that is
        // reported, not a sum made here.
        list.count_ = static_cast<int>(list.sessions_.size());
        list.unread_count_ = data.value("total_unread").toInt();
        SdkCore::Instance().Deliver([&] { cb(list.unread_count_, list); });
    });
}

bool nim_session_delete_recent_session_async(NIMSessionType to_type, const std::string& id,
                                             const std::string&, const DeleteRecentSessionCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_session_delete_recent_session_async")) return false;
    if (id.empty()) return false;
    return core.Request("session_delete",
                        QJsonObject{{"type", static_cast<int>(to_type)}, {"id", QString::fromStdString(id)}},
                        [cb, to_type, id](int code, const QJsonObject& data) {
                            // The session is rebuilt from the request with only id, type and
                            // command filled; its message fields stay at their defaults. The
                            // command says Remove even when the deletion failed, so the callback
                            // must look at the code.
                            SessionData session;
                            session.id_ = id;
                            session.type_ = to_type;
                            session.command_ = kNIMSessionCommandRemove;
                            // Reads as 0 when the reply has no total, so after a failure a 0 does
                            // not prove that nothing is unread.
                            const int unread = data.value("total_unread").toInt();
                            SdkCore::Instance().Deliver([&] {
                                // Deleting without a callback is allowed, unlike the query above,
                                // so the test is needed here.
                                if (cb) cb(static_cast<NIMResCode>(code), session, unread);
                            });
                        });
}

}  // namespace nim
