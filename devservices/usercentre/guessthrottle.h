#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "recenttable.h"

// Slows password guessing at the login check. Every check is counted against the account its name
// resolves to (any text, known account or not, so that the answers tell nothing of which exist)
// whatever address it comes from, and against the caller's network (the /24 of an IPv4 address, the
// /64 of an IPv6 one) as a second bound on guessing at many accounts. A check that proves it comes from
// a device the account signed in on before is counted against that device alone: someone else's
// guessing never holds up the owner's usual client. Past a lane's free guesses each wrong password
// pushes its next judgement back, doubling up to maxWaitMs; wrong guesses drain away one per drainMs.
// A count is never pushed out by someone else's checks: accounts that exist are counted in a table
// that keeps them all (it holds no more than the accounts), each with its own few devices, so a member
// minting proofs with its own sign-ins flushes only its own; made-up names are counted in a fixed array
// of counters by salted hash, which no flood can empty (it can only make made-up names share counts).
// Only networks sit in a table where the entry used longest ago gives way. A check answered unread
// makes no entry, and the checks held for their judgement are capped per address and in all. Nothing
// grows with the number of callers, so a check costs the same however many came.
class GuessThrottle {
public:
    struct Limits {
        int freeGuesses;
        int firstWaitMs;
        int maxWaitMs;
        qint64 drainMs;
    };
    static constexpr Limits kAccountLimits{5, 1000, 8000, 10 * 60 * 1000};
    static constexpr Limits kNetworkLimits{30, 1000, 8000, 20 * 1000};
    static constexpr int kMadeUpCounters = 1 << 16;
    static constexpr int kNetworkCapacity = 1 << 16;
    static constexpr int kDevicesPerAccount = 16;
    // Checks held at once from one address (an IPv6 address counts by its /64) and in all; past either,
    // a check that would be held is answered at once, unread.
    static constexpr int kHeldPerAddress = 16;
    static constexpr int kHeldInAll = 512;

    struct Caller {
        QByteArray account;  // the name the check resolves to
        QHostAddress address;
        quint64 device = 0;  // a proven device's key; 0: none proven
        bool known = false;  // the account exists
    };
    struct Verdict {
        // False: the check would be held past maxWaitMs, behind others sent side by side, or too many
        // are held already; it is answered at once, unread, and counts for nothing.
        bool read = true;
        qint64 judgedAt = 0;  // when the check is read (or, unread, when it could be)
        qint64 nextAt = 0;    // when the caller's next check can be judged
    };

    explicit GuessThrottle(int networkCapacity = kNetworkCapacity);

    // Judges a check whose password was `right`, arriving at `now` (milliseconds). `id` names a check
    // that is held (see holding()); empty: none.
    Verdict judge(const Caller& caller, bool right, qint64 now, const QByteArray& id = {});
    // Whether a check named `id` is held at `now`.
    bool holding(const QByteArray& id, qint64 now);

    // The network an address is counted in: its /24 or /64.
    static QByteArray network(const QHostAddress& address);
    int accountsHeld() const { return int(m_known.size()); }
    int networksHeld() const { return m_networks.size(); }
    int checksHeld() const { return int(m_holds.size()); }

private:
    struct Lane {
        int wrong = 0;
        qint64 waitsUntil = 0;
        qint64 drainedAt = 0;
    };
    struct KnownAccount {
        Lane lane;
        RecentTable<Lane> devices{kDevicesPerAccount};
    };
    // The lanes a check is counted on, null where there is none yet.
    struct Lanes {
        Lane* lane[2] = {};
        const Limits* limits[2] = {};
        int n = 0;
    };
    struct Hold {
        qint64 until;
        quint64 address;
        quint64 id;
        bool operator>(const Hold& other) const { return until > other.until; }
    };

    quint64 key(char kind, const QByteArray& text) const;
    // With `make`, missing lanes are made.
    Lanes lanes(const Caller& caller, bool make);
    void release(qint64 now);
    static void drain(Lane& lane, const Limits& limits, qint64 now);
    static void count(Lane& lane, const Limits& limits, qint64 judgedAt);

    QByteArray m_salt;
    std::unordered_map<quint64, KnownAccount> m_known;
    std::vector<Lane> m_madeUp;
    RecentTable<Lane> m_networks;
    std::priority_queue<Hold, std::vector<Hold>, std::greater<Hold>> m_holds;  // soonest first
    std::unordered_map<quint64, int> m_holdsByAddress;
    std::unordered_map<quint64, int> m_holdsById;
};
