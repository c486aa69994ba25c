// scripts/run and scripts/setup as a newcomer meets them: success only with the client's main window shown,
// one clear line and a non-zero exit for everything else. Each test has a checkout of its own (the scripts
// and the seed) whose build folder holds this build's programs; scripts/run builds nothing
// (KV_RUN_NO_BUILD).
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "childprocess.h"
#include "filemode.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "testuser.h"
#include "treepath.h"

KV_SUITE_RUNS_AS_TEST_USER

namespace {
const char kBanner[] =
    "| DEBUG |  ********************************************* APPCATION BEGIN(Main Begin)"
    "*******************************************";

// A client that logs its start and then what its mode says: refused (the login window's line, and it stays:
// a script that waited would find a later error), ends (before any window, naming its display), crashes (as
// Vantrel's crash handler ends it, before any window or once its lists show), quits (once its lists show).
const QByteArray kFakeClient =
    "#!/bin/sh\n"
    "mkdir -p Log\n"
    "log=\"Log/$(date +%Y-%m-%d).log\"\n"
    "line() { printf '%s | %s |  %s\\n' \"$(date '+%Y-%m-%d %H:%M:%S.000')\" \"$1\" \"$2\" >>\"$log\"; }\n"
    "line DEBUG '********************************************* APPCATION BEGIN(Main Begin)"
    "*******************************************'\n"
    "case $KV_FAKE_CLIENT in\n"
    "  refused) line ERROR 'login window shows: (1303)该账号已登录!'; sleep 10\n"
    "    line ERROR 'login window shows: a later error'; exec sleep 600 ;;\n"
    "  ends) echo \"fake client: gave up on $DISPLAY\" >&2; exit 1 ;;\n"
    "  crash*) [ $KV_FAKE_CLIENT = crashes-shown ] && line DEBUG 'Draw PublicClass List'\n"
    "    echo \"Vantrel: crashed (SIGSEGV, signal 11); its dump: $PWD/Vantrel.1.dmp\" >&2; exit 139 ;;\n"
    "  quits) line DEBUG 'Draw PublicClass List'; exit 0 ;;\n"
    "esac\n";

// A setup that says it ran: a script that should have stopped before building says so through it.
const QByteArray kBuildingSetup = "#!/bin/sh\necho 'setup: ran'\nexit 1\n";

QString Today() { return QDate::currentDate().toString("yyyy-MM-dd"); }

bool Link(const QString& target, const QString& link) {
    QDir().mkpath(QFileInfo(link).path());
    return QFile::link(target, link);
}

bool WriteProgram(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                               QFile::ExeOther);
}

// A checkout with the scripts and the seed, and a build folder of this build's programs (the client a
// fake one when `fakeClient`).
struct Checkout {
    TempWorkDir work;
    QString root = work.file("checkout");
    QString build = work.file("build");

    bool make(bool fakeClient) {
        return QDir().mkpath(root + "/scripts") && QDir().mkpath(root + "/devservices") &&
               QFile::copy(RUN_SCRIPT, root + "/scripts/run") &&
               QFile::copy(SETUP_SCRIPT, root + "/scripts/setup") &&
               QFile::copy(KV_SEED, root + "/devservices/seed.json") &&
               (fakeClient ? WriteProgram(build + "/app/Vantrel", kFakeClient)
                           : Link(VANTREL, build + "/app/Vantrel")) &&
               Link(KV_SERVICES, build + "/devservices/kelvora-services") &&
               Link(KV_PREPARE_RUN, build + "/scripts/preparerun/kv-prepare-run") &&
               Link(ORVINDO, build + "/player/Orvindo") &&
               WriteProgram(build + "/scripts/testsound/kv-make-test-sound", "#!/bin/sh\n: >\"$1\"\n");
    }

