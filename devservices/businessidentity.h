#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// What the user centre tells the business server: which accounts' passwords it has just checked. The
// business login carries no password, so a login is taken only on the strength of such a check. Both
// services of one host run on the host's one thread, so each thread has its own (another host in the same
// process, as in a test, shares nothing). The clock is theirs too, so that tests can move it.
class BusinessIdentity {
public:
    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;
    // How long a password check stands for a login.
    static constexpr qint64 kCheckValidMs = 60 * 1000;

    static BusinessIdentity& onThisThread();

    qint64 now() const;
    // Null: the steady clock again.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The account's password was found right; the check stands from `at` (when its answer goes out).
    void passwordChecked(const QString& account, qint64 at);
    // Uses up one check of the account that stands now and is less than a minute old; false when none.
    bool takeCheck(const QString& account);

private:
    void prune(QList<qint64>& checks, qint64 now) const;

    Clock m_clock;
    QHash<QString, QList<qint64>> m_checks;  // account -> times of unused checks
};
