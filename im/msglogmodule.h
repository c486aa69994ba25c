#pragma once

#include <cstdint>
#include <string>

// History queries of one-to-one conversations; the answers come as
// nim_zelquor::MsgLogCallback::signal_GetMsgLogByP2PCallBack.
namespace MsgLogModule {

bool QueryMsg(const std::string& accid, int sessionType, int limit, int64_t anchorTime);
bool QueryMsgOnline(const std::string& id, int sessionType, int limit, int64_t fromTime, int64_t endTime,
                    int64_t endMsgId, bool reverse, bool needSave);

}  // namespace MsgLogModule