    // Runs scripts/<script> under umask 000 without a display unless `env` names one; its exit code and
    // all it printed.
    int run(const QStringList& args, const QProcessEnvironment& extra, QString* said,
            const QString& name = "run") const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "KV_DEMO_ACCOUNT"})
            env.remove(name);
        env.insert("KV_BUILD_DIR", build);
        env.insert("KV_RUN_NO_BUILD", "1");
        for (const QString& name : extra.keys()) env.insert(name, extra.value(name));
        QProcess script;
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.setWorkingDirectory(root);
        script.start("/bin/sh",
                     QStringList{"-c", "umask 000; exec bash \"$0\" \"$@\"", "scripts/" + name} + args);
        const bool ended = script.waitForStarted() && script.waitForFinished(300000);
        *said = QString::fromUtf8(script.readAll());
        if (!ended) {
            script.kill();
            script.waitForFinished();
            return -1;
        }
        return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    }

    QString clientLog() const { return root + "/run/Log/" + Today() + ".log"; }
};

// A display number no X server listens on, as scripts/run tells it (/proc/net/unix).
int FreeDisplay() {
    QFile sockets("/proc/net/unix");
    const QString taken =
        sockets.open(QIODevice::ReadOnly) ? QString::fromUtf8(sockets.readAll()) : QString();
    for (int number = 300 + getpid() % 300;; ++number)
        if (!taken.contains(QRegularExpression(QString(" @?/tmp/\\.X11-unix/X%1\n").arg(number))))
            return number;
}

// Listens where an X server of display `number` would (its abstract socket): no file is made.
int ListenAsDisplay(int number) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = "/tmp/.X11-unix/X" + QByteArray::number(number);
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 1) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

QProcessEnvironment Env(std::initializer_list<std::pair<QString, QString>> values) {
    QProcessEnvironment env;
    for (const auto& value : values) env.insert(value.first, value.second);
    return env;
}
}  // namespace

class TestRunScript : public QObject {
    Q_OBJECT
    // The columns of a run and what it says, for failuresSayWhyInOneLine and clientEndsAreRead.
    static void runColumns() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("client");  // the fake client's mode, or "real"
        // A folder of the checkout made unwritable before the run, an earlier run's files in it still
        // writable; that run builds (its setup says so and fails), so the line must come before the build.
        QTest::addColumn<QString>("closed");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("exit");
        // A regular expression; <log> stands for the client's log, <free> for a display number no X server
        // listens on, <taken> for one that is listened on.
        QTest::addColumn<QString>("line");
    }

