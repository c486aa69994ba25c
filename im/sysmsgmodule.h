#pragma once

#include <cstdint>

// System-message requests; incoming messages and query answers come as nim_zelquor::SysMsgCallback
// signals. The replies of ReadAll, SetStatus and DeleteAll are not passed on.
namespace SysMsgModule {

void Init();
void Cleanup();
bool QueryMsg(int limit, int64_t lastTime);
void ReadAll();
bool SetStatus(int64_t msgId, int status);
void DeleteAll();

}  // namespace SysMsgModule
