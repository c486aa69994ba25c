#pragma once

#include <QString>

// Counts heartbeats that went out without an answer and latches the network warning: it is due from the
// fourth unanswered heartbeat on, shown once, and shown again only after the link reported itself restored.
// A live link left unanswered that long is dropped and made again (a program other than the business server
// may hold its port since the services restarted); a tip is due only when that did not help.
class HeartbeatLatch {
public:
    static constexpr int kAllowedMisses = 3;

    // A heartbeat goes out. True when the warning is due (the earlier ones went unanswered).
    bool beat();
    // Any answer, with or without classes. True when the restored notice is to be shown: the link was made
    // again under a standing warning, and this is its first answer.
    bool answered();
    // True when the warning is to be shown now: not shown since the last restore.
    bool warn();
    // The link is back. True when the restored notice is to be shown: a warning is standing. The link made
    // again here is no news until it is answered.
    bool restore();

    // Before a heartbeat goes out on a connected link: the last kAllowedMisses went unanswered, so the link
    // is to be made again first.
    bool relinkDue() const { return m_missed >= kAllowedMisses && m_missed % kAllowedMisses == 0; }
    // The link was made again to `where` ("" when it could not be). True when the tip is due: it could not
    // be made, or it was made to the same place as the last time with no answer since; once until an answer.
    bool remade(const QString& where);

    int missed() const { return m_missed; }
    bool warned() const { return m_warned; }

private:
    int m_missed = 0;
    bool m_warned = false;
    QString m_remadeTo;  // since the last answer
    bool m_relinkTipped = false;
    bool m_remaking = false;  // the link made again has not reported itself back yet
};
