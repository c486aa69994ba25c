/*
 * Passes "team_event" pushes to one registered callback, parsed by TeamEvent::FromJson; an empty
 * callback and the unregister function both remove the handler.
 */
#include "nim_team.h"

#include "sdkcore.h"

namespace nim {
namespace {
const char* const kEventPush = "team_event";
}  // namespace

void nim_team_reg_team_event_cb(const std::string&, const TeamEventCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind("nim", "nim_team_reg_team_event_cb")) return;
    if (!cb) {
        core.SetPushHandler(kEventPush, nullptr);
        return;
    }
    // The push data is itself the event, not an object under a key as with messages.
    core.SetPushHandler(kEventPush, [cb](const QJsonObject& data) {
        const TeamEvent event = TeamEvent::FromJson(data);
        SdkCore::Instance().Deliver([&] { cb(event); });
    });
}

void nim_team_unreg_team_event_cb() { SdkCore::Instance().SetPushHandler(kEventPush, nullptr); }

}  // namespace nim
