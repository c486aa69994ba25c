// Our client configuration for libpulse: libpulse reads through it what it would have read by itself, and
// takes no shared memory, on a private PulseAudio (or PipeWire's PulseAudio server,
// tests/support/pulsetestserver.h). libpulse itself is asked, through pactl and its debug log.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

#include "pulseclientconfig.h"
#include "pulsetestserver.h"
#include "tempworkdir.h"
#include "testuser.h"

namespace {
// A fixture file that names a server of its own, so that the server libpulse tries says which file won.
QByteArray NamesServer(const QString& tag) { return "default-server = unix:/nowhere/" + tag.toUtf8() + "\n"; }
}  // namespace

class TestPulseClientConfig : public QObject {
    Q_OBJECT
    TempWorkDir m_work;
    std::unique_ptr<PulseTestServer> m_pulse;
    int m_case = 0;

    // pactl info in `env` with libpulse's debug log: what it printed and logged.
    static QString pactlInfo(QProcessEnvironment env) {
        env.remove("PULSE_SERVER");
        env.insert("PULSE_LOG", "4");
        QProcess pactl;
        pactl.setProcessEnvironment(env);
        pactl.setProcessChannelMode(QProcess::MergedChannels);
        pactl.start("pactl", {"info"});
        if (!pactl.waitForFinished(15000)) pactl.kill();
        return QString::fromUtf8(pactl.readAll());
    }

    // The server libpulse tried first: the tag of the fixture file that named it.
    static QString serverTried(const QString& log) {
        return QRegularExpression("Trying to connect to unix:/nowhere/(\\S+)\\.\\.\\.")
            .match(log)
            .captured(1);
    }

    // A folder of the work area whose only client configuration is the system's, a fixture naming "system";
    // `home` keeps the folder's name the environment points at.
    kvos::PulseClientEnvironment systemOnly(const QString& folder, QByteArray* home) {
        m_work.write(folder + "/client.conf", NamesServer("system"));
        *home = m_work.file(folder).toLocal8Bit();
        kvos::PulseClientEnvironment env;
        env.home = home->constData();
        env.systemFile = (m_work.file(folder) + "/client.conf").toStdString();
        return env;
    }

private slots:
    void initTestCase() {
        m_pulse = std::make_unique<PulseTestServer>(m_work.file("pulse"));
        QVERIFY2(m_pulse->ok(), qPrintable(m_pulse->error()));
    }

