#pragma once

#include <cstdint>
#include <string>

// The user centre's answer to a login check. Texts are the reply's UTF-8 bytes as received.
struct LoginVerifyResult {
    bool ok;
    // On failure: the reply's status when not 0, else the libcurl code, else 0 (empty or unreadable reply).
    int code;
    int64_t userId;
    std::string account;
    std::string nick;
    std::string sex;  // "m", "f", "unknow", or empty for an unknown code
    std::string email;
    std::string phone;
    std::string qq;
    std::string ico;   // avatar URL
    std::string mark;  // signature
    std::string token;
    // The proof of this device to show at the account's next check ("device"); empty when none came.
    std::string device;
    // A check refused for too many attempts: the seconds the user centre asks to wait ("retryAfter").
    int retryAfter;

    LoginVerifyResult() : ok(false), code(0), userId(0), retryAfter(0) {}
};
