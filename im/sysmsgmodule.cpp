/*
 * Sends system message requests to the SDK. Incoming messages and query answers go to
 * SysMsgCallback; the other replies end in empty handlers.
 */
#include "sysmsgmodule.h"

#include "log.h"
#include "nim_sysmsg.h"
#include "sysmsgcallback.h"

namespace SysMsgModule {

using nim_zelquor::SysMsgCallback;

void Init() {
    SysMsgCallback::GetInstance();  // made here, on the GUI thread, not by the first SDK callback
    LogWrite(LOG_DEBUG, "IM System Msg Model Init Begin... ");
    nim::nim_sysmsg_reg_custom_notification_ack_cb("", [](const nim::SendMessageArc&) {});
    nim::nim_sysmsg_reg_sysmsg_cb("", &SysMsgCallback::OnReceiveSysmsgCallback);
}

void Cleanup() { nim::nim_sysmsg_unreg_cb(); }

// limit and lastTime go to the SDK unchanged.
bool QueryMsg(int limit, int64_t lastTime) {
    return nim::nim_sysmsg_query_msg_async(limit, lastTime, "", &SysMsgCallback::OnQueryMsgCallback);
}

// No signal tells when this is done.
void ReadAll() {
    nim::nim_sysmsg_read_all_async("", [](nim::NIMResCode, int) {});
}

// The bool is the SDK's result for the call; the later reply, with its result code, is ignored.
bool SetStatus(int64_t msgId, int status) {
    return nim::nim_sysmsg_set_status_async(msgId, static_cast<nim::NIMSysMsgStatus>(status), "",
                                            [](nim::NIMResCode, int64_t, int) {});
}

void DeleteAll() {
    nim::nim_sysmsg_delete_all_async("", [](nim::NIMResCode, int) {});
}

}  // namespace SysMsgModule
