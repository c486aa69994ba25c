#pragma once

#include <QString>

namespace kvos {

// One login per account on this machine: an exclusive flock on a file in the user's runtime directory, named
// by a hash of the account. The kernel drops the lock when its holder exits or crashes, so a crashed client
// never locks its account out. Accounts are compared exactly (letter case counts).
class AccountLock {
public:
    AccountLock() = default;
    ~AccountLock();
    AccountLock(const AccountLock&) = delete;
    AccountLock& operator=(const AccountLock&) = delete;

    // Takes the lock of `account`, giving up a lock of another account first. False when someone else holds
    // it (another process, or another AccountLock of this process) or the lock file cannot be opened.
    bool tryLock(const QString& account);
    void release();

    bool isHeld() const { return m_fd >= 0; }
    QString account() const { return m_account; }

    static QString lockFilePath(const QString& account);

private:
    int m_fd = -1;
    QString m_account;
};

}  // namespace kvos
