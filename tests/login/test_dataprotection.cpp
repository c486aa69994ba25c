/*
 * Seals and opens byte strings with a key kept in a file, and checks what callers rely on when
 * that goes wrong. protect() makes the key file and its folders when they are absent; unprotect()
 * reports through its status whether the data was opened, belongs to another key, was altered or
 * was never sealed. Most tests give DataProtection a key path inside a scratch directory. The last
 * one uses the current user's instance, whose path follows XDG_DATA_HOME, so initTestCase must set
 * that variable first.
 */
#include <QTest>

#include <sys/stat.h>

#include "dataprotection.h"
#include "filemode.h"
#include "tempworkdir.h"

using kvos::DataProtection;

class TestDataProtection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The current user's key must land in a scratch directory, not in the real home.
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
    }

    void roundTrip_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("ascii") << QByteArray("student123");
        QTest::newRow("utf-8") << QString::fromUtf8("密码 pässwörd").toUtf8();
        // The length is given because the text holds a zero byte; without it the array would end
        // after "a".
        QTest::newRow("binary") << QByteArray("a\0b\xff", 4);
        QTest::newRow("long") << QByteArray(4096, 'x');
    }
    void roundTrip() {
        QFETCH(QByteArray, plain);
        TempWorkDir work;
        DataProtection protection(work.file("keys/protection.key"));
        QByteArray sealed;
        QVERIFY(protection.protect(plain, &sealed));
        // An empty array counts as contained in every other, so the check would fail for the empty
        // row.
        if (!plain.isEmpty()) QVERIFY(!sealed.contains(plain));
        QByteArray again;
        QVERIFY(protection.protect(plain, &again));
        QVERIFY(sealed != again);  // fresh nonce every time

        // Another instance over the same key file (as the next client start) opens it.
        DataProtection later(work.file("keys/protection.key"));
        QByteArray opened;
        QCOMPARE(later.unprotect(sealed, &opened), DataProtection::Status::Ok);
        QCOMPARE(opened, plain);
    }

    void keyFileIsPrivate() {
        TempWorkDir work;
        DataProtection protection(work.file("a/b/protection.key"));
        QByteArray sealed;
        QVERIFY(protection.protect("x", &sealed));
        struct stat info;
        QCOMPARE(stat(QFile::encodeName(work.file("a/b/protection.key")).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
        // The file holds the bare 32 bytes of the key, with no header or line end.
        QCOMPARE(qint64(info.st_size), qint64(32));
        // Hidden files are listed too, so a leftover temporary file with a leading dot would be
        // counted beside the key.
        QCOMPARE(QDir(work.file("a/b")).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temp left
        // The folders it makes are the user's alone, whatever the umask.
        QCOMPARE(ModeOf(work.file("a")), mode_t(0700));
        QCOMPARE(ModeOf(work.file("a/b")), mode_t(0700));
    }

    void failuresAreTold_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::newRow("other key") << "other key" << int(DataProtection::Status::WrongKey);
        QTest::newRow("altered") << "altered" << int(DataProtection::Status::Damaged);
        QTest::newRow("clear text") << "clear" << int(DataProtection::Status::NotProtected);
        QTest::newRow("truncated") << "truncated" << int(DataProtection::Status::NotProtected);
    }
    void failuresAreTold() {
        QFETCH(QString, how);
        QFETCH(int, status);
        TempWorkDir work;
        DataProtection mine(work.file("mine.key"));
        DataProtection other(work.file("other.key"));
        QByteArray sealed;
        QVERIFY((how == "other key" ? other : mine).protect("secret", &sealed));
        // Flips the lowest bit of the last byte. Length and beginning stay as they were, so the
        // data is still recognised as sealed and is reported as Damaged, not NotProtected.
        if (how == "altered") sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1);
        if (how == "clear") sealed = "secret";
        // These 20 bytes are a genuine beginning, but too few to be taken as sealed data.
        if (how == "truncated") sealed.truncate(20);

        // Filled beforehand to prove that a failure empties the output; otherwise a caller could
        // go on with the text of an earlier call.
        QByteArray plain = "left over";
        QString why;
        QCOMPARE(int(mine.unprotect(sealed, &plain, &why)), status);
        QVERIFY(plain.isEmpty());
        QVERIFY(!why.isEmpty());
    }

    void unusableKeyFile_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("key path is a directory") << "dir";
        QTest::newRow("key of the wrong size") << "short";
    }
    void unusableKeyFile() {
        QFETCH(QString, how);
        TempWorkDir work;
        if (how == "dir") QVERIFY(QDir().mkpath(work.file("bad.key")));
        // Nine bytes where a key has 32. protect() must fail and leave the file as it is: putting
        // a new key in its place would make everything sealed under the old one impossible to
        // open.
        if (how == "short") work.write("bad.key", "too short");
        DataProtection protection(work.file("bad.key"));
        QByteArray sealed;
        QString why;
        QVERIFY(!protection.protect("secret", &sealed, &why));
        QVERIFY(!why.isEmpty());
        QCOMPARE(work.read("bad.key"), how == "short" ? QByteArray("too short") : QByteArray());  // untouched
    }

    void currentUserKeyLivesInDataDir() {
        DataProtection& user = DataProtection::ForCurrentUser();
        QCOMPARE(user.keyFile(), m_home.path() + "/kelvora/protection.key");
        QByteArray sealed, plain;
        QVERIFY(user.protect("secret", &sealed));
        QVERIFY(QFile::exists(user.keyFile()));
        QCOMPARE(user.unprotect(sealed, &plain), DataProtection::Status::Ok);
        QCOMPARE(plain, QByteArray("secret"));
    }

private:
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestDataProtection)
#include "test_dataprotection.moc"
