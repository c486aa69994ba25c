/*
 * Declares the bridge from the SDK's recent-session callbacks to Qt signals, with static methods
 * that match the SDK's function pointers and emit through the one instance.
 */
#pragma once

#include <QObject>

#include <list>

#include "nim_session_def.h"

namespace nim_zelquor {

// Turns the recent-session callbacks (SDK thread) into signals. Windows connect with
// Qt::BlockingQueuedConnection.
class SessionCallback : public QObject {
    Q_OBJECT
public:
    // The object belongs to the thread of the first call, which SessionModule::Init makes before
    // it registers the change callback.
    static SessionCallback* GetInstance() {
        static SessionCallback instance;
        return &instance;
    }

    static void OnSessionChangeCallback(nim::NIMResCode rescode, const nim::SessionData& data,
                                        int total_unread_counts);
    static void OnDeleteRecentSessionCallback(nim::NIMResCode rescode, const nim::SessionData& data,
                                              int total_unread_counts);
    static void OnQueryAllRecentSessionCallback(int unread_count, const nim::SessionDataList& session_list);

signals:
    // The list is the callback's local copy; keep your own copy to use it after the slot.
    void signal_QueryAllRecentSessionAsyncCallBack(const std::list<nim::SessionData>& sessions_);
    void signal_DeleteRecentSessionCallBack(nim::NIMResCode rescode);
    void signal_ChangeCallBack(nim::NIMResCode rescode, const nim::SessionData& data);

private:
    SessionCallback() = default;
};

}  // namespace nim_zelquor
