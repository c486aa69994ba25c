/*
 * Turns the outcome of logins, re-logins, kick-outs and dropped links into IMLoginState::status
 * and signals. Where a callback changes the status, it does so before it emits, so a slot reads
 * the new state. Logins and automatic re-logins both report through signal_LoginCallback; a lost
 * link emits nothing and is passed to ChatRoomModule instead.
 */
#include "logincallback.h"

#include "chatroommodule.h"
#include "imloginstate.h"
#include "log.h"
#include "myusernamecard.h"
#include "usermodule.h"

namespace nim_zelquor {

void LoginCallback::OnLoginCallback(const nim::LoginRes& login_res) {
    LogWrite(LOG_DEBUG, "IM Login CallBack，ResCode = %d login_step = %d", login_res.res_code_,
             login_res.login_step_);
    if (login_res.res_code_ == nim::kNIMResSuccess) {
        // Success is also reported for steps before the last; those change no state and reach no
        // window.
        if (login_res.login_step_ != nim::kNIMLoginStepLoggedIn) return;
        g_pIMLoginState->status = kIMLoginStatusLoggedIn;
        nim::UserNameCard card;
        {
            // The account id is set and the card copied under one lock. The block ends before
            // UpdateMyUserNameCard, so the request is made from the copy without this lock held.
            std::lock_guard<std::recursive_mutex> lock(MyUserNameCardLock());
            MyUserNameCard().SetAccId(g_pIMLoginState->account.get());
            card = MyUserNameCard();
        }
        UserModule::UpdateMyUserNameCard(card);
        LogWrite(LOG_DEBUG, "IM Login CallBack, Login Succ   ResCode = %d ", login_res.res_code_);
        emit GetInstance()->signal_LoginCallback(login_res.res_code_);
        return;
    }
    // A failure counts at whatever step it comes, unlike a success.
    g_pIMLoginState->status = kIMLoginStatusFailed;
    LogWrite(LOG_DEBUG, "IM Login CallBack, Login Failed    ResCode = %d ", login_res.res_code_);
    emit GetInstance()->signal_LoginCallback(login_res.res_code_);
}

void LoginCallback::OnReloginCallback(const nim::LoginRes& login_res) {
    LogWrite(LOG_DEBUG, "IM Relogin callback function，ResCode = %d login_step = %d", login_res.res_code_,
             login_res.login_step_);
    if (login_res.res_code_ == nim::kNIMResSuccess) {
        if (login_res.login_step_ != nim::kNIMLoginStepLoggedIn) return;
        g_pIMLoginState->status = kIMLoginStatusLoggedIn;
        LogWrite(LOG_DEBUG, "IIM Relogin callback function，Login Success   ResCode = %d ",
                 login_res.res_code_);
        // The chat rooms hear of the new login before the windows do.
        ChatRoomModule::LoggedInAgain();
        emit GetInstance()->signal_LoginCallback(login_res.res_code_);
        return;
    }
    // Not linked yet: the SDK tries again by itself, unlike after a refusal. The services away (restarting)
    // is expected, not an error.
    const bool unlinked = login_res.res_code_ == nim::kNIMResConnectionError;
    // A connection error gives kIMLoginStatusUnlinked (6) and a warning; another failure gives
    // kIMLoginStatusFailed (7) and an error in the log.
    g_pIMLoginState->status = unlinked ? kIMLoginStatusUnlinked : kIMLoginStatusFailed;
    LogWrite(unlinked ? LOG_WARMING : LOG_ERROR,
             "IIM Relogin callback function，Login Failed   ResCode = %d ", login_res.res_code_);
    emit GetInstance()->signal_LoginCallback(login_res.res_code_);
    // Comes after signal_LoginCallback, so a refused token sends two signals: slots see the failed
    // login first, then the lost sign-in. A connection error sends just the first.
    if (login_res.res_code_ == nim::kNIMResUidPassError)
        emit GetInstance()->signal_SignInLost(login_res.res_code_);
}

// FriendModule's direct connection to this signal empties the friend cache on this thread.
void LoginCallback::OnKickoutCallback(const nim::KickoutRes& res) {
    LogWrite(
        LOG_DEBUG,
        "IM Was kicked out of the callback function and kicked out  。client_type =%d ，kicOutReason =%d",
        res.client_type_, res.kick_reason_);
    g_pIMLoginState->status = kIMLoginStatusLoggedOut;
    emit GetInstance()->signal_KickoutCallback(res);
}

// Windows get no signal here; they can read the change from the status.
void LoginCallback::OnDisconnectCallback() {
    LogWrite(LOG_DEBUG, "IM Dropping the callback function, dropped.");
    g_pIMLoginState->status = kIMLoginStatusUnlinked;
    ChatRoomModule::LinkLost();
}

void LoginCallback::OnMultispotLoginCallback(const nim::MultiSpotLoginRes& res) {
    // Without other clients there is nothing to show, so no signal is sent.
    if (res.other_clients_.empty()) return;
    LogWrite(LOG_DEBUG, "IM Multiple login callback function, multiple login  ");
    emit GetInstance()->signal_MultispotLoginCallback(res);
}

void LoginCallback::OnKickoutOtherClientCallback(const nim::KickOtherRes& res) {
    // A failed request, or one that removed no device, is dropped without a signal.
    if (res.res_code_ != nim::kNIMResSuccess || res.device_ids_.empty()) return;
    LogWrite(
        LOG_DEBUG,
        "IM Multiterminal kicked off the assembly line the callback function, the other end is to kick off "
        "the assembly line  ");
    emit GetInstance()->signal_KickoutOtherClientCallback(res);
}

// The status becomes logged out whatever res_code says; the code is passed on for the slots to
// judge.
void LoginCallback::OnLogoutCallback(nim::NIMResCode res_code) {
    LogWrite(LOG_DEBUG, "IM LogOut CallBack。Res_code = %d", res_code);
    g_pIMLoginState->status = kIMLoginStatusLoggedOut;
    emit GetInstance()->signal_LogoutCallback(res_code);
}

}  // namespace nim_zelquor
