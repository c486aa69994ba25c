// What kelvora-services takes from the state kept in its --write-config folder, as another user or a crash
// may have left it: only a private file of its own user's, in a private folder that one run owns at a time,
// and only what the seed's accounts and ordinary ports allow. Run as a user runs them (as nobody under root).
#include <QTest>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QUrl>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include "Agreement.pb.h"
#include "businesspeer.h"
#include "devserviceshost.h"
#include "serviceconfig.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "testuser.h"
#include "treepath.h"

namespace {
const QString kServices = KELVORA_SERVICES;
const QStringList kArgs{"--only", "business,usercentre"};
const QString kToken(32, 'a');

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Write(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
}  // namespace

class TestKeptState : public QObject {
    Q_OBJECT
    TempWorkDir m_work;

    static QByteArray Log(const QString& dir) {
        QByteArray all;
        for (const QFileInfo& file : QDir(dir + "/Log").entryInfoList({"*.log"}, QDir::Files))
            all += Bytes(file.filePath());
        return all;
    }

private slots:
    // A kept file planted or damaged: rows name what was done to it, and what the next run makes of it. The
    // teacher's kept sign-in comes back only from a sound file; the run keeps nothing else it was handed.
    void keptStateIsCheckedBeforeUse_data() {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("as kept") << "" << true << true << QByteArray();
        QTest::newRow("file open to others") << "file 0644" << true << false << QByteArray("open to others");
        QTest::newRow("folder open to others")
            << "folder 0777" << true << false << QByteArray("was open to others (mode 0777)");
        QTest::newRow("file a link") << "file link" << true << false << QByteArray("is a link: not read");
        QTest::newRow("oversized") << "oversized" << true << false << QByteArray("larger than");
        QTest::newRow("an account of another id")
            << "intruder" << true << false << QByteArray("1 kept sign-ins of no such account");
        QTest::newRow("expired") << "expired" << true << false << QByteArray("every client signs in again");
        QTest::newRow("a system service's port")
            << "port 22" << true << true
            << QByteArray("business port of the last run is 22, a system service's");
        QTest::newRow("a link at service.ini") << "ini link" << true << true << QByteArray();
        QTest::newRow("folder a link")
            << "folder link" << false << false << QByteArray("not a folder (a link?)");
        // The client's settings beside service.ini: replaced, never followed or waited on.
        QTest::newRow("a link at systemSetting.ini")
            << "settings link" << true << true << QByteArray("systemSetting.ini is a link: replaced");
        QTest::newRow("a FIFO at systemSetting.ini")
            << "settings fifo" << true << true << QByteArray("systemSetting.ini is not a file: replaced");
        QTest::newRow("config folder writable by others")
            << "config 0777" << false << false << QByteArray("is writable by others (mode 0777)");
        QTest::newRow("config folder another user's")
            << "config other" << false << false << QByteArray("is owned by another user (uid ");
    }
    void keptStateIsCheckedBeforeUse() {
        QFETCH(QString, plant);
        QFETCH(bool, starts);
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, logged);
        const QString dir = m_work.file(QTest::currentDataTag());
        const QString state = dir + "/state";
        QVERIFY(QDir().mkpath(state));
        QVERIFY(::chmod(QFile::encodeName(state).constData(), 0700) == 0);
        qint64 keptAt = QDateTime::currentMSecsSinceEpoch();
        if (plant == "expired") keptAt -= 10 * 60 * 1000;
        QJsonObject kept{
            {"state",
             QJsonObject{
                 {"keptAt", QString::number(keptAt)},
                 {"signIns",
                  QJsonObject{{"10001", QJsonObject{{"account", plant == "intruder" ? "student" : "teacher"},
                                                    {"token", kToken}}}}}}}};
        if (plant == "port 22") kept["BusinessPort"] = "22";
        QByteArray file = QJsonDocument(kept).toJson();
        if (plant == "oversized") file += QByteArray(5 << 20, ' ');
        const QString keptPath = state + "/kelvora-services.kept";
        QVERIFY(Write(keptPath, file, plant == "file 0644" ? 0644 : 0600));
        if (plant == "folder 0777") QVERIFY(::chmod(QFile::encodeName(state).constData(), 0777) == 0);
        if (plant == "file link") {
            QVERIFY(QFile::rename(keptPath, dir + "/elsewhere.kept"));
            QVERIFY(QFile::link(dir + "/elsewhere.kept", keptPath));
        }
        if (plant == "folder link") {
            QVERIFY(QFile::rename(state, dir + "/elsewhere"));
            QVERIFY(QFile::link(dir + "/elsewhere", state));
        }
        // A file a link at service.ini would have the services overwrite.
        const QString victim = dir + "/victim";
        QVERIFY(Write(victim, "victim", 0644));
        if (plant == "ini link") QVERIFY(QFile::link(victim, dir + "/service.ini"));
        if (plant == "settings link") QVERIFY(QFile::link(victim, dir + "/systemSetting.ini"));
        if (plant == "settings fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(dir + "/systemSetting.ini").constData(), 0600), 0);
        if (plant == "config 0777") QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
        QStringList args = kArgs;
        if (plant == "config other") {
            const TestUser other = TestUser::second();
            if (!other.dropping) QSKIP("needs root, to give a folder to another user");
            // Made by another user and open to all. The services' log stays in `dir`.
            const QString elsewhere = m_work.file("another user's");
            QVERIFY(QDir().mkpath(elsewhere));
            QVERIFY(other.give(elsewhere));
            QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0777), 0);
            args << "--write-config" << elsewhere;
        }

