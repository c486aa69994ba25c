#pragma once

#include <mutex>

#include "nim_user_def.h"

// The user's own IM name card. The main window fills it on the GUI thread, the login callback sets its
// account id on the SDK thread: hold MyUserNameCardLock() while reading or writing it.
// UserModule::UpdateMyUserNameCard(MyUserNameCard()) takes the lock itself.
inline std::recursive_mutex& MyUserNameCardLock() {
    static std::recursive_mutex lock;
    return lock;
}

inline nim::UserNameCard& MyUserNameCard() {
    static nim::UserNameCard card;
    return card;
}
