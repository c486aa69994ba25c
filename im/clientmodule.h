#pragma once

#include <string>

// IM client: SDK initialisation, login and logout; results come as nim_zelquor::LoginCallback signals
// and in IMLoginState.
namespace ClientModule {

void Init();
void RegisterCallbacks();
void Login(std::string account, std::string password);
void Logout(int type);
void Cleanup();

}  // namespace ClientModule
