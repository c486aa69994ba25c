/*
 * Checks the local store of remembered accounts against a real SQLite file. StoreFixture builds
 * the store on its own key and a clock that ticks once per call, and can read or write the table
 * past the store. The tests therefore compare two views: what the store returns, and what is on
 * disk. They cover which accounts are kept, how passwords and device proofs are sealed, how values
 * of older versions are read, and what happens when the key or the configured password is not
 * usable.
 */
#include <QTest>
#include <QtSql>

#include <sys/stat.h>

#include <memory>

#include "dataprotection.h"
#include "namepasswordinformation.h"
#include "serviceconfig.h"
#include "tempworkdir.h"

// Each test gets a fresh working directory with its own service.ini, key and loginData.db.
struct StoreFixture {
    // The configuration is loaded before the store is built, because the store opens its file in
    // the constructor and needs the password by then. With configured false the entry is left out
    // and the store stays closed.
    explicit StoreFixture(bool configured = true) {
        work.write("service.ini",
                   configured ? "[service]\nLoginDataPassword=local-db-password\n" : "[service]\n");
        ServiceConfig::Instance().LoadFrom(work.file("service.ini"));
        protection = std::make_unique<kvos::DataProtection>(work.file("key/protection.key"));
        store = std::make_unique<NamePasswordInformation>("loginData.db", protection.get());
        // Accounts are ordered by the time of their last write, so equal times would leave the
        // order open. The clock starts at 08:00:01 and adds a second per call.
        store->setClock([this] { return QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(++tick); });
    }
    // The password column as stored, read past the store.
    QString rawPassword(const QString& account) {
        // A connection name of its own keeps this access apart from the store's connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "raw");
        db.setDatabaseName(work.file("loginData.db"));
        // Tells a missing row from a row whose password is empty, which a plain empty string could
        // not.
        QString value = "<no row>";
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare("select password from loginData where id = ?");
            q.addBindValue(account);
            if (q.exec() && q.next()) value = q.value(0).toString();
        }
        // The query has ended with its block and this drops the last handle; removeDatabase()
        // needs both gone, or it warns that the connection is still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("raw");
        return value;
    }
    void rawInsert(const QString& account, const QString& password, const QString& time) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "raw");
        db.setDatabaseName(work.file("loginData.db"));
        // A failure here marks the test as failed but returns from this helper alone; the calling
        // test goes on.
        QVERIFY(db.open());
        {
            QSqlQuery q(db);
            // Names no columns, so the bound values must follow the table's order: account,
            // password, time.
            q.prepare("insert into loginData values(?,?,?)");
            q.addBindValue(account);
            q.addBindValue(password);
            q.addBindValue(time);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("raw");
    }
    // accountList is a copy from the last read, so it is refreshed before it is returned.
    QStringList accounts() {
        store->readSqliteDate();
        return store->accountList;
    }

    // Members are destroyed from last to first: the store goes before the DataProtection it points
    // to, and the directory goes after both.
    TempWorkDir work;
    int tick = 0;
    std::unique_ptr<kvos::DataProtection> protection;
    std::unique_ptr<NamePasswordInformation> store;
};

