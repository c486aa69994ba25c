#pragma once

#include <QString>

// What the login window hands to UserSelf::SendLoginRequest. Only the login type is read there: the
// account and the user id come from the profile.
struct LoginInfo {
    QString account;
    QString password;
    int loginType = 0;  // 0 log in, 1 log out
};
