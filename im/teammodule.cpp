#include "teammodule.h"

#include "nim_team.h"
#include "teamcallback.h"

namespace TeamModule {

using nim_zelquor::TeamCallback;

void Init() {
    TeamCallback::GetInstance();  // made here, on the GUI thread, not by the first SDK callback
    nim::nim_team_reg_team_event_cb("", &TeamCallback::OnTeamEventCallback);
}

void Cleanup() { nim::nim_team_unreg_team_event_cb(); }

}  // namespace TeamModule
