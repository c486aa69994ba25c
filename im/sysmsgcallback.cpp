/*
 * Forwards incoming system messages and query answers from the SDK as signals.
 */
#include "sysmsgcallback.h"

#include "log.h"

namespace nim_zelquor {

void SysMsgCallback::OnReceiveSysmsgCallback(const nim::SysMessage& msg) {
    emit GetInstance()->signal_ReceiveSysmsgCallBack(msg);
}

// count is just logged; slots get unread_count and can take the size from result.
void SysMsgCallback::OnQueryMsgCallback(int count, int unread_count,
                                        const std::list<nim::SysMessage>& result) {
    LogWrite(LOG_DEBUG, "IM System message callback  QueryMsg CallBack count=%d  unread_count=%d", count,
             unread_count);
    emit GetInstance()->signal_QueryMsgCallBack(unread_count, result);
}

}  // namespace nim_zelquor
