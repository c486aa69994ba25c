/*
 * Forwards recent-session events and answers from the SDK as signals. The total unread counts are
 * left out.
 */
#include "sessioncallback.h"

namespace nim_zelquor {

void SessionCallback::OnSessionChangeCallback(nim::NIMResCode rescode, const nim::SessionData& data, int) {
    // Slots get a reference to this local copy, which lives until the emit returns.
    const nim::SessionData session = data;
    emit GetInstance()->signal_ChangeCallBack(rescode, session);
}

void SessionCallback::OnDeleteRecentSessionCallback(nim::NIMResCode rescode, const nim::SessionData&, int) {
    emit GetInstance()->signal_DeleteRecentSessionCallBack(rescode);
}

void SessionCallback::OnQueryAllRecentSessionCallback(int, const nim::SessionDataList& session_list) {
    const std::list<nim::SessionData> sessions = session_list.sessions_;
    emit GetInstance()->signal_QueryAllRecentSessionAsyncCallBack(sessions);
}

}  // namespace nim_zelquor
