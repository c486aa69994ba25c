/*
 * Checks that an account lock admits one holder at a time, between objects in one process as well
 * as between processes. The lock files land in a scratch runtime directory that initTestCase puts
 * into the environment first; started programs inherit it, so parent and child compete for the
 * same file. The tests with a second process start either a helper that holds the lock until it is
 * killed, or a plain sleeping program that must not keep the lock taken. Account names differ from
 * test to test, so one test's locks cannot disturb another's.
 */
#include <QProcess>
#include <QTest>

#include "accountlock.h"
#include "namedmutex.h"
#include "treepath.h"

using kvos::AccountLock;

class TestAccountLock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Before the first RuntimeDir() call, so this process and its children share a scratch directory.
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        QCOMPARE(QString::fromLocal8Bit(kvos::RuntimeDir()), m_runtime.path());
    }

    void oneHolderPerAccount() {
        AccountLock first, second, other;
        QVERIFY(first.tryLock("alice"));
        QVERIFY(first.tryLock("alice"));  // already ours
        QVERIFY(!second.tryLock("alice"));
        QVERIFY(!second.isHeld());
        QVERIFY(other.tryLock("Alice"));  // letter case makes another account

        first.release();
        QVERIFY(second.tryLock("alice"));
        QVERIFY(!first.tryLock("alice"));
    }

    void lockingAnotherAccountGivesUpTheFirst() {
        AccountLock lock, probe;
        QVERIFY(lock.tryLock("bob"));
        QVERIFY(lock.tryLock("carol"));
        QCOMPARE(lock.account(), QString("carol"));
        QVERIFY(probe.tryLock("bob"));
    }

    void fileNameHidesTheAccount() {
        // Used unchanged in a path, the slashes and dots would lead out of the runtime directory.
        const QString account = "o'brien/../x y";
        QString path = AccountLock::lockFilePath(account);
        QCOMPARE(QFileInfo(path).absolutePath(), m_runtime.path());
        QVERIFY(!QFileInfo(path).fileName().contains("brien"));
        AccountLock lock;
        QVERIFY(lock.tryLock(account));
        QVERIFY(QFile::exists(path));
    }

    void otherProcessHoldsUntilItDies() {
        QProcess child;
        child.start(ACCOUNT_LOCK_CHILD, {"dave"});
        QVERIFY(child.waitForStarted());
        // The child prints after its tryLock returns, so output to read means the lock is settled;
        // without this wait the parent could take "dave" first.
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("locked"));

        AccountLock lock;
        QVERIFY(!lock.tryLock("dave"));
        child.kill();  // SIGKILL: the holder gets no chance to clean up
        QVERIFY(child.waitForFinished(10000));
        QVERIFY(lock.tryLock("dave"));
    }

    void startedProgramsDoNotInheritTheLock() {
        AccountLock lock;
        QVERIFY(lock.tryLock("erin"));
        QProcess sleeper;
        sleeper.start("/bin/sleep", {"60"});
        QVERIFY(sleeper.waitForStarted());
        lock.release();
        AccountLock next;
        // The result is kept and checked last, so the sleeper is killed and waited for even when
        // the lock was not free.
        const bool free = next.tryLock("erin");
        sleeper.kill();
        sleeper.waitForFinished();
        QVERIFY(free);
    }

private:
    QTemporaryDir m_runtime;
};

QTEST_GUILESS_MAIN(TestAccountLock)
#include "test_accountlock.moc"
