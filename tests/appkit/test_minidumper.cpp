#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "filemode.h"
#include "tempworkdir.h"
#include "treepath.h"

// Each crash runs from its own copy of the child in a fresh directory, since the dump lands beside it.
class TestMiniDumper : public QObject {
    Q_OBJECT
private slots:
    // Dumps hold the process's memory map and registers: the user's alone whatever the umask.
    void initTestCase() { umask(022); }

    // The dump, and one line naming the crash and the dump on stderr and in the log; the exit code is a
    // shell's for a death by the signal, never a success.
    void crashLeavesOneDump_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("signalLine");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("exit");
        const QString segv = "crashed (SIGSEGV, signal 11)";
        QTest::newRow("null write on a thread") << "null-on-thread"
                                                << "signal: 11" << CRASH_CHILD << segv << 139;
        QTest::newRow("stack overflow on a std::thread") << "overflow-on-thread"
                                                         << "signal: 11" << CRASH_CHILD << segv << 139;
        QTest::newRow("stack overflow on a QThread") << "overflow-on-qthread"
                                                     << "signal: 11" << CRASH_CHILD << segv << 139;
        // The program's own threads, started as the programs start them.
        QTest::newRow("stack overflow in the member avatar loader")
            << "overflow-in-icon-loader"
            << "signal: 11" << CRASH_CHILD << segv << 139;
        QTest::newRow("stack overflow in Orvindo's parent watch")
            << "overflow-in-parent-watch"
            << "signal: 11" << ORVINDO_CRASH_CHILD << segv << 139;
        QTest::newRow("uncaught exception")
            << "throw"
            << "signal: 0 (uncaught exception)" << CRASH_CHILD << "crashed (uncaught exception)" << 134;
        QTest::newRow("abort") << "abort"
                               << "signal: 6" << CRASH_CHILD << "crashed (SIGABRT, signal 6)" << 134;
    }
    void crashLeavesOneDump() {
        QFETCH(QString, how);
        QFETCH(QString, signalLine);
        QFETCH(QString, program);
        QFETCH(QString, said);
        QFETCH(int, exit);
        TempWorkDir work;
        QString exe = work.file("Vantrel");
        QVERIFY(QFile::copy(program, exe));

        qint64 before = QDateTime::currentSecsSinceEpoch();
        QProcess child;
        child.setWorkingDirectory(work.path());
        // The sanitizer would give every thread a signal stack of its own and hide a thread without ours.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":use_sigaltstack=0");
        child.setProcessEnvironment(env);
        child.start(exe, {how});
        QVERIFY(child.waitForFinished(30000));
        qint64 after = QDateTime::currentSecsSinceEpoch();

        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), exit);
        QStringList dumps = QDir(work.path()).entryList({"*.dmp"}, QDir::Files);
        QCOMPARE(dumps.size(), 1);
        QRegularExpressionMatch m = QRegularExpression("^Vantrel\\.(\\d+)\\.dmp$").match(dumps[0]);
        QVERIFY2(m.hasMatch(), qPrintable(dumps[0]));
        qint64 stamp = m.captured(1).toLongLong();
        QVERIFY(stamp >= before && stamp <= after);

        QString dump = QString::fromUtf8(work.read(dumps[0]));
        QVERIFY2(dump.contains(signalLine), qPrintable(dump.left(200)));
        QVERIFY(dump.contains("backtrace:"));
        QVERIFY(dump.contains("maps:"));
        QVERIFY(dump.contains(work.path() + "/Vantrel"));  // the maps name the crashed program
        QCOMPARE(ModeOf(work.file(dumps[0])), mode_t(0600));

        const QString line = "Vantrel: " + said + "; its dump: " + work.file(dumps[0]);
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(err.split('\n').contains(line), qPrintable(err));
        const QString log =
            QString::fromUtf8(work.read("Log/" + QString(program == CRASH_CHILD ? "" : "Orvindo-") +
                                        QDate::currentDate().toString("yyyy-MM-dd") + ".log"));
        QVERIFY2(log.contains("| ERROR |  " + line + "\n"), qPrintable(log));
    }

    // A program installed by someone else: the user cannot write its folder, so the dump goes to the
    // user's own data folder. Root writes any folder, so as root the crashing program runs as nobody.
    void folderOfSomeoneElseDumpsToTheUsersData() {
        TempWorkDir work;
        QVERIFY(QDir().mkpath(work.file("bin")) && QDir().mkpath(work.file("data")));
        const QString exe = work.file("bin/Vantrel");
        QVERIFY(QFile::copy(CRASH_CHILD, exe));
        const QByteArray bin = QFile::encodeName(work.file("bin"));
        QVERIFY(chmod(bin.constData(), 0555) == 0);
        const auto reopen = qScopeGuard([&bin] { chmod(bin.constData(), 0755); });  // for the clean-up
        QString program = exe;
        QStringList arguments{"null-on-thread"};
        if (geteuid() == 0) {
            QVERIFY(chmod(QFile::encodeName(work.path()).constData(), 0711) == 0);
            QVERIFY(chown(QFile::encodeName(work.file("data")).constData(), 65534, 65534) == 0);
            program = "setpriv";
            arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", exe} + arguments;
        }
        QProcess child;
        child.setWorkingDirectory(work.file("data"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":use_sigaltstack=0");
        env.insert("XDG_DATA_HOME", work.file("data"));
        child.setProcessEnvironment(env);
        child.start(program, arguments);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 139);

        QVERIFY(QDir(work.file("bin")).entryList({"*.dmp"}, QDir::Files).isEmpty());
        const QString own = work.file("data/kelvora");
        const QStringList dumps = QDir(own).entryList({"Vantrel.*.dmp"}, QDir::Files);
        QCOMPARE(dumps.size(), 1);
        QVERIFY(work.read("data/kelvora/" + dumps[0]).contains("signal: 11"));
        QCOMPARE(ModeOf(own), mode_t(0700));
        QCOMPARE(ModeOf(own + "/" + dumps[0]), mode_t(0600));
    }

    void noCrashNoDump() {
        TempWorkDir work;
        QString exe = work.file("Vantrel");
        QVERIFY(QFile::copy(CRASH_CHILD, exe));
        QProcess child;
        child.start(exe, {"none"});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 3);
        QVERIFY(QDir(work.path()).entryList({"*.dmp"}, QDir::Files).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMiniDumper)
#include "test_minidumper.moc"
