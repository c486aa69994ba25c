// kelvora-services --write-config DIR, as a child process: the files it writes point a client in DIR at
// the running services.
#include <QTest>

#include <sys/stat.h>

#include <QTcpServer>

#include <memory>

#include "childprocess.h"
#include "log.h"
#include "servicesprocess.h"
#include "sessionevents.h"
#include "tempworkdir.h"
#include "treepath.h"
#include "userself.h"

// service.ini's lines as written, read past any settings cache.
QMap<QString, QString> IniLines(const QString& dir) {
    QFile file(dir + "/service.ini");
    QMap<QString, QString> lines;
    if (!file.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) lines.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return lines;
}

class TestWriteConfig : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    ChildProcess m_services;

private slots:
    void initTestCase() { QVERIFY(LogInit(LOG_DEBUG, 10, nullptr, nullptr)); }
    void cleanupTestCase() {
        UserSelf::Shutdown();
        m_services.terminate();
        m_services.waitForFinished(5000);
    }

    void clientConnectsWithTheWrittenFiles() {
        // Settings of the user's own stay as they are.
        m_work.write("systemSetting.ini", "[systemSetting]\nMicVolume=37\n");
        // A copy left open to others by an older version is closed up; a new one is private from the start.
        m_work.write("service.ini", "[service]\nImAppKey=old\n");
        QVERIFY(chmod(QFile::encodeName(m_work.file("service.ini")).constData(), 0644) == 0);
        const QString extra = m_work.file("copy.ini");
        m_services.start(KV_SERVICES_PATH, {"--write-config", m_work.path(), "--write-ini", extra, "--only",
                                            "business,usercentre,im"});
        QVERIFY(m_services.waitForStarted(5000));
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += m_services.readAllStandardOutput()).contains("ready") ||
                                     m_services.state() != QProcess::Running,
                                 10000);
        QCOMPARE(m_services.state(), QProcess::Running);
        for (const QString& path : {m_work.file("service.ini"), extra}) {
            struct stat info {};
            QCOMPARE(stat(QFile::encodeName(path).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0600));
        }
        QVERIFY(QSettings(extra, QSettings::IniFormat).contains("service/ImAppKey"));

        QSettings service(m_work.file("service.ini"), QSettings::IniFormat);
        const int port = service.value("service/BusinessPort").toInt();
        QVERIFY(port > 0);
        QCOMPARE(service.value("service/BusinessHost").toString(), QString("127.0.0.1"));
        QSettings settings(m_work.file("systemSetting.ini"), QSettings::IniFormat);
        QCOMPARE(settings.value("systemSetting/Addr").toString(), QString("127.0.0.1"));
        QCOMPARE(settings.value("systemSetting/Port").toInt(), port);
        QCOMPARE(settings.value("systemSetting/MicVolume").toInt(), 37);

        // The working directory is DIR: settings and service.ini are read from there on first use.
        UserSelf* self = UserSelf::Instance();
        SessionEvents events(self, Qt::BlockingQueuedConnection);
        QVERIFY(self->StartConnectSvr());
        QTRY_COMPARE(events.events, QStringList{"SvrConnectSucc"});
    }

    // Running clients hold the last run's service.ini: a restart with the same folder hands out the same
    // ports and keys; a port another program took meanwhile is replaced, and the log says so.
    void restartKeepsPortsAndKeys() {
        const QString dir = m_work.file("kept");
        const QStringList args{"--only", "business,usercentre,im,live", "--media-server",
                               "rtmp://127.0.0.1:9/live"};
        QMap<QString, QString> first;
        {
            ServicesProcess services;
            QVERIFY(services.start(KV_SERVICES_PATH, dir, args));
            first = IniLines(dir);
        }
        for (const char* key :
             {"BusinessPort", "ImPort", "UserCentreUrl", "LiveServicePort", "ImAppKey", "LiveAppSign"})
            QVERIFY2(!first.value(key).isEmpty(), key);
        struct stat info {};
        QCOMPARE(stat(QFile::encodeName(dir + "/state/kelvora-services.kept").constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        {
            ServicesProcess services;
            QVERIFY(services.start(KV_SERVICES_PATH, dir, args));
            QCOMPARE(IniLines(dir), first);
        }

        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, first["BusinessPort"].toUShort()));
        ServicesProcess services;
        QVERIFY(services.start(KV_SERVICES_PATH, dir, args));
        QMap<QString, QString> third = IniLines(dir);
        const QString moved = third["BusinessPort"];
        QVERIFY(moved != first["BusinessPort"]);
        third["BusinessPort"] = first["BusinessPort"];
        QCOMPARE(third, first);
        QByteArray log;
        for (const QFileInfo& file : QDir(dir + "/Log").entryInfoList({"*.log"}, QDir::Files)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly)) log += f.readAll();
        }
        QVERIFY2(log.contains("business port of the last run is taken by another program; it is " +
                              moved.toUtf8()),
                 log.constData());
        QVERIFY(log.contains("service.ini"));
    }

    void badArgumentsRefused() {
        QProcess bad;
        bad.start(KV_SERVICES_PATH, {"--write-config"});
        QVERIFY(bad.waitForFinished(10000));
        QVERIFY(bad.exitCode() != 0);
    }
};

QTEST_GUILESS_MAIN(TestWriteConfig)
#include "test_write_config.moc"
