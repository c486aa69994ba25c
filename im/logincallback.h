#pragma once

#include <QObject>

#include "nim_client_def.h"

namespace nim_zelquor {

// Turns the IM client callbacks (SDK thread) into signals and keeps IMLoginState. Windows connect with
// Qt::BlockingQueuedConnection.
class LoginCallback : public QObject {
    Q_OBJECT
public:
    static LoginCallback* GetInstance() {
        static LoginCallback instance;
        return &instance;
    }

    static void OnLoginCallback(const nim::LoginRes& login_res);
    static void OnReloginCallback(const nim::LoginRes& login_res);
    static void OnKickoutCallback(const nim::KickoutRes& res);
    static void OnDisconnectCallback();
    static void OnMultispotLoginCallback(const nim::MultiSpotLoginRes& res);
    static void OnKickoutOtherClientCallback(const nim::KickOtherRes& res);
    static void OnLogoutCallback(nim::NIMResCode res_code);

signals:
    void signal_KickoutOtherClientCallback(const nim::KickOtherRes& res);
    void signal_MultispotLoginCallback(const nim::MultiSpotLoginRes& res);
    void signal_LoginCallback(const nim::NIMResCode login_res);
    void signal_LogoutCallback(const nim::NIMResCode res_code);
    void signal_KickoutCallback(const nim::KickoutRes& res);
    // An automatic re-login was refused the sign-in's token: the services no longer know this sign-in (they
    // were away longer than they keep sign-ins), and only signing in again helps.
    void signal_SignInLost(const nim::NIMResCode res_code);

private:
    LoginCallback() = default;
};

}  // namespace nim_zelquor
