/*
 * Keeps a short list of check times for each account, one store per thread. passwordChecked adds a
 * time and takeCheck spends one; both prune the account's list first, so stale times go only when
 * their account is used again.
 */
#include "businessidentity.h"

#include <algorithm>
#include <chrono>

namespace {
// A client checks once per login; more unused checks than this are of no use to anyone.
constexpr int kMaxChecksPerAccount = 8;
}  // namespace

BusinessIdentity& BusinessIdentity::onThisThread() {
    thread_local BusinessIdentity identity;
    return identity;
}

qint64 BusinessIdentity::now() const {
    if (m_clock) return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BusinessIdentity::prune(QList<qint64>& checks, qint64 now) const {
    // With now at 100000, a check from 40000 goes and one from 40001 stays.
    checks.erase(std::remove_if(checks.begin(), checks.end(),
                                [now](qint64 at) { return at <= now - kCheckValidMs; }),
                 checks.end());
}

void BusinessIdentity::passwordChecked(const QString& account, qint64 at) {
    QList<qint64>& checks = m_checks[account];
    prune(checks, now());
    if (checks.size() >= kMaxChecksPerAccount) checks.removeFirst();
    checks.append(at);
}

bool BusinessIdentity::takeCheck(const QString& account) {
    auto it = m_checks.find(account);
    if (it == m_checks.end()) return false;
    const qint64 current = now();
    prune(*it, current);
    // A check whose time is still ahead is passed over but kept for a later login.
    auto standing = std::find_if(it->begin(), it->end(), [current](qint64 at) { return at <= current; });
    const bool found = standing != it->end();
    if (found) it->erase(standing);
    if (it->isEmpty()) m_checks.erase(it);
    return found;
}
