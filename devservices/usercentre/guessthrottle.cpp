/*
 * Decides when a password check is judged, from wrong guesses counted in lanes: one for the
 * account, made-up name or proven device and, where no device is proven, one for the network.
 * judge() finds the lanes without making them, drains them and takes the latest waitsUntil as the
 * moment of judgement. A check due too late or over the hold caps leaves there; the others make
 * their missing lanes, then clear the first lane or count a wrong guess on each. Time comes from
 * the caller, so its calls must share one clock.
 */
#include "guessthrottle.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>

// lanes() takes the address of both, which before C++17 needs these definitions outside the class.
constexpr GuessThrottle::Limits GuessThrottle::kAccountLimits;
constexpr GuessThrottle::Limits GuessThrottle::kNetworkLimits;

GuessThrottle::GuessThrottle(int networkCapacity)
    : m_salt(16, Qt::Uninitialized), m_madeUp(size_t(kMadeUpCounters)), m_networks(networkCapacity) {
    // Keys are salted so that no caller can pick texts that share an entry with someone else's.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_salt.data()), m_salt.size() / 4);
}

// The kind ('a', 'n', 'h' or 'i') keeps equal texts of different uses apart; the first 8 bytes of
// the digest are the key.
quint64 GuessThrottle::key(char kind, const QByteArray& text) const {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(m_salt);
    hash.addData(&kind, 1);
    hash.addData(text);
    return qFromLittleEndian<quint64>(hash.result().constData());
}

QByteArray GuessThrottle::network(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);  // also for an IPv4-mapped IPv6 address
    if (isV4) {
        const quint32 prefix = v4 >> 8;
        return QByteArray("4") + char(prefix >> 16) + char(prefix >> 8) + char(prefix);
    }
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return QByteArray("6") + QByteArray(reinterpret_cast<const char*>(v6.c), 8);
}

void GuessThrottle::drain(Lane& lane, const Limits& limits, qint64 now) {
    if (lane.wrong == 0) {
        lane.drainedAt = now;
        return;
    }
    const qint64 drained = now > lane.drainedAt ? (now - lane.drainedAt) / limits.drainMs : 0;
    if (drained >= lane.wrong) {
        lane.wrong = 0;
        lane.drainedAt = now;
    } else {
        lane.wrong -= int(drained);
        // Only whole steps are taken off, so the rest counts towards the next: at 10 minutes a
        // step, 25 minutes drain 2 and leave 5 in hand.
        lane.drainedAt += drained * limits.drainMs;
    }
}

void GuessThrottle::count(Lane& lane, const Limits& limits, qint64 judgedAt) {
    ++lane.wrong;
    if (lane.wrong <= limits.freeGuesses) return;
    // For an account the 6th wrong guess waits 1 s, the 7th 2 s, the 8th 4 s and later ones 8 s;
    // the cap also keeps the shift small.
    const int doublings = std::min(lane.wrong - limits.freeGuesses - 1, 3);
    lane.waitsUntil =
        std::max(lane.waitsUntil,
                 judgedAt + std::min<qint64>(qint64(limits.firstWaitMs) << doublings, limits.maxWaitMs));
}

GuessThrottle::Lanes GuessThrottle::lanes(const Caller& caller, bool make) {
    Lanes lanes;
    auto add = [&](Lane* lane, const Limits& limits) {
        lanes.lane[lanes.n] = lane;
        lanes.limits[lanes.n++] = &limits;
    };
    const quint64 account = key('a', caller.account);
    KnownAccount* known = nullptr;
    if (caller.known) {
        auto found = m_known.find(account);
        if (found != m_known.end())
            known = &found->second;
        else if (make)
            known = &m_known[account];
    }
    // The device lane must stay at index 0, as the account lane below does: judge() clears that
    // one on a right password.
    if (caller.device && caller.known) {
        add(!known ? nullptr
            : make ? &known->devices.touch(caller.device)
                   : known->devices.find(caller.device),
            kAccountLimits);
        return lanes;
    }
    add(caller.known ? (known ? &known->lane : nullptr) : &m_madeUp[account % m_madeUp.size()],
        kAccountLimits);
    const quint64 network = key('n', GuessThrottle::network(caller.address));
    add(make ? &m_networks.touch(network) : m_networks.find(network), kNetworkLimits);
    return lanes;
}

void GuessThrottle::release(qint64 now) {
    auto drop = [](std::unordered_map<quint64, int>& counts, quint64 key) {
        auto found = counts.find(key);
        if (found != counts.end() && --found->second <= 0) counts.erase(found);
    };
    while (!m_holds.empty() && m_holds.top().until <= now) {
        drop(m_holdsByAddress, m_holds.top().address);
        drop(m_holdsById, m_holds.top().id);
        m_holds.pop();
    }
}

bool GuessThrottle::holding(const QByteArray& id, qint64 now) {
    release(now);
    return m_holdsById.count(key('i', id)) > 0;
}

GuessThrottle::Verdict GuessThrottle::judge(const Caller& caller, bool right, qint64 now,
                                            const QByteArray& id) {
    Verdict verdict;
    verdict.judgedAt = now;
    int maxWaitMs = 0;
    const Lanes found = lanes(caller, false);
    for (int i = 0; i < found.n; ++i) {
        maxWaitMs = std::max(maxWaitMs, found.limits[i]->maxWaitMs);
        if (!found.lane[i]) continue;
        drain(*found.lane[i], *found.limits[i], now);
        verdict.judgedAt = std::max(verdict.judgedAt, found.lane[i]->waitsUntil);
    }
    verdict.nextAt = verdict.judgedAt;
    // With 8 s to wait, a first check is held; if wrong, it moves waitsUntil to 16 s, and a second
    // one sent beside it is turned away here.
    if (verdict.judgedAt - now > maxWaitMs) {
        verdict.read = false;
        return verdict;
    }
    if (verdict.judgedAt > now) {
        // An IPv6 host commonly holds its whole /64.
        bool isV4 = false;
        const quint32 v4 = caller.address.toIPv4Address(&isV4);
        const quint64 address = key('h', isV4 ? QByteArray::number(v4) : network(caller.address));
        release(now);
        auto byAddress = m_holdsByAddress.find(address);
        if (int(m_holds.size()) >= kHeldInAll ||
            (byAddress != m_holdsByAddress.end() && byAddress->second >= kHeldPerAddress)) {
            verdict.read = false;
            return verdict;
        }
        const Hold hold{verdict.judgedAt, address, key('i', id)};
        m_holds.push(hold);
        ++m_holdsByAddress[hold.address];
        if (!id.isEmpty()) ++m_holdsById[hold.id];
    }

    // Looked up again only now, so that a check turned away above makes no entry. A new lane has
    // drainedAt 0; draining it sets that to now, or its first wrong guess would drain at once.
    const Lanes used = lanes(caller, true);
    for (int i = 0; i < used.n; ++i)
        if (used.lane[i] != found.lane[i]) drain(*used.lane[i], *used.limits[i], now);  // made just now
    if (right) {
        // The account's count is of wrong passwords in a row; a network's drains only with time, since
        // one right password there says nothing of the others guessing beside it.
        used.lane[0]->wrong = 0;
        used.lane[0]->waitsUntil = 0;
    } else {
        for (int i = 0; i < used.n; ++i) count(*used.lane[i], *used.limits[i], verdict.judgedAt);
    }
    for (int i = 0; i < used.n; ++i) verdict.nextAt = std::max(verdict.nextAt, used.lane[i]->waitsUntil);
    return verdict;
}
