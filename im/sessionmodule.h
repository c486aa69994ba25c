#pragma once

#include <string>

// Recent-session requests; the replies come as nim_zelquor::SessionCallback signals.
namespace SessionModule {

void Init();
void Cleanup();
bool DeleteRecentSession(int sessionType, const std::string& id);
void QueryAllRecentSession();

}  // namespace SessionModule
