/*
 * Declares the bridge between the SDK's plain function callbacks and Qt slots. The callbacks are
 * static because the SDK takes function pointers without an object; they reach the signals through
 * GetInstance.
 */
#pragma once

#include <QObject>

#include <list>
#include <string>

#include "nim_friend_def.h"

namespace nim_zelquor {

// Turns the friend callbacks (SDK thread) into signals and keeps FriendModule's cache current. Windows
// connect with Qt::BlockingQueuedConnection.
class FriendCallback : public QObject {
    Q_OBJECT
public:
    // Made by the first call, and a QObject belongs to the thread that makes it, so
    // FriendModule::Init calls this before it registers a callback.
    static FriendCallback* GetInstance() {
        static FriendCallback instance;
        return &instance;
    }

    static void OnFriendChangeCallback(const nim::FriendChangeEvent& change_event);
    static void OnDeleteFriendCallback(nim::NIMResCode res_code);
    static void OnRequestFriendCallback(nim::NIMResCode res_code);
    static void OnUpdateFriendCallback(nim::NIMResCode res_code);
    static void OnGetFriendListCallback(nim::NIMResCode res_code,
                                        const std::list<nim::FriendProfile>& profiles);
    static void OnGetFriendProfileCallback(const std::string& accid, const nim::FriendProfile& profile);

signals:
    // accids is a local list of the emitting callback; a slot that needs it later must copy it.
    void signal_GetAllFriendList(nim::NIMResCode res_code, std::list<std::string>& accids);
    void signal_FriendRequestCallBack(nim::NIMResCode res_code);
    void signal_FriendDeleteCallBack(nim::NIMResCode res_code);
    void signal_FriendUpdateCallBack(nim::NIMResCode res_code);
    void signal_GetFriendProfileCallBack(const std::string& accid, const nim::FriendProfile& user_profile);

private:
    FriendCallback() = default;
};

}  // namespace nim_zelquor
