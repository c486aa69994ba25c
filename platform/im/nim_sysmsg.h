#pragma once

#include <cstdint>
#include <string>

#include "nim_sysmsg_def.h"

// System-message functions of the IM SDK ("nim" library).
namespace nim {

// Each registration replaces the earlier one of its kind; an empty callback releases it.
void nim_sysmsg_reg_sysmsg_cb(const std::string& json_extension, const ReceiveSysmsgCallback& cb);
void nim_sysmsg_reg_custom_notification_ack_cb(const std::string& json_extension,
                                               const CustomNotificationAckCallback& cb);
// Releases both registrations.
void nim_sysmsg_unreg_cb();

// Up to `limit` messages older than `last_time` (0: the newest), newest first. False (no callback) for
// a limit below 1 or a missing callback.
bool nim_sysmsg_query_msg_async(int limit, int64_t last_time, const std::string& json_extension,
                                const QuerySysmsgCallback& cb);
bool nim_sysmsg_read_all_async(const std::string& json_extension, const SysmsgResCallback& cb);
bool nim_sysmsg_set_status_async(int64_t msg_id, NIMSysMsgStatus status, const std::string& json_extension,
                                 const SetSysmsgStatusCallback& cb);
bool nim_sysmsg_delete_all_async(const std::string& json_extension, const SysmsgResCallback& cb);

}  // namespace nim
