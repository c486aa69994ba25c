/*
 * Tests how kelvora-services provides an RTMP media server for the live service: nginx's lifetime,
 * the address written to service.ini, and who may publish. The first two tests run the real
 * program through ServicesProcess and look its nginx up in /proc by parent pid, so they need
 * Linux. The last one starts the services through DevServicesHost and pushes test streams with
 * different credentials. Each test builds its own services, so no state passes between them.
 */
#include <QtTest>

#include <csignal>

#include "devserviceshost.h"
#include "livelinepeer.h"
#include "livemediaurl.h"
#include "mediaserviceshost.h"
#include "rtmptestpush.h"
#include "tempworkdir.h"

namespace {
// Processes whose parent is `parent` and whose program is nginx.
QList<qint64> NginxChildren(qint64 parent) {
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // The program name may itself hold spaces or parentheses, so the last ')' ends it. For
        // "812 (nginx) S 640 ...", open is 4 and close is 10; the text from 12 on splits into "S",
        // "640", and so on, which makes rest[1] the parent pid.
        const int open = text.indexOf('('), close = text.lastIndexOf(')');
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (text.mid(open + 1, close - open - 1) == "nginx" && rest.size() > 1 &&
            rest[1].toLongLong() == parent)
            found << pid;
    }
    return found;
}

