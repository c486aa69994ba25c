#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "servicesprocess.h"
#include "tempworkdir.h"
#include "treepath.h"

namespace {
const char* const kBanner =
    "| DEBUG |  ********************************************* APPCATION BEGIN(Main Begin)"
    "*******************************************";

QString LogText(const TempWorkDir& work, const QString& dir = QString()) {
    return QString::fromUtf8(work.read((dir.isEmpty() ? "" : dir + "/") + "Log/" +
                                       QDate::currentDate().toString("yyyy-MM-dd") + ".log"));
}

// flock on a file of the client's lock folder; -1 when the file cannot be opened.
int TryFlock(const QString& path, int how) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int rc = flock(fd, how | LOCK_NB);
    close(fd);
    return rc;
}

// Runs the client in `dir` until it ends; its exit code, or -1 when it crashed or did not end.
int RunToEnd(const QString& program, const QString& dir) {
    QProcess client;
    client.setWorkingDirectory(dir);
    client.start(program, QStringList());
    if (!client.waitForFinished(120000) || client.exitStatus() != QProcess::NormalExit) return -1;
    return client.exitCode();
}

// Records its argument count and arguments, one a line, as the updater.
const QByteArray kRecorder =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$#\" \"$@\" > args.part && mv args.part args.txt\n";
}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // The named lock is held but never checked: a second client starts beside the first.
    void twoClientsStartAndLog() {
        TempWorkDir work;
        QVERIFY(QDir().mkpath(work.file("runtime")));
        QFile::setPermissions(work.file("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        work.write("AutoUpdate", "old");
        work.write("AutoUpdate.tmp", "new");
        QProcess first, second;
        auto stop = qScopeGuard([&] {
            for (QProcess* p : {&first, &second}) {
                p->kill();
                p->waitForFinished();
            }
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", work.file("runtime"));
        for (QProcess* p : {&first, &second}) {
            p->setWorkingDirectory(work.path());
            p->setProcessEnvironment(env);
            p->start(QString(VANTREL), QStringList());
            QVERIFY(p->waitForStarted());
        }
        QTRY_COMPARE_WITH_TIMEOUT(LogText(work).count(kBanner), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(LogText(work).count("LoginForm Construction Init..."), 2, 20000);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(second.state(), QProcess::Running);
        QCOMPARE(work.read("AutoUpdate"), QByteArray("new"));
        QVERIFY(!QFile::exists(work.file("AutoUpdate.tmp")));

        const QString lock = work.file("runtime/Vantrel.exe.lock");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(TryFlock(lock, LOCK_EX), -1, 20000);  // held by the clients
        QCOMPARE(TryFlock(lock, LOCK_SH), 0);  // shared: it keeps nobody out
        first.kill();
        second.kill();
        QVERIFY(first.waitForFinished() && second.waitForFinished());
        QCOMPARE(TryFlock(lock, LOCK_EX), 0);  // gone with its holders
    }

    // Without its display the client says why in one line and ends with exit code 2, not with Qt's advice
    // to reinstall it.
    void withoutADisplayItSaysWhy_data() {
        QTest::addColumn<QString>("display");  // empty: unset
        QTest::addColumn<QString>("said");
        QTest::newRow("unset") << QString()
                               << "Vantrel: no display: DISPLAY is not set (run it on a desktop, or under xvfb-run)";
        QTest::newRow("nobody serves it") << ":4242"
                                          << "Vantrel: cannot open the display \":4242\": no X server there takes "
                                             "this user's connection (DISPLAY, XAUTHORITY)";
    }
    void withoutADisplayItSaysWhy() {
        QFETCH(QString, display);
        QFETCH(QString, said);
        TempWorkDir work;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        display.isEmpty() ? env.remove("DISPLAY") : env.insert("DISPLAY", display);
        QProcess client;
        client.setWorkingDirectory(work.path());
        client.setProcessEnvironment(env);
        client.start(QString(VANTREL), QStringList());
        QVERIFY(client.waitForFinished(60000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 2);
        const QString err = QString::fromUtf8(client.readAllStandardError()).trimmed();
        QVERIFY2(err.endsWith(said), qPrintable(err));
        QVERIFY2(!err.contains("einstall"), qPrintable(err));
    }

    // A live SDK that does not start ends the client as its event loop starts, with exit code 0.
    void failedLiveStartExitsWithZero() {
        TempWorkDir work;
        QCOMPARE(RunToEnd(VANTREL_LIVE_REFUSED, work.path()), 0);
        const QString log = LogText(work);
        const int banner = log.indexOf(kBanner);
        QVERIFY2(banner >= 0, qPrintable(log));
        QVERIFY2(log.indexOf("| ERROR |  init zego sdk failed\n", banner) > banner, qPrintable(log));
    }

    // The event loop ends when the login window quits: here because the server finds the version too old
    // and the updater starts. main then returns 1.
    void endOfEventLoopExitsWithOne() {
        TempWorkDir work;
        ServicesProcess services;
        // The services' folder is theirs (a user of their own under root); the client here runs as the test
        // does, in the test's folder: it rightly refuses an updater in a folder another user owns.
        QVERIFY(services.start(KV_SERVICES, work.file("services")));
        for (const char* file : {"service.ini", "systemSetting.ini"})
            QVERIFY(QFile::copy(work.file(QString("services/") + file), work.file(file)));
        QCOMPARE(QProcess::execute(KV_PREPARE_RUN, {"--seed", KV_SEED, "--account", "student", work.path()}),
                 0);
        // The files that hold secrets are the owner's alone.
        for (const char* secret : {"service.ini", "loginData.db"}) {
            struct stat info {};
            QCOMPARE(stat(QFile::encodeName(work.file(secret)).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0600));
        }
        work.write("pc.bin", "version=0.9");
        work.write("AutoUpdate", kRecorder);
        QFile::setPermissions(work.file("AutoUpdate"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QCOMPARE(RunToEnd(VANTREL, work.path()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work.file("args.txt")), 15000);
        QCOMPARE(work.read("args.txt"), QByteArray("1\n0.9\n"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
