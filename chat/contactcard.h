#pragma once

#include "nim_user_def.h"
#include "userinfo.h"

// A contact record from an IM name card: account, avatar, nick, signature, e-mail and gender, with the
// relation the friend cache says (1 with the cached alias, else 2).
UserInfo contactFromCard(const nim::UserNameCard& card);