        ServicesProcess services;
        QCOMPARE(services.start(kServices, dir, args), starts);
        QVERIFY2(Log(dir).contains(logged), Log(dir).constData());
        QCOMPARE(Bytes(victim), QByteArray("victim"));
        if (!starts) return;
        // The run keeps at once what it took: the sign-in only when it took it.
        const QJsonObject now = QJsonDocument::fromJson(Bytes(keptPath)).object();
        QCOMPARE(now["state"]["signIns"]["10001"]["token"].toString() == kToken, signedIn);
        QVERIFY(services.serviceValue("BusinessPort").toInt() >= 1024);
        struct stat info {};
        for (const QString& path : {keptPath, dir + "/service.ini", dir + "/systemSetting.ini"}) {
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
            QVERIFY2(S_ISREG(info.st_mode) && (info.st_mode & 0777) == 0600, qPrintable(path));
        }
        QCOMPARE(::lstat(QFile::encodeName(state).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }

    // A kept port that another program takes while the services start is replaced by a free one and said,
    // as one taken before; a port the user named stays a reason to refuse the start.
    void keptPortTakenDuringStartMoves_data() {
        QTest::addColumn<QString>("port");  // in the seed's "ports"
        QTest::addColumn<QString>("iniKey");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the user centre's") << "usercentre"
                                           << "UserCentreUrl" << true;
        QTest::newRow("the business server's") << "business"
                                               << "BusinessPort" << true;
        QTest::newRow("the IM file store's") << "nos"
                                             << "ImFileUrl" << true;
        QTest::newRow("named by --port") << "usercentre"
                                         << "UserCentreUrl" << false;
    }
    void keptPortTakenDuringStartMoves() {
        QFETCH(QString, port);
        QFETCH(QString, iniKey);
        QFETCH(bool, kept);
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost));
        QJsonObject seed = DevServicesHost::defaultSeed();
        seed["ports"] = QJsonObject{{port, other.serverPort()}};
        if (kept) seed["keptPorts"] = QJsonArray{port};
        DevServicesHost host;
        QString error;
        QCOMPARE(host.start(seed, {"business", "usercentre", "im"}, &error), kept);
        if (!kept) {
            QVERIFY2(error.startsWith(port + ": "), qPrintable(error));
            return;
        }
        QCOMPARE(host.movedPorts(), QStringList{port});
        const QString value = host.serviceIni().value(iniKey);
        const int now = value.contains(':') ? QUrl(value).port() : value.toInt();
        QVERIFY(now > 0 && now != other.serverPort());
    }

    // Hand-raising opened a moment before the services are killed is open when they start again on the
    // folder, and the teacher's sign-in still holds.
    void aChangeAnsweredOutlivesAKill() {
        const QString dir = m_work.file("killed");
        ServicesProcess services;
        QVERIFY(services.start(kServices, dir, kArgs));
        ServiceConfig::Instance().LoadFrom(dir + "/service.ini");
        BusinessPeer teacher;
        QVERIFY(teacher.login(10001, "teacher", "teacher123"));
        QVERIFY(teacher.setHandRaising(501, true));
        QCOMPARE(::kill(pid_t(services.pid()), SIGKILL), 0);
        services.stop();
        QVERIFY(services.start(kServices, dir, kArgs));
        BusinessPeer again;
        QCOMPARE(again.loginWith(10001, "teacher", teacher.token()), 1);
        EnterLessonV2Request enter;
        enter.set_classid(501);
        enter.set_userid(10001);
        enter.set_dbkey(-1);
        enter.set_handle_status(1);
        QVERIFY(again.send(enter));
        auto entered = again.next<EnterLessonV2Response>();
        QVERIFY(entered && entered->result() == 1);
        QCOMPARE(entered->classrowofwheat(), 1);
    }

    // One run owns a folder: a second one on it is refused, saying why, and the first runs on.
    void secondRunOnAFolderRefused() {
        const QString dir = m_work.file("twice");
        ServicesProcess first, second;
        QVERIFY(first.start(kServices, dir, kArgs));
        QVERIFY(!second.start(kServices, dir, kArgs));
        QVERIFY2(Log(dir).contains("another run (pid " + QByteArray::number(first.pid()) + ") uses"),
                 Log(dir).constData());
        const QByteArray ini = Bytes(dir + "/service.ini");
        first.stop();
        QVERIFY(second.start(kServices, dir, kArgs));
        QCOMPARE(Bytes(dir + "/service.ini"), ini);
    }
};

QTEST_GUILESS_MAIN(TestKeptState)
#include "test_keptstate.moc"
