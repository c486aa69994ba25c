/*
 * Receives the SDK's name-card answers and user notices and emits a separate signal for each kind
 * of request, so a window hears just the answers it connected to. Which handler runs is settled
 * when UserModule makes the request, because every request hands over its own callback. Card lists
 * are passed on unchanged.
 */
#include "usercallback.h"

#include "log.h"

namespace nim_zelquor {

// Only logs: a changed card emits no signal, so no window is told from here.
void UserCallback::OnUserNameCardChangedCallback(const std::list<nim::UserNameCard>& cards) {
    LogWrite(LOG_DEBUG, "IM User callback, modify user information callback listsize=%d",
             static_cast<int>(cards.size()));
}

void UserCallback::OnSpecialRelationshipChangedCallback(const nim::SpecialRelationshipChangeEvent& event) {
    LogWrite(LOG_DEBUG, "IM User CallBack ,Friend relationship change");
    emit GetInstance()->signal_SpecialRelationshipChangedCallBack(event);
}

void UserCallback::OnGetTeacherCardCallback(const std::list<nim::UserNameCard>& cards) {
    LogWrite(LOG_DEBUG, "IM User callback, get chat room teacher information callback listsize=%d",
             static_cast<int>(cards.size()));
    // An empty answer stops here, so a window waiting for this signal gets no sign that the query
    // has ended.
    if (!cards.empty()) emit GetInstance()->signal_GetChatRoomTeacherUserNameCardCallBack(cards);
}

void UserCallback::OnGetStrangerCardCallback(const std::list<nim::UserNameCard>& cards) {
    LogWrite(LOG_DEBUG, "IM User callback, get stranger information callback ");
    if (!cards.empty()) emit GetInstance()->signal_GetStrangerUserCardCallBack(cards);
}

void UserCallback::OnGetSysMsgSenderCardCallback(const std::list<nim::UserNameCard>& cards) {
    LogWrite(LOG_DEBUG, "IM User callback, get Sys Msg Sender UserCard information callback ");
    if (!cards.empty()) emit GetInstance()->signal_GetSysMsgSenderUserCardCallBack(cards);
}

void UserCallback::OnGetUserCardsCallback(const std::list<nim::UserNameCard>& cards) {
    LogWrite(LOG_DEBUG, "IM User callback, get user information callback  listsize=%d",
             static_cast<int>(cards.size()));
    if (!cards.empty()) emit GetInstance()->signal_GetUserNameCardCallBack(cards);
}

// The search window shows "no such user" on an empty answer, so this one always emits.
void UserCallback::OnSearchUserCardCallback(const std::list<nim::UserNameCard>& cards) {
    emit GetInstance()->signal_GetUserNameCardOnceCallBack(cards);
}

// The code is passed on whether it means success or failure; the receiver has to tell them apart.
void UserCallback::OnUpdateMyUserNameCardCallback(nim::NIMResCode res_code) {
    LogWrite(LOG_DEBUG, "IM User callback, modify their information callback  code = %d", res_code);
    emit GetInstance()->signal_UpdateMyUserNameCardCallBack(res_code);
}

}  // namespace nim_zelquor
