#pragma once

#include <string>

#include "nim_session_def.h"

// Recent-session functions of the IM SDK ("nim" library).
namespace nim {

// An empty callback releases the registration.
void nim_session_reg_change_cb(const std::string& json_extension, const SessionChangeCallback& cb);
void nim_session_unreg_cb();

// All recent sessions, newest first. False (no callback) for a missing callback.
bool nim_session_query_all_recent_session_async(const std::string& json_extension,
                                                const QuerySessionListCallback& cb);
// False (no callback) for an empty id.
bool nim_session_delete_recent_session_async(NIMSessionType to_type, const std::string& id,
                                             const std::string& json_extension,
                                             const DeleteRecentSessionCallback& cb);

}  // namespace nim
