#pragma once

// Counts heartbeats that went out without an answer and latches the network warning: it is due from the
// fourth unanswered heartbeat on, shown once, and shown again only after the link reported itself restored.
class HeartbeatLatch {
public:
    static constexpr int kAllowedMisses = 3;

    // A heartbeat goes out. True when the warning is due (the earlier ones went unanswered).
    bool beat();
    // Any answer, with or without classes.
    void answered() { m_missed = 0; }
    // True when the warning is to be shown now: not shown since the last restore.
    bool warn();
    // The link is back. True when the restored notice is to be shown: a warning is standing.
    bool restore();

    int missed() const { return m_missed; }
    bool warned() const { return m_warned; }

private:
    int m_missed = 0;
    bool m_warned = false;
};
