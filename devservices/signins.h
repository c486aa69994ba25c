#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>

// Who is signed in: each passed login check of the user centre opens a sign-in with a random token, and
// the business, IM and live services take that token as the only proof that a request comes from the user
// it names. A newer sign-in of the account or a logout ends the older one. All services of one host run
// on the host's one thread, so each thread has its own (another host in the same process, as in a test,
// shares nothing). The clock is theirs too, so that tests can move it.
class SignIns {
public:
    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;

    static SignIns& onThisThread();

    qint64 now() const;
    // Null: the steady clock again.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Opens a sign-in of the account and returns its token (128 random bits in hex); the account's earlier
    // sign-in is gone.
    QByteArray signIn(qint64 userId, const QString& account);
    // Ends the user's sign-in if `token` is its token.
    void signOut(qint64 userId, const QByteArray& token);
    // Whether `token` is the user's current sign-in's; compared in constant time.
    bool holds(qint64 userId, const QByteArray& token) const;
    // The user whose current sign-in has this token, 0 when none.
    qint64 userOf(const QByteArray& token) const;
    QString accountOf(qint64 userId) const { return m_signIns.value(userId).account; }
    // The ticket with which a helper program the user's client starts proves itself for one class, valid
    // while this sign-in lasts; empty when the user is not signed in.
    QByteArray ticket(qint64 userId, int classId) const;

    // Told when a sign-in has ended, after it has: by its logout, or by a newer sign-in of the account.
    // Every service's sessions made under it end with it.
    enum class Ending { SignedOut, Replaced };
    using Listener = std::function<void(qint64 userId, Ending why)>;
    // Returns the id with which the listener is removed again.
    int addListener(Listener listener);
    void removeListener(int id);

    // Every sign-in with its account and token, for the next run on the same configuration folder
    // (DevServicesHost::keepIn), and back: a restart keeps the clients' tokens. What does not read as a
    // sign-in is dropped; no listener is told. Made again only after a change: it is asked every second.
    QJsonObject kept() const;
    void restore(const QJsonObject& kept);
    // A restart opens the kept sign-ins again only if the last run kept them at most this long before, as a
    // business session waits for its client's connection, and at most this many.
    static constexpr qint64 kKeptForMs = 2 * 60 * 1000;
    static constexpr int kMaxKept = 10000;
    // Counts the sign-ins opened and ended: what was made of them earlier holds while it stays.
    quint64 changes() const { return m_changes; }

    // A secret compared without an early exit.
    static bool sameSecret(const QByteArray& a, const QByteArray& b);

private:
    struct SignIn {
        QString account;
        QByteArray token;
    };
    void ended(qint64 userId, Ending why);

    Clock m_clock;
    QHash<qint64, SignIn> m_signIns;
    std::map<int, Listener> m_listeners;
    int m_lastListener = 0;  // by user id: at most one per account
    quint64 m_changes = 0;
    mutable QJsonObject m_kept;
    mutable quint64 m_keptAt = ~quint64(0);  // m_changes when m_kept was made
};
