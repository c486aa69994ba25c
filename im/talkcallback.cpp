/*
 * Re-emits what the SDK reports as signals of the one TalkCallback; a batch goes out message by
 * message, so an empty batch emits nothing.
 */
#include "talkcallback.h"

namespace nim_zelquor {

void TalkCallback::OnSendMsgAckCallback(const nim::SendMessageArc& arc) {
    emit GetInstance()->signal_SendMsgAckCallBack(arc);
}

void TalkCallback::OnReceiveMsgCallback(const nim::IMMessage& msg) {
    emit GetInstance()->signal_ReceiveMsgAckCallBack(msg);
}

void TalkCallback::OnReceiveMsgsCallback(const std::list<nim::IMMessage>& msgs) {
    for (const nim::IMMessage& msg : msgs) emit GetInstance()->signal_ReceiveMsgAckCallBack(msg);
}

}  // namespace nim_zelquor
