#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "nim_def.h"

namespace nim {

// Steps a login reports; only kNIMLoginStepLoggedIn ends a successful login.
enum NIMLoginStep : int {
    kNIMLoginStepLinking = 0,
    kNIMLoginStepLinked = 1,
    kNIMLoginStepAuthing = 2,
    kNIMLoginStepLoggedIn = 3,
};

// Why the service ended this client's session.
enum NIMKickReason : int {
    kNIMKickReasonSameGeneric = 1,  // the account logged in from another connection
    kNIMKickReasonByOther = 2,
};

// Multi-spot notice types.
enum NIMMultiSpotNotifyType : int {
    kNIMMultiSpotNotifyTypeImIn = 2,
    kNIMMultiSpotNotifyTypeImOut = 3,
};

// Another client logged in with the same account.
struct OtherClientPres {
    std::string app_account_;
    int client_type_ = kNIMClientTypeDefault;
    std::string client_os_;
    std::string mac_address_;
    std::string device_id_;
    int64_t login_time_ = 0;
};

struct LoginRes {
    NIMResCode res_code_ = kNIMResSuccess;
    NIMLoginStep login_step_ = kNIMLoginStepLinking;
    bool relogin_ = false;
    std::list<OtherClientPres> other_clients_;
};

struct KickoutRes {
    int client_type_ = kNIMClientTypeDefault;
    int kick_reason_ = 0;
};

struct MultiSpotLoginRes {
    int notify_type_ = 0;
    std::list<OtherClientPres> other_clients_;
};

struct KickOtherRes {
    NIMResCode res_code_ = kNIMResSuccess;
    std::list<std::string> device_ids_;
};

// Configuration given at initialisation; written under "global_config" of the init text.
struct SDKConfig {
    std::string database_encrypt_key_;  // "db_encrypt_key"
    bool preload_attach_ = true;        // "preload_attach"
    int preload_image_quality_ = -1;    // "preload_image_quality"
    std::string preload_image_resize_;  // "preload_image_resize"
    int sdk_log_level_ = 5;             // "sdk_log_level"
    bool sync_session_ack_ = true;      // "sync_session_ack"
    int login_max_retry_times_ = 0;     // "login_retry_max_times": extra attempts of a login that cannot link
    bool use_private_server_ = false;   // "private_server_setting" only when set
    std::string server_conf_file_path_;
};

using LoginCallback = std::function<void(const LoginRes&)>;
using LogoutCallback = std::function<void(NIMResCode)>;
using KickoutCallback = std::function<void(const KickoutRes&)>;
using DisconnectCallback = std::function<void()>;
using MultiSpotLoginCallback = std::function<void(const MultiSpotLoginRes&)>;
using KickOtherCallback = std::function<void(const KickOtherRes&)>;

}  // namespace nim