// A zombie left to a parent that does not reap is not running either.
bool Running(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    // No stat file means the process is gone.
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// kelvora-services as a child process, up to its "ready" line.
struct ServicesProcess {
    QProcess process;
    bool start(const QStringList& args) {
        process.start(KELVORA_SERVICES, QStringList{"--only", "live"} + args);
        if (!process.waitForStarted()) return false;
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Waits in slices of 200 ms so that an early exit or the 20 s limit ends the loop. Only
        // standard output is read here; standard error stays buffered for mediaServerChoice.
        while (!out.contains("ready") && timer.elapsed() < 20000 && process.state() == QProcess::Running)
            if (process.waitForReadyRead(200)) out += process.readAllStandardOutput();
        return out.contains("ready");
    }
    // SIGTERM first: the services then remove nginx's private directory.
    ~ServicesProcess() {
        process.terminate();
        // Also false at once when a test has already ended the process; kill then has nothing to
        // do.
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};
}  // namespace

class TestMediaServer : public QObject {
    Q_OBJECT
private slots:
    // No nginx outlives kelvora-services, however it ends.
    void nginxEndsWithTheServices_data() {
        QTest::addColumn<int>("signal");
        // SIGKILL cannot be caught, so here nginx must end without any help from its parent's
        // shutdown code.
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void nginxEndsWithTheServices() {
        QFETCH(int, signal);
        ServicesProcess services;
        QVERIFY(services.start({}));
        // Taken before the signal: once the parent is dead, its children get another parent and
        // this lookup would miss them.
        const QList<qint64> nginx = NginxChildren(services.process.processId());
        QCOMPARE(nginx.size(), 1);
        QVERIFY(Running(nginx[0]));
        // nginx's private directory ("-p DIR/"): a killed kelvora-services cannot remove it.
        QFile cmdline(QString("/proc/%1/cmdline").arg(nginx[0]));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        // Arguments in cmdline are separated by NUL bytes, so "-p" and its directory are
        // neighbours in the list.
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        const int prefix = args.indexOf("-p");
        // Checked before the guard below exists, because that guard deletes the directory
        // recursively.
        QVERIFY(prefix >= 0 && prefix + 1 < args.size() && args[prefix + 1].contains("kelvora-media-"));
        auto removeDir =
            qScopeGuard([dir = QString::fromLocal8Bit(args[prefix + 1])] { QDir(dir).removeRecursively(); });
        ::kill(static_cast<pid_t>(services.process.processId()), signal);
        QVERIFY(services.process.waitForFinished(10000));
        // Polled, since nginx may end a little later than its parent.
        QTRY_VERIFY_WITH_TIMEOUT(!Running(nginx[0]), 10000);
    }

    void mediaServerChoice_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mediaServer");  // expected LiveMediaServer; "local" for the own nginx
        QTest::addColumn<int>("nginxChildren");
        QTest::addColumn<QString>("message");
        QTest::newRow("local nginx") << QStringList() << "local" << 1 << "";
        QTest::newRow("existing deployment") << QStringList{"--media-server", "rtmp://10.1.2.3:1935/live"}
                                             << "rtmp://10.1.2.3:1935/live" << 0 << "";
        // A missing nginx is not fatal: the services still report ready, with an empty address and
        // one message.
        QTest::newRow("nginx missing")
            << QStringList{"--nginx", "/nonexistent/nginx"} << "" << 0
            << "kelvora-services: no media server (nginx not found (/nonexistent/nginx))";
    }
    void mediaServerChoice() {
        QFETCH(QStringList, args);
        QFETCH(QString, mediaServer);
        QFETCH(int, nginxChildren);
        QFETCH(QString, message);
        TempWorkDir work;
        ServicesProcess services;
        QVERIFY(services.start(args + QStringList{"--write-config", work.path()}));
        QCOMPARE(NginxChildren(services.process.processId()).size(), nginxChildren);
        QSettings ini(work.file("service.ini"), QSettings::IniFormat);
        ini.beginGroup("service");
        // The live service itself runs either way.
        QVERIFY(ini.value("LiveServicePort").toInt() > 0);
        // A missing key also reads as an empty string, so the "nginx missing" row accepts either.
        const QString written = ini.value("LiveMediaServer").toString();
        // The port of the own nginx is not known in advance, so only the form of the address is
        // checked.
        if (mediaServer == "local")
            QVERIFY2(QRegularExpression("^rtmp://127\\.0\\.0\\.1:\\d+/live$").match(written).hasMatch(),
                     qPrintable(written));
        else
            QCOMPARE(written, mediaServer);
        const QStringList lines =
            QString::fromUtf8(services.process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        if (message.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        } else {
            // Dropping empty parts keeps the final newline from counting as a second line.
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].startsWith(message), qPrintable(lines[0]));
        }
    }

    // Under the teacher's stream id only the teacher's login publishes; the media server asks the service.
    void onlyTheGrantedPublisherPublishes() {
        DevServicesHost host;
        QMap<QString, QString> ini;
        QString error;
        QVERIFY2(StartServicesWithMedia(host, {"live"}, &ini, &error), qPrintable(error));
        const int port = ini["LiveServicePort"].toInt();
        LiveLinePeer teacher(port), student(port);
        for (LiveLinePeer* peer : {&teacher, &student}) QVERIFY(peer->hello(ini));
        QCOMPARE(teacher.login("10001", "901"), 0);
        QCOMPARE(student.login("10002", "901"), 0);
        // The teacher's login claims the stream before the pushes; the student never asks for it.
        QCOMPARE(teacher.code({{"op", "publish"}, {"stream", "release-901"}}), 0);

        const std::string base = ini["LiveMediaServer"].toStdString();
        const std::string plain = base + "/release-901";
        // Refused in turn: no credentials, the teacher's uid with a wrong key, and the student's
        // own uid and key on the teacher's stream.
        QVERIFY(RtmpTestPush(plain) < 0);
        QVERIFY(RtmpTestPush(plain + "?uid=10001&key=" + std::string(32, 'x')) < 0);
        QVERIFY(RtmpTestPush(
                    livemedia::StreamUrl(base, "release-901", "10002", student.mediaKey.toStdString())) < 0);
        // The accepted push shows that the refusals above came from the credentials and not from
        // an unreachable server.
        QCOMPARE(
            RtmpTestPush(livemedia::StreamUrl(base, "release-901", "10001", teacher.mediaKey.toStdString())),
            0);
    }
};

QTEST_GUILESS_MAIN(TestMediaServer)
#include "test_mediaserver.moc"
