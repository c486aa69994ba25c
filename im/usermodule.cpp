/*
 * Sends name-card requests to the SDK and pairs each with the UserCallback handler that turns its
 * answer into a signal. The four single-account requests and the list request use the same online
 * query and differ in the handler, which decides the signal a window receives. The returned bool
 * comes straight from the SDK call; the cards themselves arrive through the handler.
 */
#include "usermodule.h"

#include "log.h"
#include "myusernamecard.h"
#include "nim_user.h"
#include "usercallback.h"

namespace UserModule {

using nim_zelquor::UserCallback;

void Init() {
    UserCallback::GetInstance();  // made here, on the GUI thread, not by the first SDK callback
    LogWrite(LOG_DEBUG, "IM User Model Init Begin...");
    RegisterNameCardChangedCallback();
    nim::nim_user_reg_special_relationship_changed_cb("",
                                                      &UserCallback::OnSpecialRelationshipChangedCallback);
}

void Cleanup() { nim::nim_user_unreg_cb(); }

void RegisterNameCardChangedCallback() {
    nim::nim_user_reg_user_name_card_changed_cb("", &UserCallback::OnUserNameCardChangedCallback);
}

bool GetChatRoomTeacherCard(const std::string& accid) {
    const std::list<std::string> accids{accid};
    LogWrite(LOG_DEBUG, "IM User module, online access to chat room teacher information size=%d",
             static_cast<int>(accids.size()));
    return nim::nim_user_get_user_name_card_online(accids, "", &UserCallback::OnGetTeacherCardCallback);
}

bool GetStrangerCard(const std::string& accid) {
    const std::list<std::string> accids{accid};
    LogWrite(LOG_DEBUG, "IM User module to obtain details of strangers  size=%d",
             static_cast<int>(accids.size()));
    return nim::nim_user_get_user_name_card_online(accids, "", &UserCallback::OnGetStrangerCardCallback);
}

bool GetSysMsgSenderCard(const std::string& accid) {
    const std::list<std::string> accids{accid};
    LogWrite(LOG_DEBUG, "IM User module, online access to System Msg User infomation  size=%d",
             static_cast<int>(accids.size()));
    return nim::nim_user_get_user_name_card_online(accids, "", &UserCallback::OnGetSysMsgSenderCardCallback);
}

// Its handler also emits for an empty list, so a search without a match is still answered.
bool SearchUserCard(const std::string& accid) {
    return nim::nim_user_get_user_name_card_online({accid}, "", &UserCallback::OnSearchUserCardCallback);
}

bool GetUserCards(const std::list<std::string>& accids) {
    LogWrite(LOG_DEBUG, "IM User module, online access to chat room user information  size=%d",
             static_cast<int>(accids.size()));
    return nim::nim_user_get_user_name_card_online(accids, "", &UserCallback::OnGetUserCardsCallback);
}

// The test compares addresses, not contents: a reference to the shared card itself takes the
// locked copy. Another card is passed on as given, so its caller must see that no other thread
// changes it during the call.
bool UpdateMyUserNameCard(const nim::UserNameCard& card) {
    if (&card == &MyUserNameCard()) {
        nim::UserNameCard copy;
        {
            std::lock_guard<std::recursive_mutex> lock(MyUserNameCardLock());
            copy = card;
        }
        // Made after the inner block has released the lock, so the SDK call does not hold up other
        // users of the card.
        return nim::nim_user_update_my_user_name_card(copy, "",
                                                      &UserCallback::OnUpdateMyUserNameCardCallback);
    }
    return nim::nim_user_update_my_user_name_card(card, "", &UserCallback::OnUpdateMyUserNameCardCallback);
}

}  // namespace UserModule
