#pragma once

#include <atomic>

#include "sharedtext.h"

// Values of IMLoginState::status.
enum IMLoginStatus {
    kIMLoginStatusLoggedIn = 3,   // a login or an automatic re-login succeeded
    kIMLoginStatusLoggedOut = 4,  // logged out, or kicked out by the service
    kIMLoginStatusInit = 5,       // not logged in yet
    kIMLoginStatusUnlinked = 6,   // the link to the IM service dropped; the SDK links again by itself
    kIMLoginStatusFailed = 7,     // a login or an automatic re-login failed, not for want of a link
};

// The process-wide IM login record. `status` is written on the SDK thread and read on the GUI thread;
// `account` is written by ClientModule::Login on the GUI thread and read by the login callback on the
// SDK thread, so both are safe to share.
struct IMLoginState {
    SharedText account;  // the IM account of the latest login request (the user id in decimal)
    std::atomic<int> status{kIMLoginStatusInit};
};

// Made before main runs and never freed.
extern IMLoginState* const g_pIMLoginState;
