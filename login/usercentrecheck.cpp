/*
 * Runs each login check on its own thread and brings the answer back to the thread this object
 * lives in. The worker posts finish() to this object, which joins that worker and then calls
 * m_answer. m_running and m_last have no lock, so start() must be called on the thread that runs
 * finish().
 */
#include "usercentrecheck.h"

#include <climits>

#include "cuserdatacenterinterface.h"
#include "threadstart.h"

UserCentreCheck::UserCentreCheck(Answer answer, QObject* parent)
    : QObject(parent), m_answer(std::move(answer)) {}

UserCentreCheck::~UserCentreCheck() {
    // An answer still queued goes with this object.
    m_cancel.cancel();
    // The workers use this and m_cancel, so they must end before the members go; destroying a
    // joinable std::thread would also terminate the program.
    for (auto& running : m_running) running.second.join();
}

int UserCentreCheck::start(std::string account, std::string digest, std::string device) {
    // After INT_MAX the count restarts at 1, which avoids signed overflow and keeps 0 free.
    const int check = m_last = m_last == INT_MAX ? 1 : m_last + 1;
    m_running.emplace(check, StartThread([this, check, account, digest, device] {
                          LoginVerifyResult result;
                          CUserDataCenterInterface::GetInstance()->LoginVerify(account, digest, &result,
                                                                               device, &m_cancel);
                          // The result is captured by value because the worker's local is gone by
                          // the time the queued call runs.
                          QMetaObject::invokeMethod(
                              this, [this, check, result] { finish(check, result); }, Qt::QueuedConnection);
                      }));
    return check;
}

void UserCentreCheck::finish(int check, const LoginVerifyResult& result) {
    auto running = m_running.find(check);
    if (running != m_running.end()) {
        running->second.join();  // its last step was to send this answer
        m_running.erase(running);
    }
    m_answer(check, result);
}
