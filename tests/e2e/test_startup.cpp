#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hiddenlibrary.h"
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

// Runs the client (with its arguments) in `dir` until it ends; its exit code, or -1 when it died of a signal
// or did not end. What it printed on stderr goes to `said`.
int RunToEnd(const QStringList& command, const QString& dir, QString* said = nullptr) {
    QProcess client;
    client.setWorkingDirectory(dir);
    client.start(command.first(), command.mid(1));
    const bool ended = client.waitForFinished(120000);
    if (said) *said = QString::fromUtf8(client.readAllStandardError());
    if (!ended || client.exitStatus() != QProcess::NormalExit) return -1;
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
        // What start-up said before the log started follows the banner, and comes before the login window.
        const QString log = LogText(work);
        const int banner = log.indexOf(kBanner);
        const int early = log.indexOf("| NOTE |  audio: the sound server's connections");
        QVERIFY2(log.section('\n', 0, 0).endsWith(kBanner) && banner < early &&
                     early < log.indexOf("LoginForm Construction Init..."),
                 qPrintable(log));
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

    // A live SDK that does not start ends the client as its event loop starts, with a line and exit code 1.
    void failedLiveStartExitsWithOne() {
        TempWorkDir work;
        QString said;
        QCOMPARE(RunToEnd({VANTREL_LIVE_REFUSED}, work.path(), &said), 1);
        QVERIFY2(said.contains("Vantrel: the live audio and video layer did not start (see the log)\n"),
                 qPrintable(said));
        const QString log = LogText(work);
        const int banner = log.indexOf(kBanner);
        QVERIFY2(banner >= 0, qPrintable(log));
        QVERIFY2(log.indexOf("| ERROR |  init zego sdk failed\n", banner) > banner, qPrintable(log));
    }

    // A crash leaves its dump beside the program (a link to it in the test's folder), one line naming the
    // signal and the dump on stderr and in the log, and a shell's exit code for a death by the signal.
    void crashExitsWithTheSignalsCode() {
        TempWorkDir work;
        const QString program = work.file("Vantrel");
        QVERIFY(link(QFile::encodeName(VANTREL).constData(), QFile::encodeName(program).constData()) == 0 ||
                QFile::copy(VANTREL, program));
        QProcess client;
        client.setWorkingDirectory(work.path());
        client.start(program, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(LogText(work).contains("LoginForm Construction Init..."), 60000);
        QCOMPARE(kill(pid_t(client.processId()), SIGSEGV), 0);
        QVERIFY(client.waitForFinished(60000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 128 + SIGSEGV);
        const QStringList dumps = QDir(work.path()).entryList({"Vantrel.*.dmp"}, QDir::Files);
        QCOMPARE(dumps.size(), 1);
        const QString line = "Vantrel: crashed (SIGSEGV, signal 11); its dump: " + work.file(dumps[0]);
        const QString said = QString::fromUtf8(client.readAllStandardError());
        QVERIFY2(said.split('\n').contains(line), qPrintable(said));
        QVERIFY2(LogText(work).contains("| ERROR |  " + line + "\n"), qPrintable(LogText(work)));
    }

    // A library loaded at its first call that cannot load is found at the start: the loader's reason on
    // stderr and in the log, exit code 3, no login window and no crash. Where the program's own libraries
    // link it, the dynamic linker says the same.
    void hiddenLibraryIsNamedAtTheStart() {
#ifndef KV_CURL_LIBRARY
        QSKIP("libcurl is linked as usual here: the dynamic linker names it");
#else
        TempWorkDir work;
        QString said;
        const int code = RunToEnd(WithLibraryHidden(KV_CURL_LIBRARY, {VANTREL}), work.path(), &said);
        if (said.startsWith("unshare: ") || said.startsWith("mount: "))
            QSKIP(qPrintable("no mount namespace of the test's own: " + said));
        QVERIFY2(said.contains(QRegularExpression("libcurl\\.so\\.4: file too short\n")), qPrintable(said));
        QVERIFY(QDir(work.path()).entryList({"*.dmp"}, QDir::Files).isEmpty());
#ifdef KV_CURL_AT_START
        QCOMPARE(code, 127);
#else
        QCOMPARE(code, 3);
        const QRegularExpression line(
            "^Vantrel: cannot load libcurl\\.so\\.4: \\S*libcurl\\.so\\.4: file too short$",
            QRegularExpression::MultilineOption);
        QVERIFY2(line.match(said).hasMatch(), qPrintable(said));
        const QString log = LogText(work);
        QVERIFY2(log.contains(
                     QRegularExpression("\\| ERROR \\|  cannot load libcurl\\.so\\.4: \\S*: file too short")),
                 qPrintable(log));
        QVERIFY2(!log.contains("LoginForm Construction Init..."), qPrintable(log));
#endif
#endif
    }

    // The event loop ends when the login window quits: here because the server finds the version too old
    // and the updater starts. The client ends with 0.
    void quitExitsWithZero() {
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

        QCOMPARE(RunToEnd({VANTREL}, work.path()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work.file("args.txt")), 15000);
        QCOMPARE(work.read("args.txt"), QByteArray("1\n0.9\n"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
