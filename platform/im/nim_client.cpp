/*
 * Turns the client calls of the "nim" library into work for the shared SdkCore and ClientLogin.
 * Init loads the library, hands over the settings and starts the core; cleanup stops the core and
 * unloads the library. Login, logout and relogin bind their entry point on the caller's thread,
 * then post a task that looks up the ClientLogin and acts on it. Their bool result therefore tells
 * only whether the request was taken, not how it ended. Registrations skip the queue and fill
 * ClientLogin's callback slots directly.
 */
#include "nim_client.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "clientlogin.h"
#include "sdkcore.h"

namespace nim {
namespace {
const char* const kLibrary = "nim";

// Nests the options under "global_config" beside the key: app key "k" gives
// {"app_key":"k","global_config":{...}} without whitespace.
std::string InitText(const std::string& app_key, const SDKConfig& config) {
    QJsonObject global{
        {"db_encrypt_key", QString::fromStdString(config.database_encrypt_key_)},
        {"preload_attach", config.preload_attach_},
        {"preload_image_quality", config.preload_image_quality_},
        {"preload_image_resize", QString::fromStdString(config.preload_image_resize_)},
        {"sdk_log_level", config.sdk_log_level_},
        {"sync_session_ack", config.sync_session_ack_},
        {"login_retry_max_times", config.login_max_retry_times_},
    };
    // The key is left out entirely when no private server is used, even if a path is configured.
    if (config.use_private_server_)
        global.insert("private_server_setting", QString::fromStdString(config.server_conf_file_path_));
    QJsonObject init{{"app_key", QString::fromStdString(app_key)}, {"global_config", global}};
    return QJsonDocument(init).toJson(QJsonDocument::Compact).toStdString();
}
}  // namespace

bool nim_client_init(const std::string& app_key, const std::string&, const std::string&,
                     const SDKConfig& config) {
    SdkCore& core = SdkCore::Instance();
    if (!core.LoadLibrary(kLibrary)) {
        core.Bind(kLibrary, "nim_client_init");
        return false;
    }
    // Settings and push handlers go in before Start, so they are in place once the core runs.
    core.SetInitText(InitText(app_key, config));
    core.SetLoginRetries(config.login_max_retry_times_);
    ClientLogin::InstallPushHandlers();
    core.Start();
    // An empty app key is reported only here, with the core already started.
    return !app_key.empty();
}

void nim_client_cleanup(const std::string&) {
    SdkCore& core = SdkCore::Instance();
    core.Bind(kLibrary, "nim_client_cleanup");
    // Whatever the library state, nothing of the SDK may outlive its cleanup.
    core.Stop();
    // Unloading comes after Stop, so the library stays loaded while the core winds down.
    core.UnloadLibrary(kLibrary);
}

bool nim_client_login(const std::string& app_key, const std::string& account, const std::string& password,
                      const std::string&, const LoginCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_client_login")) return false;
    if (app_key.empty() || account.empty() || password.empty() || !cb) return false;
    // Captured by value because the task can outlive the caller's strings; it does nothing if
    // OnThread yields null.
    return core.Post([app_key, account, password, cb] {
        if (ClientLogin* client = ClientLogin::OnThread()) client->Login(app_key, account, password, cb);
    });
}

bool nim_client_logout(int logout_type, const std::string&, const LogoutCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_client_logout")) return false;
    // Unlike login, an empty callback is not refused here but passed on.
    return core.Post([logout_type, cb] {
        if (ClientLogin* client = ClientLogin::OnThread()) client->Logout(logout_type, cb);
    });
}

bool nim_client_relogin(const std::string&) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_client_relogin")) return false;
    return core.Post([] {
        if (ClientLogin* client = ClientLogin::OnThread()) client->ReloginNow();
    });
}

// As with the registrations below, a failed Bind leaves the slot unchanged and the caller is not
// told.
void nim_client_reg_auto_relogin_cb(const std::string&, const LoginCallback& cb) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_client_reg_auto_relogin_cb"))
        ClientLogin::ReloginSlot().Set(cb);
}

void nim_client_reg_kickout_cb(const std::string&, const KickoutCallback& cb) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_client_reg_kickout_cb")) ClientLogin::KickoutSlot().Set(cb);
}

void nim_client_reg_disconnect_cb(const std::string&, const DisconnectCallback& cb) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_client_reg_disconnect_cb"))
        ClientLogin::DisconnectSlot().Set(cb);
}

void nim_client_reg_multispot_login_notify_cb(const std::string&, const MultiSpotLoginCallback& cb) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_client_reg_multispot_login_notify_cb"))
        ClientLogin::MultiSpotSlot().Set(cb);
}

void nim_client_reg_kickout_other_client_cb(const std::string&, const KickOtherCallback& cb) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_client_reg_kickout_other_client_cb"))
        ClientLogin::KickOtherSlot().Set(cb);
}

// Needs no Bind, so the slots are emptied whatever the library state.
void nim_client_unreg_cb() {
    ClientLogin::ReloginSlot().Clear();
    ClientLogin::KickoutSlot().Clear();
    ClientLogin::DisconnectSlot().Clear();
    ClientLogin::MultiSpotSlot().Clear();
    ClientLogin::KickOtherSlot().Clear();
}

}  // namespace nim
