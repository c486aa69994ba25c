/*
 * Sends recent-session requests to the SDK with SessionCallback's methods as reply targets.
 * Changes arrive unasked once Init has registered for them.
 */
#include "sessionmodule.h"

#include "log.h"
#include "nim_session.h"
#include "sessioncallback.h"

namespace SessionModule {

using nim_zelquor::SessionCallback;

void Init() {
    SessionCallback::GetInstance();  // made here, on the GUI thread, not by the first SDK callback
    LogWrite(LOG_DEBUG, "IM Session Model Init Begin... ");
    nim::nim_session_reg_change_cb("", &SessionCallback::OnSessionChangeCallback);
}

void Cleanup() { nim::nim_session_unreg_cb(); }

// A session is named by type and id together. The bool is the SDK's result for the call; the
// outcome comes with signal_DeleteRecentSessionCallBack.
bool DeleteRecentSession(int sessionType, const std::string& id) {
    return nim::nim_session_delete_recent_session_async(static_cast<nim::NIMSessionType>(sessionType), id, "",
                                                        &SessionCallback::OnDeleteRecentSessionCallback);
}

void QueryAllRecentSession() {
    nim::nim_session_query_all_recent_session_async("", &SessionCallback::OnQueryAllRecentSessionCallback);
}

}  // namespace SessionModule
