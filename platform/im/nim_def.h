#pragma once

namespace nim {

// Result code of SDK callbacks and of the IM service's replies; 200 is success. Codes the service sends
// that have no name here pass through unchanged, hence the fixed underlying type.
enum NIMResCode : int {
    kNIMResSuccess = 200,
    kNIMResUidPassError = 302,
    kNIMResForbidden = 403,
    kNIMResNotExist = 404,
    kNIMResTimeoutError = 408,
    kNIMResParameterError = 414,
    kNIMResConnectionError = 415,
    kNIMResExist = 417,
    kNIMResUnknownError = 500,
};

// Client type this SDK logs in with (a desktop client).
enum NIMClientType : int {
    kNIMClientTypeDefault = 0,
    kNIMClientTypePC = 4,
};

}  // namespace nim
