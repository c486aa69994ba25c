#pragma once

#include <string>

#include "nim_team_def.h"

// Team functions of the IM SDK ("nim" library): only the event notice.
namespace nim {

// Replaces the earlier registration; an empty callback releases it.
void nim_team_reg_team_event_cb(const std::string& json_extension, const TeamEventCallback& cb);
void nim_team_unreg_team_event_cb();

}  // namespace nim
