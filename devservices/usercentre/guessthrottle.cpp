#include "guessthrottle.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>

constexpr GuessThrottle::Limits GuessThrottle::kAccountLimits;
constexpr GuessThrottle::Limits GuessThrottle::kNetworkLimits;

GuessThrottle::GuessThrottle(int accountCapacity, int networkCapacity, int deviceCapacity)
    : m_salt(16, Qt::Uninitialized),
      m_accounts(accountCapacity),
      m_networks(networkCapacity),
      m_devices(deviceCapacity) {
    // Keys are salted so that no caller can pick texts that share an entry with someone else's.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_salt.data()), m_salt.size() / 4);
}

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
        lane.drainedAt += drained * limits.drainMs;
    }
}

void GuessThrottle::count(Lane& lane, const Limits& limits, qint64 judgedAt) {
    ++lane.wrong;
    if (lane.wrong <= limits.freeGuesses) return;
    const int doublings = std::min(lane.wrong - limits.freeGuesses - 1, 3);
    lane.waitsUntil =
        std::max(lane.waitsUntil,
                 judgedAt + std::min<qint64>(qint64(limits.firstWaitMs) << doublings, limits.maxWaitMs));
}

GuessThrottle::Verdict GuessThrottle::judge(const Caller& caller, bool right, qint64 now) {
    Lane* lanes[2] = {};
    const Limits* limits[2] = {};
    int n = 0;
    if (caller.device) {
        lanes[n] = &m_devices.touch(caller.device);
        limits[n++] = &kAccountLimits;
    } else {
        lanes[n] = &m_accounts.touch(key('a', caller.account));
        limits[n++] = &kAccountLimits;
        lanes[n] = &m_networks.touch(key('n', network(caller.address)));
        limits[n++] = &kNetworkLimits;
    }

    Verdict verdict;
    verdict.judgedAt = now;
    int maxWaitMs = 0;
    for (int i = 0; i < n; ++i) {
        drain(*lanes[i], *limits[i], now);
        verdict.judgedAt = std::max(verdict.judgedAt, lanes[i]->waitsUntil);
        maxWaitMs = std::max(maxWaitMs, limits[i]->maxWaitMs);
    }
    if (verdict.judgedAt - now > maxWaitMs) {
        verdict.read = false;
        verdict.nextAt = verdict.judgedAt;
        return verdict;
    }
    if (right) {
        // The account's count is of wrong passwords in a row; a network's drains only with time, since
        // one right password there says nothing of the others guessing beside it.
        lanes[0]->wrong = 0;
        lanes[0]->waitsUntil = 0;
    } else {
        for (int i = 0; i < n; ++i) count(*lanes[i], *limits[i], verdict.judgedAt);
    }
    verdict.nextAt = verdict.judgedAt;
    for (int i = 0; i < n; ++i) verdict.nextAt = std::max(verdict.nextAt, lanes[i]->waitsUntil);
    return verdict;
}
