#pragma once

#include <QByteArray>
#include <QHostAddress>

#include "recenttable.h"

// Slows password guessing at the login check. Every check is counted against its account (any text,
// known account or not, so that the answers tell nothing of which exist) whatever address it comes
// from, and against the caller's network (the /24 of an IPv4 address, the /64 of an IPv6 one) as a
// second bound on guessing at many accounts. A check that proves it comes from a device the account
// signed in on before is counted against that device alone: someone else's guessing never holds up the
// owner's usual client. Past a lane's free guesses each wrong password pushes its next judgement back,
// doubling up to maxWaitMs; wrong guesses drain away one per drainMs. All state sits in fixed-capacity
// tables (the entry used longest ago gives way), so a check costs the same however many callers came.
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
    static constexpr int kAccountCapacity = 1 << 16;
    static constexpr int kNetworkCapacity = 1 << 16;
    static constexpr int kDeviceCapacity = 1 << 14;

    struct Caller {
        QByteArray account;
        QHostAddress address;
        quint64 device = 0;  // a proven device's key; 0: none proven
    };
    struct Verdict {
        // False: the check would be held past maxWaitMs, behind others sent side by side; it is
        // answered at once, unread, and counts for nothing.
        bool read = true;
        qint64 judgedAt = 0;  // when the check is read (or, unread, when it could be)
        qint64 nextAt = 0;    // when the caller's next check can be judged
    };

    explicit GuessThrottle(int accountCapacity = kAccountCapacity, int networkCapacity = kNetworkCapacity,
                           int deviceCapacity = kDeviceCapacity);

    // Judges a check whose password was `right`, arriving at `now` (milliseconds).
    Verdict judge(const Caller& caller, bool right, qint64 now);

    // The network an address is counted in: its /24 or /64.
    static QByteArray network(const QHostAddress& address);
    int accountsHeld() const { return m_accounts.size(); }
    int networksHeld() const { return m_networks.size(); }

private:
    struct Lane {
        int wrong = 0;
        qint64 waitsUntil = 0;
        qint64 drainedAt = 0;
    };
    quint64 key(char kind, const QByteArray& text) const;
    static void drain(Lane& lane, const Limits& limits, qint64 now);
    static void count(Lane& lane, const Limits& limits, qint64 judgedAt);

    QByteArray m_salt;
    RecentTable<Lane> m_accounts;
    RecentTable<Lane> m_networks;
    RecentTable<Lane> m_devices;
};
