// Orvindo as the client starts it: a process in a working directory with service.ini, ended by its
// arguments, by a parent that is gone, or left asking for a stream that does not play.
#include <QTest>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "businesspeer.h"
#include "livemediaurl.h"
#include "serviceconfig.h"
#include "servicesprocess.h"
#include "treepath.h"

namespace {
// One run of the player in `dir`; the log it wrote, all days together.
struct PlayerRun {
    QProcess process;

    // `ticket`: what the teacher's client hands it in the environment.
    void start(const QString& dir, const QStringList& args, const QString& ticket = QString()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(livemedia::kOnMicTicketVariable);
        if (!ticket.isNull()) environment.insert(livemedia::kOnMicTicketVariable, ticket);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(KV_ORVINDO, args);
    }
    static QString log(const QString& dir) {
        QString out;
        for (const QString& name : QDir(dir + "/Log").entryList({"Orvindo-*.log"})) {
            QFile file(dir + "/Log/" + name);
            if (file.open(QIODevice::ReadOnly)) out += QString::fromUtf8(file.readAll());
        }
        return out;
    }
};

void WriteCredentials(const QString& dir) {
    QFile ini(dir + "/service.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[service]\nLiveAppId=12345\nLiveAppSign=" + QByteArray(64, 'a') + "\n");
}
}  // namespace

class TestPlayerProcess : public QObject {
    Q_OBJECT

private slots:
    // Wrong counts and malformed ids end the player at once with 0, before any channel login.
    void refusedArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("line");
        const QString pid = QString::number(QCoreApplication::applicationPid());
        QTest::newRow("two") << QStringList{pid, "501"} << "| ERROR |  param number error";
        QTest::newRow("four") << QStringList{pid, "501", "10002", "x"} << "| ERROR |  param number error";
        QTest::newRow("class not decimal")
            << QStringList{pid, "501/../x", "10002"} << "| ERROR |  param error";
        QTest::newRow("student not decimal") << QStringList{pid, "501", "-1"} << "| ERROR |  param error";
        QTest::newRow("pid not positive") << QStringList{"0", "501", "10002"} << "| ERROR |  param error";
    }
    void refusedArguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        QTemporaryDir dir;
        WriteCredentials(dir.path());
        PlayerRun run;
        run.start(dir.path(), args);
        QVERIFY(run.process.waitForFinished(10000));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);
        const QString log = PlayerRun::log(dir.path());
        QVERIFY2(log.contains(line), qPrintable(log));
        QVERIFY(!log.contains("login channel"));
        QVERIFY(!log.contains("LoginChannel"));
    }

    // A parent that does not exist: the watch logs and ends the player with 0.
    void missingParent() {
        QTemporaryDir dir;
        WriteCredentials(dir.path());
        // An id past the system's limit is never a process.
        const QString pid = "2147483000";
        PlayerRun run;
        run.start(dir.path(), {pid, "501", "10002"});
        QVERIFY(run.process.waitForFinished(10000));
        QCOMPARE(run.process.exitCode(), 0);
        const QString log = PlayerRun::log(dir.path());
        QVERIFY2(log.contains("| ERROR |  cannot find pid: " + pid), qPrintable(log));
        QVERIFY(log.contains("| DEBUG |  ENUM PROCESS NUM: "));
    }

    // Without a live service the play is simulated and succeeds; killing the parent then ends the player
    // within about a second.
    void parentKilledWhilePlaying() {
        QTemporaryDir dir;
        WriteCredentials(dir.path());
        QProcess parent;
        parent.start("sleep", {"60"});
        QVERIFY(parent.waitForStarted());
        const QString parentPid = QString::number(parent.processId());
        PlayerRun run;
        run.start(dir.path(), {parentPid, "501", "10002"});
        QVERIFY(run.process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(PlayerRun::log(dir.path()).contains("play success"), 10000);
        const QString log = PlayerRun::log(dir.path());
        QVERIFY(log.contains("| DEBUG |  " + KV_ORVINDO + " " + parentPid + " 501 10002"));
        QVERIFY(log.contains("| MSG |  login channel: 501 success"));
        QVERIFY(log.contains("channel: 501 streamid: release-501-onwheat-10002 play success"));
        QVERIFY(run.process.state() == QProcess::Running);

        parent.kill();
        QVERIFY(parent.waitForFinished());
        QVERIFY(run.process.waitForFinished(10000));
        QCOMPARE(run.process.exitCode(), 0);
        QVERIFY(PlayerRun::log(dir.path()).contains("cannot find pid: " + parentPid));
    }

    // Against the live service the player's login needs the teacher's ticket for the class, from its
    // environment: without it, or with one for another class, the login is refused.
    void loginNeedsTheTeachersTicket_data() {
        QTest::addColumn<QString>("ticketClass");  // empty: no ticket
        QTest::newRow("no ticket") << "";
        QTest::newRow("another class's ticket") << "502";
    }
    void loginNeedsTheTeachersTicket() {
        QFETCH(QString, ticketClass);
        QTemporaryDir config;
        ServicesProcess services;
        QVERIFY(services.start(KV_SERVICES, config.path()));
        QTemporaryDir dir;
        services.clientDir(dir.path());
        ServiceConfig::Instance().LoadFrom(dir.path() + "/service.ini");
        BusinessPeer teacher;
        QVERIFY(teacher.login(10001, "teacher", "teacher123"));
        PlayerRun run;
        run.start(dir.path(), {QString::number(QCoreApplication::applicationPid()), "501", "10002"},
                  ticketClass.isEmpty() ? QString()
                                        : QString::fromStdString(livemedia::OnMicTicket(
                                              teacher.token().toStdString(), ticketClass.toStdString())));
        QTRY_VERIFY_WITH_TIMEOUT(PlayerRun::log(dir.path()).contains("login channel: 501 failed (errcode:1006)"),
                                 15000);
        run.process.kill();
        run.process.waitForFinished();
    }

    // Against the live service, a stream nobody publishes fails; it is asked for again 3 s after the
    // failure is seen, and from then on every 6 s.
    void unplayedStreamAskedAgainInRealTime() {
        QTemporaryDir config;
        ServicesProcess services;
        QVERIFY(services.start(KV_SERVICES, config.path()));
        QTemporaryDir dir;
        services.clientDir(dir.path());
        // The player's channel login needs the class's teacher to have a business session, and the ticket
        // the teacher's client makes from its sign-in.
        ServiceConfig::Instance().LoadFrom(dir.path() + "/service.ini");
        BusinessPeer teacher;
        QVERIFY(teacher.login(10001, "teacher", "teacher123"));
        PlayerRun run;
        run.start(dir.path(), {QString::number(QCoreApplication::applicationPid()), "501", "10002"},
                  QString::fromStdString(livemedia::OnMicTicket(teacher.token().toStdString(), "501")));
        QTRY_VERIFY_WITH_TIMEOUT(PlayerRun::log(dir.path()).count("play failed (errcode: ") >= 3, 40000);
        run.process.kill();
        run.process.waitForFinished();
        QList<QTime> times;
        for (const QString& line : PlayerRun::log(dir.path()).split('\n'))
            if (line.contains("streamid: release-501-onwheat-10002 play failed"))
                times << QTime::fromString(line.mid(11, 12), "HH:mm:ss.zzz");
        QVERIFY(times.size() >= 3);
        const int gap = times[1].msecsTo(times[2]);
        // Paced by the clock, never sooner; how much later depends on the machine's load.
        QVERIFY2(gap >= 5500, qPrintable(QString::number(gap)));
    }
};

QTEST_GUILESS_MAIN(TestPlayerProcess)
#include "test_player_process.moc"
