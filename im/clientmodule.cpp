/*
 * Starts the NIM client, logs the account in and out and shuts the client down. Init() must come
 * first: it takes the keys from the service configuration, initialises the client and then its
 * vchat part, and registers the callbacks. Login() and Logout() just start a request, whose result
 * goes to LoginCallback. The shared login state decides whether a logout or a relogin is requested
 * at all.
 */
#include "clientmodule.h"

#include "imloginstate.h"
#include "log.h"
#include "logincallback.h"
#include "nim_client.h"
#include "nim_vchat.h"
#include "serviceconfig.h"

namespace ClientModule {
namespace {
const char* const kAppDataDir = "Zelquor";

// The IM application key lives in service.ini, never in code.
std::string AppKey() { return ServiceConfig::Instance().Value("ImAppKey").toStdString(); }
}  // namespace

using nim_zelquor::LoginCallback;

void Init() {
    LoginCallback::GetInstance();  // made here, on the GUI thread, not by the first SDK callback

    nim::SDKConfig config;
    const QString dbKey = ServiceConfig::Instance().Value("ImDbKey");
    if (dbKey.isEmpty()) LogWrite(LOG_ERROR, "IM database key missing: ImDbKey in service.ini");
    config.database_encrypt_key_ = dbKey.toStdString();
    config.preload_attach_ = false;
    const std::string appKey = AppKey();
    if (appKey.empty())
        LogWrite(LOG_ERROR, "IM application key missing: ImAppKey in service.ini, no IM login");
    nim::nim_client_init(appKey, kAppDataDir, "", config);
    nim::nim_vchat_init("");
    // Done before a login can be asked for, so that a kickout or disconnect of the first session
    // already finds its callback.
    RegisterCallbacks();
    LogWrite(LOG_DEBUG, "IM Client Model init Success...");
}

void RegisterCallbacks() {
    LogWrite(LOG_DEBUG, "IM Register All CallBack Function..");
    nim::nim_client_reg_auto_relogin_cb("", &LoginCallback::OnReloginCallback);
    nim::nim_client_reg_kickout_cb("", &LoginCallback::OnKickoutCallback);
    nim::nim_client_reg_disconnect_cb("", &LoginCallback::OnDisconnectCallback);
    nim::nim_client_reg_multispot_login_notify_cb("", &LoginCallback::OnMultispotLoginCallback);
    nim::nim_client_reg_kickout_other_client_cb("", &LoginCallback::OnKickoutOtherClientCallback);
}

void Login(std::string account, std::string password) {
    LogWrite(LOG_DEBUG, "IM Login Request name = %s", account.c_str());
    // Before the request: its callback reads the account on the SDK thread.
    g_pIMLoginState->account = account;
    nim::nim_client_login(AppKey(), account, password, "", &LoginCallback::OnLoginCallback);
}

void Logout(int type) {
    // There is no session left to end, for example after a kickout. No request is made, so this
    // call brings no OnLogoutCallback() and the caller must not wait for one.
    if (g_pIMLoginState->status == kIMLoginStatusLoggedOut) {
        LogWrite(LOG_DEBUG, "IM Logout Request Return , Reson is KicOut...");
        return;
    }
    LogWrite(LOG_DEBUG, "IM Logout Request Begin...");
    nim::nim_client_logout(type, "", &LoginCallback::OnLogoutCallback);
}

void ReloginNow() {
    // A session that is logged in is left alone; with any other status the SDK is asked to log in
    // again without waiting for its own next try.
    if (g_pIMLoginState->status != kIMLoginStatusLoggedIn) nim::nim_client_relogin("");
}

void Cleanup() {
    // The vchat part was initialised after the client, so it goes first. The callbacks are taken
    // off next, while the client still exists, and the client goes last.
    nim::nim_vchat_cleanup("");
    nim::nim_client_unreg_cb();
    nim::nim_client_cleanup("");
}

}  // namespace ClientModule
