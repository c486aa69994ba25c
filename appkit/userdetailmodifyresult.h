#pragma once

#include <string>

// The authentication centre's answer to a profile change. An empty account after ok means the reply
// carried no user detail.
struct UserDetailModifyResult {
    bool ok = false;
    // The libcurl code on a transport failure, else 0; a refusal by the server leaves it unchanged.
    int code = 0;
    std::string msg;
    std::string account;
    std::string email;
    int gender = 2;
    std::string icon;  // avatar URL
    std::string nick;
    std::string signature;
};