class TestNamePasswordInformation : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesAPrivateEmptyStore() {
        // Its success lines are debug output, shown only when asked for.
        QLoggingCategory::setFilterRules("kelvora.logindata.debug=true");
        // Has to come before the fixture, whose constructor creates the table. The announced
        // message is also required: if it does not appear, the test fails.
        QTest::ignoreMessage(QtDebugMsg, "Create loginData.db Success");
        StoreFixture f;
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(f.store->isOpen());
        struct stat info;
        QCOMPARE(stat("loginData.db", &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
        f.store->readSqliteDate();
        QVERIFY(f.store->currentAccount.isEmpty());
        QVERIFY(f.store->currentPassword.isEmpty());
        QVERIFY(f.store->accountList.isEmpty());
        QVERIFY(f.store->getPassWd("nobody").isEmpty());

        // The next start finds the table and says nothing of it, nor of a remembered account; a file an
        // older version left readable is closed up.
        f.store.reset();
        // Gives the file mode 0604; opening it again must bring that back to 0600.
        QVERIFY(QFile::setPermissions(
            "loginData.db", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        // Static because a message handler is a plain function pointer, and a lambda used as one
        // cannot capture a local variable.
        static QStringList said;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { said << text; });
        NamePasswordInformation again("loginData.db", f.protection.get());
        again.writeSqliteData("a", "pa");
        // Put back before the checks, since a failing check leaves the test at once and the
        // handler would stay installed.
        qInstallMessageHandler(previous);
        QVERIFY(again.isOpen());
        QCOMPARE(said, QStringList());
        QCOMPARE(stat("loginData.db", &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
    }

    void keepsThreeNewestAccounts() {
        StoreFixture f;
        f.store->writeSqliteData("a", "pa");
        f.store->writeSqliteData("b", "pb");
        f.store->writeSqliteData("c", "pc");
        QCOMPARE(f.accounts(), QStringList({"c", "b", "a"}));

        f.store->writeSqliteData("d", "pd");  // a fourth: the oldest goes
        QCOMPARE(f.accounts(), QStringList({"d", "c", "b"}));
        QCOMPARE(f.store->currentAccount, QString("d"));
        QCOMPARE(f.store->currentPassword, QString("pd"));
        QVERIFY(f.store->getPassWd("a").isEmpty());

        // Rewriting gives "b" a new time and moves it to the front: d, c, b becomes b, d, c. The
        // limit of three counts accounts, not writes, so nothing is pushed out.
        f.store->writeSqliteData("b", "new");  // a stored one again: nothing goes, it is refreshed
        QCOMPARE(f.accounts(), QStringList({"b", "d", "c"}));
        QCOMPARE(f.store->currentPassword, QString("new"));
        QCOMPARE(f.store->getPassWd("c"), QString("pc"));
    }

    void rememberingOffKeepsTheAccountOnly() {
        StoreFixture f;
        f.store->writeSqliteData("alice", "secret");
        f.store->writeSqliteData("alice", "");
        QCOMPARE(f.accounts(), QStringList({"alice"}));
        QVERIFY(f.store->currentPassword.isEmpty());
        QVERIFY(f.store->getPassWd("alice").isEmpty());
        // The row is still there, since a missing one would read "<no row>", but the earlier
        // password is gone from it.
        QCOMPARE(f.rawPassword("alice"), QString(""));
    }

    void storedPasswordIsProtected() {
        StoreFixture f;
        f.store->writeSqliteData("alice", "secret");
        const QString raw = f.rawPassword("alice");
        QVERIFY(!raw.isEmpty());
        QVERIFY(!raw.contains("secret"));
        // The column holds base64 text, so the decoded bytes are searched as well; a password that
        // was merely encoded would pass the check above.
        QVERIFY(!QByteArray::fromBase64(raw.toLatin1()).contains("secret"));
        QCOMPARE(f.store->getPassWd("alice"), QString("secret"));
    }

    void clearTextOfOlderVersionsIsRead_data() {
        QTest::addColumn<QString>("clear");
        QTest::newRow("plain") << "secret!";
        // Eight valid base64 characters that decode without error. Decoding alone therefore does
        // not prove a value sealed; when the result is not sealed data, the stored text itself is
        // the password.
        QTest::newRow("looks like base64") << "abcd1234";
        QTest::newRow("chinese") << QString::fromUtf8("密码");
    }
    void clearTextOfOlderVersionsIsRead() {
        QFETCH(QString, clear);
        StoreFixture f;
        f.rawInsert("old", clear, "2020-01-01 10:00:00");
        QCOMPARE(f.store->getPassWd("old"), clear);
        f.store->readSqliteDate();
        QCOMPARE(f.store->currentPassword, clear);

        f.store->writeSqliteData("old", clear);  // the next login stores it protected
        QVERIFY(f.rawPassword("old") != clear);
        QCOMPARE(f.store->getPassWd("old"), clear);
    }

    // A password that cannot be opened comes back as its stored base64 text, not as an empty
    // string. Device proofs differ: in the next test one under another key reads as empty.
    void valueOfAnotherKeyIsUsedAsStored() {
        StoreFixture f;
        kvos::DataProtection other(f.work.file("other.key"));
        QByteArray sealed;
        QVERIFY(other.protect("secret", &sealed));
        const QString stored = QString::fromLatin1(sealed.toBase64());
        f.rawInsert("moved", stored, "2020-01-01 10:00:00");
        QCOMPARE(f.store->getPassWd("moved"), stored);
    }

    // The device proof is kept sealed beside its account, remembered password or not, and goes with the
    // account (deleted, or pushed out by a fourth); one sealed under another key is no proof at all.
    void deviceProofKeptSealedWithItsAccount() {
        StoreFixture f;
        f.store->writeSqliteData("a", "");
        f.store->writeDeviceProof("a", "proof-a");
        f.store->writeDeviceProof("a", "");  // none given: the one held stays
        QCOMPARE(f.store->deviceProof("a"), QString("proof-a"));
        QVERIFY(f.store->deviceProof("b").isEmpty());
        // Searches the whole database file, so a clear copy in any column or table would be found.
        QVERIFY(!f.work.read("loginData.db").contains("proof-a"));

        // With "a" already stored, "d" is the fourth account and pushes "a" out together with its
        // proof.
        for (const QString& account : QStringList{"b", "c", "d"}) {
            f.store->writeSqliteData(account, "");
            f.store->writeDeviceProof(account, "proof-" + account);
        }
        QVERIFY(f.store->deviceProof("a").isEmpty());
        QCOMPARE(f.store->deviceProof("b"), QString("proof-b"));
        QVERIFY(f.store->deleteData("b"));
        QVERIFY(f.store->deviceProof("b").isEmpty());

        kvos::DataProtection other(f.work.file("other.key"));
        NamePasswordInformation elsewhere("loginData.db", &other);
        QVERIFY(elsewhere.deviceProof("c").isEmpty());
        // Reading under the wrong key must leave the stored proof alone, so the right key still
        // opens it.
        QCOMPARE(f.store->deviceProof("c"), QString("proof-c"));
    }

    void accountsAreTextNotSql_data() {
        QTest::addColumn<QString>("account");
        QTest::newRow("quote") << "o'brien";
        QTest::newRow("double quote") << "say \"hi\"";
        QTest::newRow("statement") << "x'); drop table loginData; --";
        QTest::newRow("always true") << "' or '1'='1";
        QTest::newRow("keywords") << "select * from loginData";
    }
    void accountsAreTextNotSql() {
        QFETCH(QString, account);
        StoreFixture f;
        // A second account that must survive: if the account name were pasted into a statement,
        // the "always true" row could match this one too, and deleting would take both.
        f.store->writeSqliteData("bystander", "pb");
        f.store->writeSqliteData(account, "pw");
        QCOMPARE(f.accounts(), QStringList({account, "bystander"}));
        QCOMPARE(f.store->getPassWd(account), QString("pw"));
        QVERIFY(f.store->deleteData(account));
        QCOMPARE(f.accounts(), QStringList({"bystander"}));
        QCOMPARE(f.store->getPassWd("bystander"), QString("pb"));
    }

    // A comparison or key that ignores case would let the second write replace the first, leaving
    // one account and the password "lower".
    void letterCaseMakesAnotherAccount() {
        StoreFixture f;
        f.store->writeSqliteData("Alice", "upper");
        f.store->writeSqliteData("alice", "lower");
        QCOMPARE(f.accounts().size(), 2);
        QCOMPARE(f.store->getPassWd("Alice"), QString("upper"));
        QCOMPARE(f.store->getPassWd("alice"), QString("lower"));
    }

    void noKeyMeansNoPasswordNotAClearOne() {
        StoreFixture f;
        QVERIFY(QDir().mkpath(f.work.file("broken.key")));  // a directory where the key should be
        kvos::DataProtection broken(f.work.file("broken.key"));
        // A second store on the same file but with a key that cannot be made. The account is still
        // remembered; the password is dropped, since storing it unsealed would expose it.
        NamePasswordInformation store("loginData.db", &broken);
        store.writeSqliteData("alice", "secret");
        QCOMPARE(f.rawPassword("alice"), QString(""));
        store.readSqliteDate();
        QCOMPARE(store.currentAccount, QString("alice"));
    }

    // Without the password the store stays closed, and the calls have to cope with that: writing
    // does nothing, reading gives empty results and deleting returns false. The database file must
    // not even be created.
    void refusesWithoutItsConfiguredPassword() {
        StoreFixture f(false);
        QVERIFY(!f.store->isOpen());
        f.store->writeSqliteData("alice", "secret");
        QVERIFY(f.accounts().isEmpty());
        QVERIFY(f.store->getPassWd("alice").isEmpty());
        QVERIFY(!f.store->deleteData("alice"));
        QVERIFY(!QFile::exists("loginData.db"));
    }
};

QTEST_GUILESS_MAIN(TestNamePasswordInformation)
#include "test_namepasswordinformation.moc"
