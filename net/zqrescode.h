#pragma once

// The client's status and result code, shared by the session object and the login window. These are the
// values the business link produces; the login window adds its own for its login steps.
typedef int ZQResCode;

namespace ZQRes {
enum : int {
    LinkIdle = 1000,    // idle, or a connect attempt under way
    SvrRefused = 1100,  // refused, or an invalid network name
    ConnectTimeout = 1101,
    ConnectError = 1103,
    SvrConnected = 1105,
    LinkFailed = 1106,  // send or receive failure
    LoginFailed = 1199,
    VersionTooLow = 1201,
    AccountOrPasswordError = 1301,
    UserCentreUnreachable = 1404,  // the server could not reach the user centre
    UnknownError = 1500,
    UserCentreError = 1600,
};
}  // namespace ZQRes