    // Which of the user's files libpulse reads, and in which order, as libpulse 16 does it; the system's file
    // is a fixture's, so that libpulse is only asked about a choice that names a server (a system file
    // without one would have it look for, or even start, a server of the machine's).
    void readsWhatLibpulseWould_data() {
        QTest::addColumn<QStringList>("files");  // "path=tag": a file naming the server "tag"
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("expected");
        const QStringList home{".config/pulse/client.conf=home"};
        QTest::newRow("the user's, then its drop-ins in name order, .conf only")
            << QStringList{".config/pulse/client.conf=home", ".config/pulse/client.conf.d/b.conf=dropin-b",
                           ".config/pulse/client.conf.d/a.conf=dropin-a",
                           ".config/pulse/client.conf.d/c.txt=not-conf"}
            << QStringList() << "dropin-b";
        QTest::newRow("hidden drop-ins and folders are not read")
            << QStringList{".config/pulse/client.conf=home", ".config/pulse/client.conf.d/a.conf=dropin-a",
                           ".config/pulse/client.conf.d/.z.conf=hidden",
                           ".config/pulse/client.conf.d/y.conf/b.conf=in-a-folder"}
            << QStringList() << "dropin-a";
        QTest::newRow("~/.pulse before ~/.config")
            << (home + QStringList{".pulse/client.conf=legacy"}) << QStringList() << "legacy";
        QTest::newRow("PULSE_CONFIG_PATH's before the home's")
            << (home + QStringList{"elsewhere/client.conf=configpath"})
            << QStringList{"PULSE_CONFIG_PATH=elsewhere"} << "configpath";
        QTest::newRow("PULSE_CLIENTCONFIG before all, with its own drop-ins")
            << (home + QStringList{"own.conf=own", "own.conf.d/z.conf=own-dropin"})
            << QStringList{"PULSE_CLIENTCONFIG=own.conf"} << "own-dropin";
        QTest::newRow("PULSE_CONFIG_PATH without a client.conf: the system's")
            << home << QStringList{"PULSE_CONFIG_PATH=empty"} << "system";
        QTest::newRow("XDG_CONFIG_HOME is not looked at")
            << QStringList{"xdg/pulse/client.conf=xdg"} << QStringList{"XDG_CONFIG_HOME=xdg"} << "system";
        QTest::newRow("the system's with its drop-ins")
            << QStringList{"system/client.conf.d/01.conf=system-dropin"} << QStringList() << "system-dropin";
    }
    void readsWhatLibpulseWould() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, environment);
        QFETCH(QString, expected);
        const QString folder = QString("case%1").arg(++m_case);
        const QString root = m_work.file(folder);
        m_work.write(folder + "/system/client.conf", NamesServer("system"));
        m_work.write(folder + "/empty/.keep", "");
        for (const QString& file : files)
            m_work.write(folder + "/" + file.section('=', 0, 0), NamesServer(file.section('=', 1)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"PULSE_CLIENTCONFIG", "PULSE_CONFIG_PATH", "XDG_CONFIG_HOME"})
            env.remove(name);
        env.insert("HOME", root);
        for (const QString& setting : environment)
            env.insert(setting.section('=', 0, 0), root + "/" + setting.section('=', 1));

        const QByteArray clientConfig = env.value("PULSE_CLIENTCONFIG").toLocal8Bit();
        const QByteArray configPath = env.value("PULSE_CONFIG_PATH").toLocal8Bit();
        const QByteArray homePath = root.toLocal8Bit();
        kvos::PulseClientEnvironment ours;
        ours.clientConfig = env.contains("PULSE_CLIENTCONFIG") ? clientConfig.constData() : nullptr;
        ours.configPath = env.contains("PULSE_CONFIG_PATH") ? configPath.constData() : nullptr;
        ours.home = homePath.constData();
        ours.systemFile = (root + "/system/client.conf").toStdString();
        std::string why;
        const std::string path = kvos::WritePulseClientConfig(root.toStdString(), ours, &why);
        QVERIFY2(!path.empty(), why.c_str());

        if (!expected.startsWith("system")) {
            const QString alone = pactlInfo(env);
            QCOMPARE(serverTried(alone), expected);
        }
        QProcessEnvironment throughOurs = env;
        throughOurs.insert("PULSE_CLIENTCONFIG", QString::fromStdString(path));
        const QString log = pactlInfo(throughOurs);
        QVERIFY2(serverTried(log) == expected, qPrintable(log));
    }

    // A drop-in linked to a file that is made only later (as Debian links its autospawn setting into /run)
    // is read once it is there.
    void dropInLinkedToAFileMadeLater() {
        const QString root = m_work.file("later");
        QByteArray home;
        const kvos::PulseClientEnvironment ours = systemOnly("later", &home);
        QVERIFY(QDir().mkpath(root + "/client.conf.d"));
        QVERIFY(QFile::link(root + "/made-later.conf", root + "/client.conf.d/01.conf"));
        const std::string path = kvos::WritePulseClientConfig(root.toStdString(), ours);
        QVERIFY(!path.empty());
        m_work.write("later/made-later.conf", NamesServer("made-later"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_CLIENTCONFIG", QString::fromStdString(path));
        const QString log = pactlInfo(env);
        QVERIFY2(serverTried(log) == "made-later", qPrintable(log));
    }

    // A whole file of an earlier start is kept as it is (not written again, the same inode); one under the
    // name that is not what we would write is replaced.
    void earlierFileKeptOnlyWhenWhole_data() {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<bool>("kept");
        QTest::newRow("whole") << QByteArray() << true;
        QTest::newRow("cut short") << QByteArray("cut") << false;
        QTest::newRow("longer") << QByteArray("longer") << false;
        QTest::newRow("emptied") << QByteArray("empty") << false;
    }
    void earlierFileKeptOnlyWhenWhole() {
        QFETCH(QByteArray, damage);
        QFETCH(bool, kept);
        const QString root = m_work.file(QString("earlier%1").arg(++m_case));
        QByteArray home;
        const kvos::PulseClientEnvironment ours = systemOnly(QString("earlier%1").arg(m_case), &home);
        const std::string path = kvos::WritePulseClientConfig(root.toStdString(), ours);
        QVERIFY(!path.empty());
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        file.close();
        if (!damage.isEmpty()) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(damage == "cut"      ? whole.left(whole.size() / 2)
                       : damage == "longer" ? whole + "enable-shm = yes\n"
                                            : QByteArray());
            file.close();
        }
        struct stat before;
        QCOMPARE(stat(path.c_str(), &before), 0);

        QCOMPARE(kvos::WritePulseClientConfig(root.toStdString(), ours), path);
        struct stat after;
        QCOMPARE(stat(path.c_str(), &after), 0);
        QCOMPARE(after.st_ino == before.st_ino, kept);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), whole);
    }

    // A user's client.conf that names the server still takes effect through ours, and the connection takes
    // no shared memory, where without ours it does (PulseAudio; PipeWire's server offers none anyway).
    void usersServerWithoutSharedMemory() {
        const QString home = m_work.file("user");
        m_work.write("user/.config/pulse/client.conf",
                     "default-server = " + m_pulse->server().toUtf8() + "\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"PULSE_CLIENTCONFIG", "PULSE_CONFIG_PATH"}) env.remove(name);
        env.insert("HOME", home);
        const QByteArray homePath = home.toLocal8Bit();
        kvos::PulseClientEnvironment ours;
        ours.home = homePath.constData();
        const std::string path = kvos::WritePulseClientConfig(home.toStdString(), ours);
        QVERIFY(!path.empty());

        const QString alone = pactlInfo(env);
        QVERIFY2(alone.contains("Server String: " + m_pulse->server()), qPrintable(alone));
        if (!m_pulse->pipewire()) QVERIFY2(alone.contains("Negotiated SHM: yes"), qPrintable(alone));
        env.insert("PULSE_CLIENTCONFIG", QString::fromStdString(path));
        const QString log = pactlInfo(env);
        QVERIFY2(log.contains("Server String: " + m_pulse->server()), qPrintable(log));
        QVERIFY2(log.contains("Negotiated SHM: no"), qPrintable(log));
    }
};

// Run as root (CI), the suite runs as an unprivileged user, as users do: PulseAudio offers shared memory only
// to a client of its own user.
KV_SUITE_RUNS_AS_TEST_USER

QTEST_GUILESS_MAIN(TestPulseClientConfig)
#include "test_pulseclientconfig.moc"
