// kelvora-services' doors against one hostile caller, driven over real sockets: the services run as a user
// runs them (as nobody under root) at the usual open-file limit of 1,024, with their media node, and are
// judged by whether others still get in and by what their log holds.
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "businesspeer.h"
#include "flood.h"
#include "imlineclient.h"
#include "livelinepeer.h"
#include "rtmptestpush.h"
#include "serviceconfig.h"
#include "servicesprocess.h"
#include "tempworkdir.h"
#include "treepath.h"
#include "testuser.h"
#include "usercentresignin.h"

namespace {
constexpr rlim_t kServicesOpenFiles = 1024;
// More than a process with 1,024 files holds.
constexpr int kFlood = 1100;
// The services' media node, one process; fewer than a flood.
constexpr int kNodePlaces = 1000;

// Where a client's field enters the services.
enum class Door { ImService, MediaNode };
// How one caller is refused again and again: logins with a wrong token, input before a login or hello,
// RTMP connects with a key no login was given.
enum class Storm { WrongTokens, InputBeforeLogin, UnknownKeys };

// Whether the server ends the connection within `ms`: a read sees its end (or a reset).
bool ClosedByServer(QTcpSocket& socket, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < ms)
        socket.waitForReadyRead(100);
    return socket.state() != QAbstractSocket::ConnectedState;
}
}  // namespace
Q_DECLARE_METATYPE(Door)
Q_DECLARE_METATYPE(Storm)

class TestDoors : public QObject {
    Q_OBJECT

    TempWorkDir m_work;
    ServicesProcess m_services;
    QString m_config;

    QByteArray log() const {
        QByteArray all;
        const QDir dir(m_config + "/Log");
        for (const QString& name : dir.entryList({"kelvora-services-*.log"})) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) all += file.readAll();
        }
        return all;
    }
    // Lines that hold every one of `texts`.
    int logLines(const QByteArrayList& texts) const {
        int count = 0;
        for (const QByteArray& line : log().split('\n'))
            count += std::all_of(texts.begin(), texts.end(),
                                 [&](const QByteArray& t) { return line.contains(t); });
        return count;
    }
    int logLines(const QByteArray& text) const { return logLines(QByteArrayList{text}); }
    // Once the log shows a line written after everything asked of the services so far: one bad login check
    // (the log keeps the order of the services' lines).
    bool logCaughtUp() {
        const QByteArray kind = "usercentre: bad login check: message id is not a UUID";
        const int before = logLines(kind);
        QTcpSocket socket;
        const QUrl base(m_services.serviceValue("UserCentreUrl"));
        socket.connectToHost(QHostAddress::LocalHost, quint16(base.port()));
        if (!socket.waitForConnected(5000)) return false;
        socket.write("GET /vodrin/api/userLogin/not-a-uuid.htmls?account=a&passwd=b HTTP/1.1\r\n\r\n");
        return QTest::qWaitFor([&] { return logLines(kind) > before; }, 30000);
    }
    quint16 port(const QString& key) const {
        const QString value = m_services.serviceValue(key);
        return quint16(value.contains(':') ? QUrl(value).port() : value.toInt());
    }

