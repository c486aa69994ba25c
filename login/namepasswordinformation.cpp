/*
 * Keeps a short list of remembered accounts in a SQLite file: one table holds account, password
 * and time of last save, a second one holds a device proof for each account. Passwords and proofs
 * pass through the data protection and Base64 on their way in and back out. The constructor opens
 * the database; if that fails, reads give empty results and writes do nothing. The current
 * account, its password and the account list are a snapshot that only readSqliteDate refreshes, so
 * it has to be called again after a write or delete.
 */
#include "namepasswordinformation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

#include "dataprotection.h"
#include "log.h"
#include "serviceconfig.h"

namespace {

// Successes are debug lines, off unless QT_LOGGING_RULES="kelvora.logindata.debug=true"; failures show.
Q_LOGGING_CATEGORY(lcLoginData, "kelvora.logindata", QtInfoMsg)

const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss";

// Qt finds connections by name, and adding one under a name in use replaces the older one. The
// counter gives each store its own, starting with kv_loginData_0.
QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("kv_loginData_%1").arg(counter.fetch_add(1));
}

}  // namespace

NamePasswordInformation* NamePasswordInformation::instance() {
    static NamePasswordInformation* store = new NamePasswordInformation;
    return store;
}

NamePasswordInformation::NamePasswordInformation(const QString& databaseFile,
                                                 kvos::DataProtection* protection, QObject* parent)
    : QObject(parent),
      m_databaseFile(databaseFile),
      m_connectionName(nextConnectionName()),
      m_protection(protection ? protection : &kvos::DataProtection::ForCurrentUser()),
      m_clock([] { return QDateTime::currentDateTime(); }) {
    connectAndOpenSql();
}

