#pragma once

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>

namespace kvos {
class DataProtection;
}

// The accounts that logged in on this machine, at most three, in "loginData.db" in the working directory,
// with each password when the user asked to remember it. Passwords are stored protected for the current user;
// clear values written by older versions are still read. GUI thread only.
class NamePasswordInformation : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // The process-wide store over "loginData.db", opened on first use.
    static NamePasswordInformation* instance();

    // A store over `databaseFile` with its own named connection. `protection` null: the current user's.
    explicit NamePasswordInformation(const QString& databaseFile = QStringLiteral("loginData.db"),
                                     kvos::DataProtection* protection = nullptr, QObject* parent = nullptr);
    ~NamePasswordInformation() override;

    bool connectAndOpenSql();
    void readSqliteDate();
    QString getPassWd(const QString& account);
    void writeSqliteData(const QString& account, const QString& password);
    bool deleteData(const QString& account);
    // The proof of this device that the user centre gave at the account's last sign-in here, sealed like
    // the passwords and kept while the account is remembered; empty when none is held or it cannot be
    // unsealed.
    QString deviceProof(const QString& account);
    // Keeps the proof for a remembered account; an empty one keeps the proof held.
    void writeDeviceProof(const QString& account, const QString& proof);

    // Row times come from here (local time); tests set a fixed clock.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    bool isOpen() const { return accountDatabase.isOpen(); }

    // Filled by readSqliteDate.
    QString currentAccount;
    QString currentPassword;
    QStringList accountList;

private:
    QString protectPassword(const QString& password);
    bool exec(QSqlQuery& query);
    QString readPassword(const QString& stored);

    QSqlDatabase accountDatabase;
    QString m_databaseFile;
    QString m_connectionName;
    kvos::DataProtection* m_protection;
    Clock m_clock;
};
