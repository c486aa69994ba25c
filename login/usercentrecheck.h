#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <string>
#include <thread>

#include "httpcancel.h"
#include "loginverifyresult.h"

// The login window's user-centre checks, each on a thread of its own: the centre may hold a check for
// seconds while the account is being guessed at, and the window (Cancel included) must answer meanwhile.
// Answers come back on the owner's thread with the number of their check; a check the window no longer
// waits for runs to its end and its answer is left unread. Those still running when the window goes are
// cancelled, so that closing the application never waits for the centre.
class UserCentreCheck : public QObject {
public:
    using Answer = std::function<void(int check, const LoginVerifyResult& result)>;

    explicit UserCentreCheck(Answer answer, QObject* parent = nullptr);
    // Cancels the checks still running and waits for their threads, which end at once.
    ~UserCentreCheck() override;

    // Starts a check (CUserDataCenterInterface::LoginVerify); its number, never 0.
    int start(std::string account, std::string digest, std::string device);

private:
    void finish(int check, const LoginVerifyResult& result);

    Answer m_answer;
    int m_last = 0;
    std::map<int, std::thread> m_running;
    HttpCancel m_cancel;
};
