#pragma once

#include <string>

// IM client: SDK initialisation, login and logout; results come as nim_zelquor::LoginCallback signals
// and in IMLoginState.
namespace ClientModule {

void Init();
void RegisterCallbacks();
void Login(std::string account, std::string password);
void Logout(int type);
// Another link to the services is back: a waiting automatic re-login tries now, not at its next turn.
void ReloginNow();
void Cleanup();

}  // namespace ClientModule
