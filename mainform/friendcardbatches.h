#pragma once

#include <list>
#include <set>
#include <string>
#include <vector>

// The friends' name cards are asked in batches after each friend-list answer; the recent sessions are
// asked once all batches of that round are answered. A batch the IM layer never answers (it drops an
// empty answer) must not keep the session page empty: the main window also asks on a timeout.
class FriendCardBatches {
public:
    static constexpr std::size_t kBatchSize = 150;

    // A new round for `accounts`: the batches to ask, in order. With no accounts the sessions are due at
    // once (sessionsDue).
    std::vector<std::list<std::string>> start(const std::list<std::string>& accounts);

    // A card answer holding these accounts: the batches it belongs to are answered. True once per round,
    // when this answer completes it: the sessions are to be asked now.
    bool answered(const std::vector<std::string>& accounts);

    // The sessions have not been asked in this round yet and are to be asked now (no batch, or the wait
    // for the missing answers is over): true once per round.
    bool takeSessionsDue();

    bool waiting() const { return m_round && !m_sessionsAsked; }

private:
    std::vector<std::set<std::string>> m_pending;
    bool m_round = false;
    bool m_sessionsAsked = false;
};
