#pragma once

#include <list>
#include <string>

#include "nim_user_def.h"

// Name-card requests; the replies come as nim_zelquor::UserCallback signals.
namespace UserModule {

void Init();
void Cleanup();
void RegisterNameCardChangedCallback();

bool GetChatRoomTeacherCard(const std::string& accid);
bool GetStrangerCard(const std::string& accid);
bool GetSysMsgSenderCard(const std::string& accid);
bool SearchUserCard(const std::string& accid);
bool GetUserCards(const std::list<std::string>& accids);
// Passing MyUserNameCard() is safe from any thread: the card is copied under its lock.
bool UpdateMyUserNameCard(const nim::UserNameCard& card);

}  // namespace UserModule
