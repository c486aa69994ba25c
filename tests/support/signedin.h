#pragma once

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

// The sign-in tokens this test process's clients hold, by user id in decimal: the business peers put the
// token of each sign-in here, and the raw live and IM peers of the same users show it at their logins, as
// the user's own client would.
inline QHash<QString, QString>& SignedInTokensLocked(QMutex** lock) {
    static QMutex mutex;
    static QHash<QString, QString> tokens;
    *lock = &mutex;
    return tokens;
}

inline void RememberSignIn(const QString& userId, const QString& token) {
    QMutex* lock;
    QHash<QString, QString>& tokens = SignedInTokensLocked(&lock);
    QMutexLocker locker(lock);
    tokens.insert(userId, token);
}

// Empty when no client of this process signed the user in.
inline QString SignedInToken(const QString& userId) {
    QMutex* lock;
    QHash<QString, QString>& tokens = SignedInTokensLocked(&lock);
    QMutexLocker locker(lock);
    return tokens.value(userId);
}
