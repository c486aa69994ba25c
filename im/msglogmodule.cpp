/*
 * Sends history queries to the SDK, local or online, and names the MsgLogCallback method that
 * takes the answer. The returned bool is the SDK's result for the call; the messages come later by
 * signal.
 */
#include "msglogmodule.h"

#include "log.h"
#include "msglogcallback.h"
#include "nim_msglog.h"

namespace MsgLogModule {

using nim_zelquor::MsgLogCallback;

// sessionType is cast unchecked, and MsgLogCallback drops answers that are not one-to-one, so
// another type brings no signal.
bool QueryMsg(const std::string& accid, int sessionType, int limit, int64_t anchorTime) {
    MsgLogCallback::GetInstance();  // this area has no Init: make the object on the caller's (GUI) thread
    LogWrite(LOG_DEBUG, "IM Historical message module, query 20 chats  account_id = %s SessionType = %d ",
             accid.c_str(), sessionType);
    return nim::nim_msglog_query_msg_async(accid, static_cast<nim::NIMSessionType>(sessionType), limit,
                                           anchorTime, "", &MsgLogCallback::OnQueryMsgLogCallback);
}

bool QueryMsgOnline(const std::string& id, int sessionType, int limit, int64_t fromTime, int64_t endTime,
                    int64_t endMsgId, bool reverse, bool needSave) {
    // Needed here as well, since an online query may be the first one made.
    MsgLogCallback::GetInstance();
    return nim::nim_msglog_query_msg_online_async(id, static_cast<nim::NIMSessionType>(sessionType), limit,
                                                  fromTime, endTime, endMsgId, reverse, needSave, "",
                                                  &MsgLogCallback::OnQueryMsgOnlineCallback);
}

}  // namespace MsgLogModule
