/*
 * Splits the accounts into batches and finds the one moment per round when the sessions are to be
 * asked. start() opens the round, then answered() or takeSessionsDue() closes it, whichever comes
 * first; both set m_sessionsAsked, so the other returns false afterwards.
 */
#include "friendcardbatches.h"

#include <algorithm>

std::vector<std::list<std::string>> FriendCardBatches::start(const std::list<std::string>& accounts) {
    std::vector<std::list<std::string>> batches;
    m_pending.clear();
    m_round = true;
    m_sessionsAsked = false;
    for (const std::string& account : accounts) {
        // 310 accounts make batches of 150, 150 and 10; no accounts make none.
        if (batches.empty() || batches.back().size() == kBatchSize) {
            batches.emplace_back();
            m_pending.emplace_back();
        }
        batches.back().push_back(account);
        m_pending.back().insert(account);
    }
    return batches;
}

bool FriendCardBatches::answered(const std::vector<std::string>& accounts) {
    // A round without batches is never completed here; takeSessionsDue() has to end it.
    if (!m_round || m_sessionsAsked || m_pending.empty()) return false;
    // One matching account clears its whole batch, so accounts absent from the answer do not hold
    // up the round.
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [&](const std::set<std::string>& batch) {
                                       return std::any_of(
                                           accounts.begin(), accounts.end(),
                                           [&](const std::string& a) { return batch.count(a); });
                                   }),
                    m_pending.end());
    if (!m_pending.empty()) return false;
    m_sessionsAsked = true;
    return true;
}

bool FriendCardBatches::takeSessionsDue() {
    if (!m_round || m_sessionsAsked) return false;
    m_sessionsAsked = true;
    m_pending.clear();
    return true;
}
