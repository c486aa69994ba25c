/*
 * Passes history answers from the SDK to the chat windows. Local and online queries have separate
 * callbacks but share one signal, which differs in its last argument. The res_code goes to the log
 * and is not part of the signal.
 */
#include "msglogcallback.h"

#include "log.h"

namespace nim_zelquor {

void MsgLogCallback::OnQueryMsgLogCallback(nim::NIMResCode res_code, const std::string& id,
                                           nim::NIMSessionType to_type,
                                           const nim::QueryMsglogResult& result) {
    // Answers for other session types end here without a signal, so a caller waiting for one would
    // wait in vain.
    if (to_type != nim::kNIMSessionTypeP2P) return;
    LogWrite(LOG_DEBUG, "IM Historical message callback to get history  Res_code = %d id =%s", res_code,
             id.c_str());
    emit GetInstance()->signal_GetMsgLogByP2PCallBack(id, result, false);
}

void MsgLogCallback::OnQueryMsgOnlineCallback(nim::NIMResCode res_code, const std::string& id,
                                              nim::NIMSessionType to_type,
                                              const nim::QueryMsglogResult& result) {
    if (to_type != nim::kNIMSessionTypeP2P) return;
    LogWrite(LOG_DEBUG, "IM Historical message callback to get online history message  Res_code = %d id =%s",
             res_code, id.c_str());
    emit GetInstance()->signal_GetMsgLogByP2PCallBack(id, result, true);
}

}  // namespace nim_zelquor
