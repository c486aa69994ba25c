/*
 * Asks for the messages of one conversation, either from a time anchor or over a time range of the
 * service's history. Both queries check their arguments, send a request and share one reply
 * handler, built by Answer, which turns the returned entries into messages. The order of the reply
 * is kept as it came; nothing is sorted here.
 */
#include "nim_msglog.h"

#include <QJsonArray>

#include "sdkcore.h"

namespace nim {
namespace {
const char* const kLibrary = "nim";

// The reply need not repeat what was asked, so the id, session type and source are captured by
// value from the request and given back to the callback. The source thus tells which query was
// made.
SdkCore::ReplyHandler Answer(const std::string& id, NIMSessionType to_type, NIMMsglogQuerySource source,
                             const QueryMsgCallback& cb) {
    return [id, to_type, source, cb](int code, const QJsonObject& data) {
        QueryMsglogResult result;
        result.source_ = source;
        // A reply without "msgs" leaves the list empty, and the code still reaches the callback.
        for (const QJsonValue& entry : data.value("msgs").toArray())
            if (entry.isObject()) result.msglogs_.push_back(IMMessage::FromJson(entry.toObject()));
        // Counted after filtering, so it matches the list: three entries of which one is not an
        // object give 2.
        result.count_ = static_cast<int>(result.msglogs_.size());
        SdkCore::Instance().Deliver([&] { cb(static_cast<NIMResCode>(code), id, to_type, result); });
    };
}
}  // namespace

bool nim_msglog_query_msg_async(const std::string& accid, NIMSessionType to_type, int limit,
                                int64_t anchor_msg_time, const std::string&, const QueryMsgCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_msglog_query_msg_async")) return false;
    // Answer calls cb without a test, so an empty callback must stop here. The limit has a lower
    // bound only; large values are passed on as they are.
    if (accid.empty() || limit < 1 || !cb) return false;
    return core.Request("msglog_query_local",
                        QJsonObject{{"id", QString::fromStdString(accid)},
                                    {"to_type", static_cast<int>(to_type)},
                                    {"limit", limit},
                                    {"anchor_time", static_cast<double>(anchor_msg_time)}},
                        Answer(accid, to_type, kNIMMsglogQuerySourceLocal, cb));
}

bool nim_msglog_query_msg_online_async(const std::string& id, NIMSessionType to_type, int limit,
                                       int64_t from_time, int64_t end_time, int64_t end_msg_id, bool reverse,
                                       bool need_save, const std::string&, const QueryMsgCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_msglog_query_msg_online_async")) return false;
    if (id.empty() || limit < 1 || !cb) return false;
    Q_UNUSED(need_save);
    // Both times and the message id are converted to double, which holds whole numbers exactly
    // only up to 2^53.
    return core.Request("msglog_query_online",
                        QJsonObject{{"id", QString::fromStdString(id)},
                                    {"to_type", static_cast<int>(to_type)},
                                    {"limit", limit},
                                    {"from_time", static_cast<double>(from_time)},
                                    {"end_time", static_cast<double>(end_time)},
                                    {"end_msg_id", static_cast<double>(end_msg_id)},
                                    {"reverse", reverse}},
                        Answer(id, to_type, kNIMMsglogQuerySourceServer, cb));
}

}  // namespace nim
