#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <string>
#include <thread>

#include "loginverifyresult.h"

// The login window's user-centre checks, each on a thread of its own: the centre may hold a check for
// seconds while the account is being guessed at, and the window (Cancel included) must answer meanwhile.
// Answers come back on the owner's thread with the number of their check; a check the window no longer
// waits for runs to its end and its answer is left unread.
class UserCentreCheck : public QObject {
public:
    using Answer = std::function<void(int check, const LoginVerifyResult& result)>;

    explicit UserCentreCheck(Answer answer, QObject* parent = nullptr);
    // Waits for the checks still running; each ends within the HTTP client's time-outs.
    ~UserCentreCheck() override;

    // Starts a check (CUserDataCenterInterface::LoginVerify); its number, never 0.
    int start(std::string account, std::string digest, std::string device);

private:
    void finish(int check, const LoginVerifyResult& result);

    Answer m_answer;
    int m_last = 0;
    std::map<int, std::thread> m_running;
};
