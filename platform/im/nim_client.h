#pragma once

#include <string>

#include "nim_client_def.h"

// Client functions of the IM SDK ("nim" library). Requests check their arguments on the caller's thread
// and return at once; every callback runs later on the SDK thread.
namespace nim {

// Loads the library, starts the SDK thread and keeps the configuration. Calling it again is harmless.
// False when the library is missing or the application key is empty.
bool nim_client_init(const std::string& app_key, const std::string& app_data_dir,
                     const std::string& app_install_dir, const SDKConfig& config);
// Stops dispatching, ends the link, joins the SDK thread and unloads the library.
void nim_client_cleanup(const std::string& json_extension);

// False (and no callback ever) for an empty key, account or password or a missing callback.
bool nim_client_login(const std::string& app_key, const std::string& account, const std::string& password,
                      const std::string& json_extension, const LoginCallback& cb);
bool nim_client_logout(int logout_type, const std::string& json_extension, const LogoutCallback& cb);
// An automatic re-login that is waiting for its next try makes it now (another of the application's links
// to the services is back); its outcome comes to the re-login callback. Nothing otherwise.
bool nim_client_relogin(const std::string& json_extension);

// Each registration replaces the earlier one of its kind.
void nim_client_reg_auto_relogin_cb(const std::string& json_extension, const LoginCallback& cb);
void nim_client_reg_kickout_cb(const std::string& json_extension, const KickoutCallback& cb);
void nim_client_reg_disconnect_cb(const std::string& json_extension, const DisconnectCallback& cb);
void nim_client_reg_multispot_login_notify_cb(const std::string& json_extension,
                                              const MultiSpotLoginCallback& cb);
void nim_client_reg_kickout_other_client_cb(const std::string& json_extension, const KickOtherCallback& cb);
// Releases the five client registrations.
void nim_client_unreg_cb();

}  // namespace nim
