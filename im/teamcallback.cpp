/*
 * Passes each team event on as a signal of the one TeamCallback.
 */
#include "teamcallback.h"

namespace nim_zelquor {

void TeamCallback::OnTeamEventCallback(const nim::TeamEvent& team_event) {
    emit GetInstance()->signal_TeamEventCallBack(team_event);
}

}  // namespace nim_zelquor
