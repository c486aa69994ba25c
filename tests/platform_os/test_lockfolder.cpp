/*
 * Tests how the folder for lock files is chosen and checked, and how lock files open inside it.
 * The process's own runtime folder is pointed at a temporary one before any test runs, and the
 * link test plants its files there. The folder tests instead pass explicit paths to
 * MakePrivateDir() and ChooseRuntimeDir(), each in a fresh temporary folder, so they do not depend
 * on that setting.
 */
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "accountlock.h"
#include "namedmutex.h"

namespace {
// Gives the permission bits, or -1 if nothing is there. lstat() looks at a link itself, so a
// link's target is not what gets measured.
int modeOf(const QString& path) {
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}
}  // namespace

// Where the one-login and named locks live when there is no XDG_RUNTIME_DIR, and how their files open.
class TestLockFolder : public QObject {
    Q_OBJECT
    QTemporaryDir m_runtime;

private slots:
    void initTestCase() {
        // Before the first RuntimeDir() call.
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        QCOMPARE(QString::fromLocal8Bit(kvos::RuntimeDir()), m_runtime.path());
    }

    // A setup that starts with 0 is an octal mode for a folder made beforehand; the other words
    // pick a branch in privateFolder(), and "missing" matches none, so nothing is created.
    void privateFolder_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("missing: made 0700") << "missing" << true;
        QTest::newRow("ours, 0700") << "0700" << true;
        QTest::newRow("open to others") << "0755" << false;
        QTest::newRow("open to the group") << "0770" << false;
        QTest::newRow("a link to a private folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("another user's") << "chown" << false;
    }
    void privateFolder() {
        QFETCH(QString, setup);
        QFETCH(bool, accepted);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("kelvora-1000");
        const QByteArray native = QFile::encodeName(path);
        if (setup.startsWith('0')) {
            QVERIFY(QDir().mkdir(path));
            // Base 8 turns "0755" into the bits rwxr-xr-x. An explicit chmod() is used because the
            // mode mkdir() leaves depends on the umask.
            QCOMPARE(chmod(native.constData(), mode_t(setup.toInt(nullptr, 8))), 0);
        } else if (setup == "link") {
            // The target is a folder of ours with mode 0700, so being reached through a link is
            // the one thing left to refuse.
            QVERIFY(QDir().mkdir(tmp.filePath("elsewhere")));
            QCOMPARE(chmod(QFile::encodeName(tmp.filePath("elsewhere")).constData(), 0700), 0);
            QVERIFY(QFile::link(tmp.filePath("elsewhere"), path));
        } else if (setup == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (setup == "chown") {
            QVERIFY(QDir().mkdir(path));
            // The mode is made right first, so that the owner alone decides this row.
            QCOMPARE(chmod(native.constData(), 0700), 0);
            // Only root can give a folder away (CI runs as root).
            if (chown(native.constData(), 65534, 65534) != 0)
                QSKIP("cannot give the folder to another user here");
        }
        const int modeBefore = modeOf(path);

        std::string why;
        QCOMPARE(kvos::MakePrivateDir(native.toStdString(), &why), accepted);
        // A reason is given exactly when the folder is refused.
        QCOMPARE(why.empty(), accepted);
        if (accepted) QCOMPARE(modeOf(path), 0700);
        if (!accepted) QCOMPARE(modeOf(path), modeBefore);  // refused, not repaired

        // A refused folder sends the locks to the user's own data folder.
        const std::string own = QFile::encodeName(tmp.filePath("data/kelvora/run")).toStdString();
        // The null first argument stands for no XDG_RUNTIME_DIR. In the "missing" row the folder
        // exists by now, made by the call above.
        const std::string chosen = kvos::ChooseRuntimeDir(nullptr, native.toStdString(), own);
        QCOMPARE(QString::fromStdString(chosen), accepted ? path : tmp.filePath("data/kelvora/run"));
        // Nothing above made this folder or its parents, so ChooseRuntimeDir() must have created
        // the whole path.
        if (!accepted) QCOMPARE(modeOf(tmp.filePath("data/kelvora/run")), 0700);
    }

    void runtimeDirWins() {
        QTemporaryDir tmp;
        const std::string xdg = QFile::encodeName(tmp.path()).toStdString();
        // Neither fallback path is expected to exist; the given folder must come back unchanged.
        QCOMPARE(kvos::ChooseRuntimeDir(xdg.c_str(), "/nonexistent/a", "/nonexistent/b"), xdg);
    }

    // A link planted where a lock file goes is not followed: its target is neither made nor locked.
    void lockFilesDoNotFollowLinks() {
        // The target is never created, so both links dangle. An open that followed one with
        // permission to create would make the target, which the exists() check below would catch.
        const QString target = m_runtime.filePath("target");
        const QString accountLock = kvos::AccountLock::lockFilePath("frank");
        QVERIFY(QFile::link(target, accountLock));
        QVERIFY(QFile::link(target, m_runtime.filePath("Vantrel.exe.lock")));

        kvos::AccountLock lock;
        QVERIFY(!lock.tryLock("frank"));
        QVERIFY(!kvos::CreateNamedMutex("Vantrel.exe"));
        QVERIFY(!QFile::exists(target));

        QVERIFY(kvos::CreateNamedMutex("Vantrel2.exe"));  // a plain lock file still works
    }
};

QTEST_GUILESS_MAIN(TestLockFolder)
#include "test_lockfolder.moc"
