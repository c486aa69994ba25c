#pragma once

// Plain int codes that travel in the session object's classroom signals.

// Answer to the access-lesson request.
typedef int ClassLinkStatus;
namespace ClassLink {
enum : int { Granted = 1, Refused = 2 };
}

// The enter-lesson handle status.
typedef int ClassLoginType;
namespace ClassLogin {
enum : int { Leave = 0, Enter = 1 };
}

// The lesson state of the start-lesson answer.
typedef int ClassStatus;
namespace ClassState {
enum : int { Over = 0, Begun = 1 };
}
