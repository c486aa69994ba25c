// kelvora-services --write-config DIR, as a child process: the files it writes point a client in DIR at
// the running services.
#include <QtTest>

#include <memory>

#include "log.h"
#include "sessionevents.h"
#include "tempworkdir.h"
#include "userself.h"

class TestWriteConfig : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    QProcess m_services;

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
        m_services.start(KV_SERVICES_PATH, {"--write-config", m_work.path(), "--only", "business"});
        QVERIFY(m_services.waitForStarted(5000));
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += m_services.readAllStandardOutput()).contains("ready") ||
                                     m_services.state() != QProcess::Running,
                                 10000);
        QCOMPARE(m_services.state(), QProcess::Running);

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

    void badArgumentsRefused() {
        QProcess bad;
        bad.start(KV_SERVICES_PATH, {"--write-config"});
        QVERIFY(bad.waitForFinished(10000));
        QVERIFY(bad.exitCode() != 0);
    }
};

QTEST_GUILESS_MAIN(TestWriteConfig)
#include "test_write_config.moc"
