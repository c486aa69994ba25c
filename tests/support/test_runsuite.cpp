// The runner every suite goes through: a failing suite's logs are kept under its CTest entry's name, private
// to the user and in place of what an earlier run kept, and a suite writes only into folders of its own.
#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filemode.h"
#include "tempworkdir.h"
#include "treepath.h"

namespace {
// Runs `script` as a suite through the runner as the entry `name`, its failed logs kept below `kept`, with
// the caller's home `home`. Its exit status; `output` gets what the runner and the suite printed.
int RunSuite(const QString& name, const QString& script, const QString& kept, const QString& home,
             QByteArray* output = nullptr) {
    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KV_FAILED_LOGS", kept);
    env.insert("HOME", home);
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) env.remove(folder);
    runner.setProcessEnvironment(env);
    runner.setProcessChannelMode(QProcess::MergedChannels);
    runner.start(KV_RUN_SUITE, {"--name", name, "/bin/sh", "-c", script});
    if (!runner.waitForFinished(30000)) return -1;
    if (output) *output = runner.readAll();
    return runner.exitStatus() == QProcess::NormalExit ? runner.exitCode() : -1;
}

// Every folder and file below `dir` (itself included) whose mode is not 0700 for a folder or 0600 for a
// file: empty when all are private.
QStringList NotPrivate(const QString& dir) {
    QStringList open;
    if (ModeOf(dir) != 0700) open << dir;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (ModeOf(path) != (it.fileInfo().isDir() ? 0700 : 0600)) open << path;
    }
    return open;
}

// A suite whose program left a log as it stopped, and then failed.
const char* kFailsWithLog =
    "mkdir -p \"$KV_SUITE_LOGS/services/Log\" && echo \"$1\" > \"$KV_SUITE_LOGS/services/Log/day.log\""
    " && exit 3";
}  // namespace

class TestRunSuite : public QObject {
    Q_OBJECT
private slots:
    // Shards and variants of one program are entries of their own: each keeps its own logs, private, and a
    // passing run of an entry clears what it kept before, leaving its siblings'.
    void failedLogsAreKeptByEntry() {
        TempWorkDir work;
        const QString kept = work.file("failed-suites"), home = work.file("home");
        QDir().mkpath(home);
        for (const char* name : {"test_x", "test_x_shard2"}) {
            QByteArray output;
            QCOMPARE(RunSuite(name, QString(kFailsWithLog).replace("$1", name), kept, home, &output), 3);
            QVERIFY2(output.contains(QByteArray("run-suite: ") + name + " failed (status 3)"),
                     output.constData());
            QVERIFY2(output.contains("----- logs/services/Log/day.log"), output.constData());
        }
        for (const char* name : {"test_x", "test_x_shard2"})
            QCOMPARE(work.read(QString("failed-suites/%1/logs/services/Log/day.log").arg(name)),
                     QByteArray(name) + '\n');
        QCOMPARE(NotPrivate(kept + "/test_x"), QStringList());

        QCOMPARE(RunSuite("test_x", "exit 0", kept, home), 0);
        QVERIFY(!QFile::exists(kept + "/test_x"));
        QVERIFY(QFile::exists(kept + "/test_x_shard2/logs/services/Log/day.log"));
    }

    // What a suite's programs write below the home and XDG folders (Qt's file dialog history, PulseAudio's
    // cookie, openbox's log) goes into folders the runner made for it, which a suite rerun as the test user
    // can write; the caller's home stays as it was.
    void suiteHasAHomeOfItsOwn() {
        TempWorkDir work;
        const QString home = work.file("home");
        QDir().mkpath(home);
        QByteArray output;
        const QString script =
            "for d in \"$HOME\" \"$XDG_CONFIG_HOME\" \"$XDG_CACHE_HOME\" \"$XDG_DATA_HOME\"; do"
            "  case \"$d\" in \"$TMPDIR\"/*) ;; *) echo \"outside: $d\"; exit 1 ;; esac;"
            "  stat -c '%U %a' \"$d\";"
            "done; touch \"$XDG_CONFIG_HOME/QtProject.conf\" \"$HOME/.written\"";
        QCOMPARE(RunSuite("test_home", script, work.file("failed-suites"), home, &output), 0);
        const QString owner =
            ::geteuid() == 0 ? "nobody" : QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        QCOMPARE(QString::fromLocal8Bit(output).split('\n', Qt::SkipEmptyParts),
                 QStringList({owner + " 700", owner + " 700", owner + " 700", owner + " 700"}));
        QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestRunSuite)
#include "test_runsuite.moc"
