#pragma once

#include <cstdint>
#include <string>

#include "nim_msglog_def.h"

// Message-history functions of the IM SDK ("nim" library). Both queries answer with the messages that
// `accid` and the user exchanged, each seen from the user's side ("talk_id" is `accid`).
namespace nim {

// Up to `limit` messages older than `anchor_msg_time` (0: the newest), newest first. False (no
// callback) for an empty account id, a limit below 1 or a missing callback.
bool nim_msglog_query_msg_async(const std::string& accid, NIMSessionType to_type, int limit,
                                int64_t anchor_msg_time, const std::string& json_extension,
                                const QueryMsgCallback& cb);
// Up to `limit` messages of the service's history between `from_time` and `end_time` (0: now), both
// included, leaving out the message `end_msg_id` (its server id). Newest first from `end_time` on, or
// with `reverse` oldest first from `from_time` on. There is no local store, so `need_save` changes
// nothing. False (no callback) for an empty id, a limit below 1 or a missing callback.
bool nim_msglog_query_msg_online_async(const std::string& id, NIMSessionType to_type, int limit,
                                       int64_t from_time, int64_t end_time, int64_t end_msg_id, bool reverse,
                                       bool need_save, const std::string& json_extension,
                                       const QueryMsgCallback& cb);

}  // namespace nim
