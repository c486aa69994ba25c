#pragma once

#include <string>

#include "loginverifyresult.h"
#include "userdetailmodifyresult.h"

class HttpCancel;

// The two synchronous calls to the user centre. Each blocks the calling thread until the reply or the
// HTTP client's time-outs (10 s); base addresses come from service.ini (UserCentreUrl, AuthCentreUrl).
class CUserDataCenterInterface {
public:
    static CUserDataCenterInterface* GetInstance();

    // Login check with the account (UTF-8) and the password digest (PasswordDigest); both are escaped
    // here. `device`: the proof this machine got at its last sign-in of the account, if any, with which
    // the check is judged at once however many others guess at the account. Fills `result`.
    // `cancel` ends a check that waits for the centre at once (HttpClient).
    void LoginVerify(std::string account, std::string passwd, LoginVerifyResult* result,
                     std::string device = std::string(), HttpCancel* cancel = nullptr);
    // Profile change: POSTs "token=" + token + fields, where fields is a run of "&name=value" with
    // values already escaped by the caller. Fills `result`.
    void UserBaseDataModify(std::string token, std::string fields, UserDetailModifyResult* result);

private:
    CUserDataCenterInterface() = default;
    CUserDataCenterInterface(const CUserDataCenterInterface&) = delete;
    CUserDataCenterInterface& operator=(const CUserDataCenterInterface&) = delete;
};