private slots:
    void initTestCase() {
        // This process holds a flood's connections: its own soft limit would stop it first.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        QVERIFY2(files.rlim_cur > 2 * kFlood, "the open-file limit is too low for the flood");
        m_config = m_work.path() + "/services";
        m_services.setOpenFileLimit(kServicesOpenFiles);
        // A media node with fewer places than a flood: what one caller holds is what it is let hold.
        QVERIFY(
            m_services.start(KELVORA_SERVICES, m_config,
                             {"--media-workers", "1", "--media-connections", QString::number(kNodePlaces)}));
        ServiceConfig::Instance().LoadFrom(m_config + "/service.ini");
    }

    // Their log is kept for a suite that fails (ServicesProcess).
    void cleanupTestCase() { m_services.stop(); }

    // A request's header that is not whole within a few seconds loses its connection, at every HTTP door.
    // Before the floods below: the connections of a flood that the kernel took after its child stopped
    // sending come to the header time-out a few seconds later, and fill the refusal log's lines of that
    // kind for its interval.
    void halfSentHeaderIsClosed_data() {
        QTest::addColumn<QString>("door");
        QTest::addColumn<QString>("key");
        QTest::newRow("user centre") << "usercentre"
                                     << "UserCentreUrl";
        QTest::newRow("IM file store") << "nos"
                                       << "ImFileUrl";
        QTest::newRow("live notify") << "liveNotify"
                                     << "LiveMediaNotify";
    }
    void halfSentHeaderIsClosed() {
        QFETCH(QString, door);
        QFETCH(QString, key);
        const QByteArray line =
            "http: request header not whole in time: " + door.toLatin1() + " from 127.0.0.1";
        const int before = logLines(line);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port(key));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /vodrin/api/userLogin/x.htmls HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QVERIFY(socket.waitForBytesWritten(5000));
        QVERIFY(ClosedByServer(socket, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(logLines(line) > before, 10000);
    }

    // A connection that never says who it is goes after a few seconds, at the doors that speak lines.
    void silentConnectionIsClosed_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("IM service") << "ImPort" << QByteArray("no login within");
        QTest::newRow("live service") << "LiveServicePort" << QByteArray("no hello within");
    }
    void silentConnectionIsClosed() {
        QFETCH(QString, key);
        QFETCH(QByteArray, line);
        const int before = logLines(line);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port(key));
        QVERIFY(socket.waitForConnected(5000));
        QVERIFY(ClosedByServer(socket, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(logLines(line) > before, 10000);
    }

    // What a client names is logged with its control characters escaped: no forged line, no raw escape.
    // Before the floods and storms below: a flood's connections take the node's places for a while after
    // it, and a storm fills the refusal log's lines of these kinds.
    void clientFieldsAreLoggedEscaped_data() {
        QTest::addColumn<Door>("door");
        QTest::addColumn<QByteArray>("sent");  // as the door takes it
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("RTMP application") << Door::MediaNode << QByteArray("10002%0aFORGED-RTMP%1b[31m")
                                          << QByteArray("10002\\x0aFORGED-RTMP\\x1b[31m");
        QTest::newRow("IM account") << Door::ImService << QByteArray("10002\nFORGED-IM\x1b[31m")
                                    << QByteArray("10002\\x0aFORGED-IM\\x1b[31m");
    }
    void clientFieldsAreLoggedEscaped() {
        QFETCH(Door, door);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, escaped);
        if (door == Door::MediaNode) {
            const QString base = m_services.serviceValue("LiveMediaServer");
            if (base.isEmpty()) QSKIP("the services run without a media node (no nginx)");
            QVERIFY(RtmpTestPush((base + "?uid=" + sent + "&key=x/release-501").toStdString(), 1) != 0);
        } else {
            ImLineClient im(port("ImPort"));
            QCOMPARE(im.call("login", {{"app_key", m_services.serviceValue("ImAppKey")},
                                       {"account", QString::fromLatin1(sent)},
                                       {"password", "x"}})
                         .value("code")
                         .toInt(),
                     302);
        }
        QVERIFY(logCaughtUp());
        const QByteArray all = log();
        QVERIFY2(all.contains(escaped), "the field is not in the log, escaped");
        QVERIFY(!all.contains("\nFORGED"));
        QVERIFY(!all.contains('\x1b'));
    }

    // One caller holding more half-sent requests than a process at the limit has files: the others still
    // sign in, log in to the business server, the IM service and the live service. The caller is another
    // local user, on an address of its own or on the others' (on loopback every local user has them all).
    void oneCallerCannotCloseTheDoors_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::newRow("another address") << QByteArray("127.0.0.2");
        QTest::newRow("another user at the same address") << QByteArray("127.0.0.1");
    }
    void oneCallerCannotCloseTheDoors() {
        QFETCH(QByteArray, from);
        const TestUser other = TestUser::second();
        if (!other.dropping) QSKIP("run as root: the flood needs a user of its own");
        // The rows' refusals are told apart by the refusal log's interval.
        static bool first = true;
        if (!first) QTest::qWait(11000);
        first = false;
        const QString userCentre = m_services.serviceValue("UserCentreUrl");
        // Whole headers, bodies that never come: held until the request's time-out.
        Flood flood(
            other, from.constData(), port("UserCentreUrl"), kFlood,
            "POST /authcenter/userDetail/changeDetail.htmls HTTP/1.1\r\nContent-Length: 100\r\n\r\nnick=");
        QVERIFY2(flood.reached() > 900,
                 qPrintable(QString("only %1 connections went through").arg(flood.reached())));

        const QJsonObject check = UserCentreCheck(userCentre, "teacher", "teacher123");
        QCOMPARE(check.value("status").toInt(-1), 0);
        const QString token = check.value("token").toString();
        RememberSignIn("10001", token);
        BusinessPeer business;
        QCOMPARE(business.loginWith(10001, "teacher", token), 1);
        ImLineClient im(port("ImPort"));
        const QJsonObject imLogin = im.call("login", {{"app_key", m_services.serviceValue("ImAppKey")},
                                                      {"account", "10001"},
                                                      {"password", token},
                                                      {"client_type", 4}});
        QCOMPARE(imLogin.value("code").toInt(), 200);
        LiveLinePeer live(port("LiveServicePort"));
        QVERIFY(live.hello({{"LiveAppId", m_services.serviceValue("LiveAppId")},
                            {"LiveAppSign", m_services.serviceValue("LiveAppSign")}}));
        QCOMPARE(live.login("10001", "501", token), 0);
        // The flood was turned away, in a bounded number of lines.
        QVERIFY(logCaughtUp());
        const int refused = logLines("http: connection refused: usercentre from " + from);
        QVERIFY2(refused >= 1 && refused <= 20, qPrintable(QString("%1 lines").arg(refused)));
    }

    // One caller holding more handshaken connections than the media node has places leaves it answering
    // others: the node ends what a caller holds beyond a quarter of its places. The caller is another local
    // user on the others' address.
    void oneCallerCannotFillTheMediaNode() {
        const TestUser other = TestUser::second();
        if (!other.dropping) QSKIP("run as root: the flood needs a user of its own");
        const QString base = m_services.serviceValue("LiveMediaServer");
        if (base.isEmpty()) QSKIP("the services run without a media node (no nginx)");
        const quint16 node = quint16(QUrl(base).port());
        Flood flood(other, "127.0.0.1", node, kFlood, '\x03' + QByteArray(2 * 1536, '\0'));
        QVERIFY2(flood.reached() > 1000,
                 qPrintable(QString("only %1 connections went through").arg(flood.reached())));
        // A new caller's handshake is answered (S0, S1 and S2). While the node is full, nginx closes what
        // it cannot take: the caller tries again, as a client does.
        auto answered = [node] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, node);
            if (!socket.waitForConnected(5000)) return false;
            socket.write('\x03' + QByteArray(1536, '\0'));
            QElapsedTimer clock;
            clock.start();
            while (socket.bytesAvailable() < 1 + 2 * 1536 &&
                   socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 5000)
                socket.waitForReadyRead(100);
            return socket.bytesAvailable() == 1 + 2 * 1536;
        };
        bool served = false;
        for (int attempt = 0; attempt < 10 && !served; ++attempt) {
            if (attempt > 0) QTest::qWait(1000);
            served = answered();
        }
        QVERIFY(served);
        QTRY_VERIFY_WITH_TIMEOUT(logLines("media node: connection ended") >= 1, 10000);
    }

    // Storms of refusals, each from one caller: in the log, but at most the refusal log's twenty lines of a
    // kind. A refusal's line is known by what it holds, however worded.
    void refusalStormsAreBounded_data() {
        QTest::addColumn<Storm>("storm");
        QTest::addColumn<QString>("key");  // the door, for input before a login
        QTest::addColumn<int>("kib");      // input sent each time: more than a stranger may hold
        QTest::addColumn<QByteArrayList>("line");
        QTest::newRow("live logins") << Storm::WrongTokens << QString() << 0
                                     << QByteArrayList{"user \"10002\" in channel \"501\""};
        QTest::newRow("IM input before login")
            << Storm::InputBeforeLogin << "ImPort" << 70 << QByteArrayList{"imservice", "bytes before login"};
        QTest::newRow("live input before hello") << Storm::InputBeforeLogin << "LiveServicePort" << 5
                                                 << QByteArrayList{"live", "before its hello"};
        QTest::newRow("RTMP connects")
            << Storm::UnknownKeys << QString() << 0 << QByteArrayList{"\"10002\"", "no such login"};
    }
    void refusalStormsAreBounded() {
        QFETCH(Storm, storm);
        QFETCH(QString, key);
        QFETCH(int, kib);
        QFETCH(QByteArrayList, line);
        // Only this row's lines count: each row's kind is its own, within the refusal log's interval or not.
        const int before = logLines(line);
        switch (storm) {
            case Storm::WrongTokens: {
                LiveLinePeer live(port("LiveServicePort"));
                QVERIFY(live.hello({{"LiveAppId", m_services.serviceValue("LiveAppId")},
                                    {"LiveAppSign", m_services.serviceValue("LiveAppSign")}}));
                for (int i = 0; i < 200; ++i) QCOMPARE(live.login("10002", "501", "not-the-token"), 1006);
                break;
            }
            case Storm::InputBeforeLogin:
                for (int i = 0; i < 40; ++i) {
                    QTcpSocket socket;
                    socket.connectToHost(QHostAddress::LocalHost, port(key));
                    QVERIFY(socket.waitForConnected(5000));
                    socket.write(QByteArray(kib * 1024, 'x'));
                    QVERIFY(ClosedByServer(socket, 30000));
                }
                break;
            case Storm::UnknownKeys: {
                const QString base = m_services.serviceValue("LiveMediaServer");
                if (base.isEmpty()) QSKIP("the services run without a media node (no nginx)");
                for (int i = 0; i < 30; ++i)
                    QVERIFY(RtmpTestPush((base + "?uid=10002&key=not-a-key/release-501").toStdString(), 1) !=
                            0);
                break;
            }
        }
        QVERIFY(logCaughtUp());
        const int lines = logLines(line) - before;
        QVERIFY2(lines >= 1 && lines <= 20, qPrintable(QString("%1 lines").arg(lines)));
    }
};

QTEST_GUILESS_MAIN(TestDoors)
#include "test_doors.moc"