private slots:
    // The newcomer's run without a display: the real client signs in by itself, shows its class lists, and
    // the script says so and saves the shot. What it made is not writable by others under umask 000, and
    // the client's log begins with its banner.
    void clientReachesItsMainWindow() {
        Checkout checkout;
        QVERIFY(checkout.make(false));
        QString said;
        QCOMPARE(checkout.run({}, {}, &said), 0);
        QVERIFY2(QRegularExpression(
                     "^run: no display: Vantrel runs on an X server of its own, Xvfb on :\\d+ \\(the "
                     "first free display; --display N chooses\\), until its class lists show$",
                     QRegularExpression::MultilineOption)
                     .match(said)
                     .hasMatch(),
                 qPrintable(said));
        QVERIFY2(said.contains("run: Vantrel runs in " + checkout.root + "/run: its log is " +
                               checkout.clientLog()),
                 qPrintable(said));
        QVERIFY2(said.contains("run: student signed in: the main window shows its class lists"),
                 qPrintable(said));
        QVERIFY2(said.contains("screenshot: " + checkout.root + "/run/screenshot.png"), qPrintable(said));
        for (const char* made : {"run", "run/systemSetting.ini", "run/screenshot.png", "run/Orvindo"})
            QVERIFY2((ModeOf(checkout.root + "/" + made) & 022) == 0, made);
        QCOMPARE(ModeOf(checkout.root + "/run/service.ini"), mode_t(0600));

        QFile log(checkout.clientLog());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
        QVERIFY2(lines.first().endsWith(kBanner), qPrintable(lines.first()));
        // Start-up's own early lines come after it.
        const int note = lines.indexOf(QRegularExpression(".*audio: the sound server's connections.*"));
        QVERIFY2(note != 0, qPrintable(lines.join('\n')));
    }

    void failuresSayWhyInOneLine_data() {
        runColumns();
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << "real"
            << ""
            << "" << 2 << "^run: unknown option \"--bogus\" \\(scripts/run --help says the options\\)$";
        QTest::newRow("run folder closed")
            << QStringList() << "real"
            << "run"
            << "" << 1 << "^run: cannot write into .*/checkout/run: Permission denied$";
        QTest::newRow("log folder closed")
            << QStringList() << "real"
            << "run/Log"
            << "" << 1 << "^run: cannot write into .*/checkout/run/Log: Permission denied$";
        QTest::newRow("sign-in refused")
            << QStringList() << "refused"
            << ""
            << "" << 1 << "^run: the client did not sign in: \\(1303\\)该账号已登录! \\(its log: <log>\\)$";
        QTest::newRow("client ends")
            << QStringList() << "ends"
            << ""
            << "" << 1
            << "^run: the client ended \\(exit 1\\) before its main window showed: fake "
               "client: gave up on :\\d+ \\(its log: <log>\\)$";
        // On the display asked for, with a display or without; the script says so before the client's end.
        QTest::newRow("display asked for")
            << QStringList{"--display", "<free>"} << "ends"
            << ""
            << ":4242" << 1
            << "^run: Vantrel runs on an X server of its own, Xvfb on :<free> \\(--display\\), until its "
               "class lists show\n(.*\n)*run: the client ended \\(exit 1\\) before its main window "
               "showed: fake client: gave up on :<free> \\(its log: <log>\\)$";
        QTest::newRow("display taken") << QStringList{"--display", "<taken>"} << "real"
                                       << ""
                                       << "" << 1
                                       << "^run: display :<taken> is taken \\(an X server listens there\\): "
                                          "choose another --display, or leave it out for a free one$";
        QTest::newRow("display not a number")
            << QStringList{"--display", ":5"} << "real"
            << ""
            << "" << 2
            << "^run: --display wants the number of a display for an X server of its own, e.g. --display 5$";
        QTest::newRow("display with --join") << QStringList{"--join", "--display", "5"} << "real"
                                             << ""
                                             << ":4242" << 2
                                             << "^run: --join runs on the first client's display "
                                                "\\(DISPLAY\\), not on an X server of its own: "
                                                "leave out --display$";
        QTest::newRow("no display there")
            << QStringList() << "real"
            << ""
            << ":4242" << 1
            << "^run: the client ended \\(exit 2\\) before its main window showed: Vantrel: cannot open the "
               "display \":4242\": .* \\(its log: <log>\\)$";
    }
    void failuresSayWhyInOneLine() {
        QFETCH(QStringList, args);
        QFETCH(QString, client);
        QFETCH(QString, closed);
        QFETCH(QString, display);
        QFETCH(int, exit);
        QFETCH(QString, line);
        Checkout checkout;
        QVERIFY(checkout.make(client != "real"));
        QProcessEnvironment env = Env({{"KV_FAKE_CLIENT", client}});
        if (!closed.isEmpty()) {
            const QString folder = checkout.root + "/" + closed;
            for (const QString& earlier :
                 QStringList{"/scripts-run.lock", "/kelvora-services.out", "/" + Today() + ".log"})
                QVERIFY(QFile::exists(checkout.work.write("checkout/" + closed + earlier, "")));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            QVERIFY(WriteProgram(checkout.root + "/scripts/setup", kBuildingSetup));
            env.insert("KV_RUN_NO_BUILD", "");
        }
        const int free = FreeDisplay();
        const int listening = args.contains("<taken>") ? ListenAsDisplay(free) : -1;
        auto unlisten = qScopeGuard([listening] {
            if (listening >= 0) close(listening);
        });
        QVERIFY(!args.contains("<taken>") || listening >= 0);
        args.replaceInStrings("<free>", QString::number(free))
            .replaceInStrings("<taken>", QString::number(free));
        line.replace("<free>", QString::number(free)).replace("<taken>", QString::number(free));
        auto reopen = qScopeGuard([&] {
            if (!closed.isEmpty())
                QFile::setPermissions(checkout.root + "/" + closed,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (!display.isEmpty()) env.insert("DISPLAY", display);
        QString said;
        QCOMPARE(checkout.run(args, env, &said), exit);
        const QRegularExpression expected(
            line.replace("<log>", QRegularExpression::escape(checkout.clientLog())),
            QRegularExpression::MultilineOption);
        QVERIFY2(expected.match(said).hasMatch(), qPrintable(said));
        // Nothing else claims an outcome.
        QVERIFY2(!said.contains("signed in:") && !said.contains("screenshot:"), qPrintable(said));
    }

    // The client's exit code read as it means: 128 + a signal is a crash, whose line names the dump; with a
    // display the client runs until it ends, and a quit is the run's success.
    void clientEndsAreRead_data() {
        runColumns();
        const QString crashed =
            "Vantrel: crashed \\(SIGSEGV, signal 11\\); its dump: .*/run/Vantrel\\.1\\.dmp";
        QTest::newRow("client crashes")
            << QStringList() << "crashes"
            << ""
            << "" << 1
            << "^run: the client crashed \\(SIGSEGV\\) before its main window showed: " + crashed +
                   " \\(its log: <log>\\)$";
        QTest::newRow("client crashes in its main window")
            << QStringList() << "crashes-shown"
            << ""
            << ":4242" << 1
            << "^run: the client crashed \\(SIGSEGV\\): " + crashed + " \\(its log: <log>\\)$";
        QTest::newRow("client quits") << QStringList() << "quits"
                                      << ""
                                      << ":4242" << 0 << "^run: Vantrel runs in ";
    }
    void clientEndsAreRead() { failuresSayWhyInOneLine(); }

    // A second scripts/run in the same checkout refuses and touches nothing of the first run's: its status
    // and --join still find its services. The services keep their files from others under umask 000 too.
    void secondRunRefusesAndLeavesTheFirst() {
        Checkout checkout;
        QVERIFY(checkout.make(true));
        const QString run = checkout.root + "/run";
        ServicesProcess services;
        // The folder is the user's own; what the services make in it is private whatever the umask.
        QVERIFY(QDir().mkpath(run));
        const mode_t was = umask(0);
        const bool started = services.start(KV_SERVICES, run);
        umask(was);
        QVERIFY(started);
        QCOMPARE(ModeOf(run + "/systemSetting.ini") & 022, mode_t(0));
        const QByteArray ini = [&] {
            QFile file(run + "/service.ini");
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(!ini.isEmpty());
        // The first run's lock, as its script holds it.
        const int lock = open(QFile::encodeName(run + "/scripts-run.lock").constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0);
        auto unlock = qScopeGuard([lock] { close(lock); });
        QCOMPARE(flock(lock, LOCK_EX | LOCK_NB), 0);
        QCOMPARE(write(lock, "4711\n", 5), ssize_t(5));

        QString said;
        QCOMPARE(checkout.run({}, {}, &said), 1);
        QVERIFY2(QRegularExpression(
                     "^run: another scripts/run \\(pid 4711\\) runs in this checkout: add a client to it "
                     "with scripts/run --join, or stop it first\n$")
                     .match(said)
                     .hasMatch(),
                 qPrintable(said));
        QFile file(run + "/service.ini");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), ini);
        QVERIFY(!services.nodeStatus().isEmpty());
        // --join finds the services, and only then asks for a display.
        QCOMPARE(checkout.run({"--join"}, {}, &said), 1);
        QVERIFY2(said.startsWith("run: --join needs a display"), qPrintable(said));
    }

    // Options the services cannot use: one line saying why, exit 2, before any door opens.
    void servicesRefuseBadOptions_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("said");
        QTest::newRow("unknown port name") << QStringList{"--port", "usercenter=9000"}
                                           << "kelvora-services: --port names no service: usercenter (the "
                                              "services: business, usercentre, im, "
                                              "nos, live, liveNotify)\n";
        const QString ceiling = "kelvora-services: --caller-ceiling wants a number from 2 to 4096\n";
        QTest::newRow("caller ceiling not a number") << QStringList{"--caller-ceiling", "many"} << ceiling;
        QTest::newRow("caller ceiling not whole") << QStringList{"--caller-ceiling", "300.5"} << ceiling;
        QTest::newRow("caller ceiling of one") << QStringList{"--caller-ceiling", "1"} << ceiling;
        QTest::newRow("caller ceiling over a door's") << QStringList{"--caller-ceiling", "4097"} << ceiling;
    }
    void servicesRefuseBadOptions() {
        QFETCH(QStringList, options);
        QFETCH(QString, said);
        TempWorkDir work;
        QProcess services;
        services.start(KV_SERVICES, options + QStringList{"--log-dir", work.file("Log")});
        QVERIFY(services.waitForFinished(60000));
        QCOMPARE(services.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(services.readAllStandardError()), said);
    }

    // A value ctest would refuse or take for another (-j two as no limit): one line, before anything is
    // built.
    void testScriptRefusesBadValues_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        const QString help = " (scripts/test --help says the options)\n";
        QTest::newRow("repeat without a count")
            << QStringList{"-R", "^test_log$", "--repeat", "until-fail"}
            << "test: --repeat wants until-fail:N, until-pass:N or after-timeout:N, not \"until-fail\"" +
                   help;
        QTest::newRow("jobs in words")
            << QStringList{"-j", "two"} << "test: -j wants a number of suites at once, not \"two\"" + help;
        QTest::newRow("jobs joined") << QStringList{"-j2x"}
                                     << "test: -j wants a number of suites at once, not \"2x\"" + help;
        QTest::newRow("runs of none") << QStringList{"--repeat-until-fail", "0"}
                                      << "test: --repeat-until-fail wants a number of runs, not \"0\"" + help;
        QTest::newRow("time-out with a unit")
            << QStringList{"--timeout", "5m"} << "test: --timeout wants seconds, not \"5m\"" + help;
    }
    void testScriptRefusesBadValues() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        Checkout checkout;
        QVERIFY(checkout.make(true));
        QVERIFY(QFile::copy(TEST_SCRIPT, checkout.root + "/scripts/test"));
        QVERIFY(WriteProgram(checkout.root + "/scripts/setup", kBuildingSetup));
        QString out;
        QCOMPARE(checkout.run(args, {}, &out, "test"), 2);
        QCOMPARE(out, said);
    }

    // A home that cannot be written: one line, and no temporary folder left behind.
    void setupWithAReadOnlyHome() {
        Checkout checkout;
        QVERIFY(checkout.make(true));
        const QString home = checkout.work.file("home"), temp = checkout.work.file("tmp");
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(temp));
        QVERIFY(QFile::setPermissions(home, QFile::ReadOwner | QFile::ExeOwner));
        auto reopen = qScopeGuard(
            [&] { QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        QProcessEnvironment env = Env({{"HOME", home}, {"TMPDIR", temp}});
        QString said;
        QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
        if (bare.contains("XDG_CACHE_HOME")) env.insert("XDG_CACHE_HOME", home + "/.cache");
        QCOMPARE(checkout.run({}, env, &said, "setup"), 1);
        QCOMPARE(
            said,
            "setup: cannot write " + home +
                "/.cache/kelvora/pipewire-alsa: Permission denied (the suites' PipeWire-plugin runs need "
                "it)\n");
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestRunScript)
#include "test_run_script.moc"