NamePasswordInformation::~NamePasswordInformation() {
    if (accountDatabase.isValid()) {
        accountDatabase.close();
        // The member must let go of the connection first: removeDatabase expects no QSqlDatabase
        // object still to be using it.
        accountDatabase = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// May be called again: an open database returns at once, and after a failure the whole sequence is
// tried anew.
bool NamePasswordInformation::connectAndOpenSql() {
    if (accountDatabase.isOpen()) return true;
    const QString password = ServiceConfig::Instance().Value("LoginDataPassword");
    if (password.isEmpty()) {
        LogWrite(LOG_ERROR, "remembered accounts off: LoginDataPassword missing in service.ini");
        return false;
    }
    // The file holds the remembered passwords: create it for the owner alone before SQLite opens it (its
    // journal takes the same mode), and close up a file an older version left open to others.
    const QByteArray path = QFile::encodeName(m_databaseFile);
    int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A failure here does not end the opening; whether the file is usable is decided by open()
    // below. The descriptor is closed before SQLite opens the file, because closing it later would
    // drop the POSIX locks this process holds on that file.
    if (fd >= 0) {
        fchmod(fd, 0600);
        close(fd);
    }

    // A connection left from a failed earlier attempt is used again instead of being registered
    // twice.
    if (!accountDatabase.isValid()) accountDatabase = QSqlDatabase::addDatabase("QSQLITE", m_connectionName);
    accountDatabase.setDatabaseName(m_databaseFile);
    accountDatabase.setUserName("root");
    accountDatabase.setPassword(password);
    if (!accountDatabase.open()) {
        qCWarning(lcLoginData) << "Open DataBase Failed";
        return false;
    }
    // The device proofs sit beside the accounts, in a table of their own.
    if (!accountDatabase.tables().contains(QStringLiteral("loginDevice"))) {
        QSqlQuery devices(accountDatabase);
        if (!devices.exec("create table loginDevice (id varchar(100) primary key, device text)"))
            qCWarning(lcLoginData) << devices.lastError().text();
    }
    // Every start after the first finds the table: creating it again would only fail.
    if (accountDatabase.tables().contains(QStringLiteral("loginData"))) return true;
    QSqlQuery query(accountDatabase);
    if (query.exec("create table loginData (id varchar(100) primary key, password varchar(100), loginData "
                   "vachar(100))"))
        qCDebug(lcLoginData) << "Create loginData.db Success";
    else
        qCWarning(lcLoginData) << "Create loginData.db Failed";
    return true;
}

// The fields are cleared first, so a closed database or a failed query leaves them empty rather
// than stale.
void NamePasswordInformation::readSqliteDate() {
    currentAccount.clear();
    currentPassword.clear();
    accountList.clear();
    if (!accountDatabase.isOpen()) return;

    QSqlQuery query(accountDatabase);
    if (query.exec(
            "select id,password from loginData where loginData = (select max(loginData) from loginData) ")) {
        // Accounts saved within the same second share the maximum; the last row returned then
        // becomes the current one.
        while (query.next()) {
            currentAccount = query.value(0).toString();
            currentPassword = readPassword(query.value(1).toString());
        }
    } else {
        qCWarning(lcLoginData) << query.lastError().text();
        currentAccount.clear();
        currentPassword.clear();
    }

    QSqlQuery list(accountDatabase);
    if (list.exec("select id from loginData order by loginData desc")) {
        while (list.next()) accountList.append(list.value(0).toString());
    } else {
        qCWarning(lcLoginData) << list.lastError().text();
        accountList.clear();
    }
}

// An empty result can mean an unknown account, one stored without a password, a closed database or
// a failed query.
QString NamePasswordInformation::getPassWd(const QString& account) {
    if (!accountDatabase.isOpen()) return QString();
    QSqlQuery query(accountDatabase);
    query.prepare("select password from loginData where id = ?");
    query.addBindValue(account);
    if (!query.exec()) {
        qCWarning(lcLoginData) << query.lastError().text();
        return QString();
    }
    return query.next() ? readPassword(query.value(0).toString()) : QString();
}

void NamePasswordInformation::writeSqliteData(const QString& account, const QString& password) {
    if (!accountDatabase.isOpen()) return;

    int rows = 0;
    QSqlQuery count(accountDatabase);
    if (count.exec("select * from loginData"))
        while (count.next()) ++rows;

    // With A, B and C stored, saving D finds no row for D and removes the oldest entry first.
    // Saving B again finds its row and removes nothing; without this lookup, each repeated save
    // would cost another account its place.
    if (rows >= 3) {
        QSqlQuery find(accountDatabase);
        find.prepare("select loginData from loginData where id = ?");
        find.addBindValue(account);
        if (find.exec() && !find.next()) {
            QSqlQuery evict(accountDatabase);
            if (!evict.exec("delete from loginData where loginData =(select MIN(loginData) from loginData)"))
                qCWarning(lcLoginData) << evict.lastError().text();
        }
    }

    QSqlQuery replace(accountDatabase);
    // The account is the primary key, so an existing row is replaced and its time renewed, which
    // makes it the current account at the next read.
    replace.prepare("replace into loginData values(?,?,?)");
    replace.addBindValue(account);
    replace.addBindValue(protectPassword(password));
    // Stored as text with the year first, so that max, min and the sort order of the strings
    // follow time: "2024-01-09 10:00:00" sorts before "2024-01-10 09:00:00".
    replace.addBindValue(m_clock().toString(kTimeFormat));
    if (replace.exec())
        qCDebug(lcLoginData) << "replace Ok";
    else
        qCWarning(lcLoginData) << replace.lastError().text();
}

// Returns whether the delete statement ran, which is also true if the account was not stored. A
// failure to delete the device proof is only logged.
bool NamePasswordInformation::deleteData(const QString& account) {
    if (!accountDatabase.isOpen()) return false;
    QSqlQuery query(accountDatabase);
    query.prepare("delete from loginData where id = ?");
    query.addBindValue(account);
    if (!exec(query)) return false;
    QSqlQuery device(accountDatabase);
    device.prepare("delete from loginDevice where id = ?");
    device.addBindValue(account);
    exec(device);
    return true;
}

bool NamePasswordInformation::exec(QSqlQuery& query) {
    if (query.exec()) return true;
    qCWarning(lcLoginData) << query.lastError().text();
    return false;
}

QString NamePasswordInformation::deviceProof(const QString& account) {
    if (!accountDatabase.isOpen()) return QString();
    QSqlQuery query(accountDatabase);
    // Eviction removes just the loginData row, so a proof may outlive its account for a while; the
    // second condition hides such a leftover.
    query.prepare("select device from loginDevice where id = ? and id in (select id from loginData)");
    query.addBindValue(account);
    if (!exec(query) || !query.next()) return QString();
    auto decoded = QByteArray::fromBase64Encoding(query.value(0).toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    QByteArray plain;
    QString why;
    // Never used unsealed: a proof that does not open is as good as none.
    if (!decoded || m_protection->unprotect(*decoded, &plain, &why) != kvos::DataProtection::Status::Ok)
        return QString();
    return QString::fromLatin1(plain);
}

// Call it after writeSqliteData for the same account: the cleanup at the end deletes proofs
// without a loginData row, including the one just written.
void NamePasswordInformation::writeDeviceProof(const QString& account, const QString& proof) {
    if (!accountDatabase.isOpen() || proof.isEmpty()) return;
    const QString sealed = protectPassword(proof);
    // If sealing fails, a proof stored earlier stays as it was.
    if (sealed.isEmpty()) return;
    QSqlQuery replace(accountDatabase);
    replace.prepare("replace into loginDevice values(?,?)");
    replace.addBindValue(account);
    replace.addBindValue(sealed);
    exec(replace);
    // The proofs of accounts no longer remembered go with them.
    QSqlQuery prune(accountDatabase);
    prune.prepare("delete from loginDevice where id not in (select id from loginData)");
    exec(prune);
}

QString NamePasswordInformation::protectPassword(const QString& password) {
    if (password.isEmpty()) return QString();
    QByteArray sealed;
    QString why;
    if (!m_protection->protect(password.toUtf8(), &sealed, &why)) {
        // Never fall back to storing it in clear: the account is remembered without its password.
        LogWrite(LOG_ERROR, "password not remembered: %s", why.toUtf8().constData());
        return QString();
    }
    // The sealed bytes are binary; Base64 lets them sit in a text column.
    return QString::fromLatin1(sealed.toBase64());
}

QString NamePasswordInformation::readPassword(const QString& stored) {
    if (stored.isEmpty()) return QString();
    // The strict option makes text with characters outside the Base64 alphabet fail here; by
    // default Qt would skip them and decode the rest.
    auto decoded = QByteArray::fromBase64Encoding(stored.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) {
        QByteArray plain;
        QString why;
        auto status = m_protection->unprotect(*decoded, &plain, &why);
        if (status == kvos::DataProtection::Status::Ok) return QString::fromUtf8(plain);
        // Clear text such as "abcd1234" is also valid Base64, so decoding proves nothing.
        // NotProtected is the expected answer for it and is not logged; other failures are.
        if (status != kvos::DataProtection::Status::NotProtected)
            LogWrite(LOG_WARMING, "remembered password unreadable (%s), used as stored",
                     why.toUtf8().constData());
    }
    // Written in clear by an earlier version (or unreadable here): used as it stands.
    return stored;
}
