// kelvora-services' doors against one hostile caller, driven over real sockets: the services run as a user
// runs them (as nobody under root) at the usual open-file limit of 1,024, with their media node, and are
// judged by whether others still get in and by what their log holds.
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "Agreement.pb.h"
#include "businessframe.h"
#include "businesspeer.h"
#include "devserviceshost.h"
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

// A door of the services, by what its clients speak.
enum class Door { Business, Im, Live, Rtmp };
// The flooders' own accounts, beside the seed's: "flood1" to "flood4".
constexpr int kFloodAccounts = 4;
constexpr qint64 kFirstFloodUser = 10101;
// What the control may take at all the doors together under a flood, and what the services' memory may grow
// by.
constexpr qint64 kControlMs = 2000;
constexpr qint64 kFloodGrowthKb = 32 * 1024;
constexpr qint64 kAfterFloodGrowthKb = 16 * 1024;

// The services' resident memory.
qint64 ResidentKb(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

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

class TestDoors : public QObject {
    Q_OBJECT

    TempWorkDir m_work;
    ServicesProcess m_services;
    QString m_config;
    QStringList m_floodTokens;  // of the flooders' sign-ins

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

    // A member who signs in, and logs in to the business server, the IM service and the live service, as
    // a client does: how long each door took (-1: it refused).
    struct DoorTimes {
        qint64 signIn = -1, business = -1, im = -1, live = -1;
        // -1 when a door refused.
        qint64 all() const {
            return std::min({signIn, business, im, live}) < 0 ? -1 : signIn + business + im + live;
        }
    };
    DoorTimes control() {
        DoorTimes times;
        QElapsedTimer clock;
        clock.start();
        const QJsonObject check =
            UserCentreCheck(m_services.serviceValue("UserCentreUrl"), "teacher", "teacher123");
        const QString token = check.value("token").toString();
        if (check.value("status").toInt(-1) != 0 || token.isEmpty()) return times;
        times.signIn = clock.restart();
        RememberSignIn("10001", token);
        BusinessPeer business;
        if (business.loginWith(10001, "teacher", token) == 1) times.business = clock.elapsed();
        clock.restart();
        ImLineClient im(port("ImPort"));
        if (im.call("login", {{"app_key", m_services.serviceValue("ImAppKey")},
                              {"account", "10001"},
                              {"password", token},
                              {"client_type", 4}})
                .value("code")
                .toInt() == 200)
            times.im = clock.elapsed();
        clock.restart();
        LiveLinePeer live(port("LiveServicePort"));
        if (live.hello({{"LiveAppId", m_services.serviceValue("LiveAppId")},
                        {"LiveAppSign", m_services.serviceValue("LiveAppSign")}}) &&
            live.login("10001", "501", token) == 0)
            times.live = clock.elapsed();
        return times;
    }

    // What flood connection `index` sends first and then over and over, as a member (its own account's
    // sign-in) or as a stranger (a made-up token).
    std::pair<QByteArray, QByteArray> floodOf(Door speaks, bool member, int index) const {
        const qint64 user = kFirstFloodUser + index;
        const QString token = member ? m_floodTokens.value(index) : "made-up";
        switch (speaks) {
            case Door::Business: {
                const QByteArray signature = QUuid::createUuid().toByteArray(QUuid::Id128);
                LoginRequestMsgV2 login;
                login.set_user_unique_key(signature.toStdString());
                login.set_account(QString("flood%1").arg(index + 1).toStdString());
                login.set_userid(user);
                login.set_login_type(0);
                login.set_client_version("1.0.1");
                login.set_token(token.toStdString());
                HeartBeatRequest heartbeat;
                heartbeat.set_userid(user);
                heartbeat.set_dbkey(0);
                heartbeat.add_classid(501);
                return {BusinessFrame::signaturePacket(signature) + BusinessFrame::encode(signature, login),
                        BusinessFrame::encode(signature, heartbeat)};
            }
            case Door::Im: {
                const QJsonObject login{{"app_key", m_services.serviceValue("ImAppKey")},
                                        {"account", QString::number(user)},
                                        {"password", token},
                                        {"client_type", 4}};
                const QJsonObject cards{{"accids", QJsonArray{"10001", "10002", "10003"}}};
                return {QJsonDocument(QJsonObject{{"id", 1}, {"req", "login"}, {"args", login}})
                                .toJson(QJsonDocument::Compact) +
                            '\n',
                        QJsonDocument(QJsonObject{{"id", 2}, {"req", "user_get_cards"}, {"args", cards}})
                                .toJson(QJsonDocument::Compact) +
                            '\n'};
            }
            case Door::Live:
                return {QByteArray(),
                        QJsonDocument(QJsonObject{{"op", "hello"},
                                                  {"seq", 1},
                                                  {"appId", m_services.serviceValue("LiveAppId").toDouble()},
                                                  {"appSign", m_services.serviceValue("LiveAppSign")}})
                                .toJson(QJsonDocument::Compact) +
                            '\n'};
            case Door::Rtmp:
                break;  // no flood of ours
        }
        return {};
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
        // The seed's accounts, and the flooders' own.
        QJsonObject seed = DevServicesHost::defaultSeed();
        QJsonArray accounts = seed.value("accounts").toArray();
        for (int i = 0; i < kFloodAccounts; ++i)
            accounts.append(QJsonObject{{"userId", kFirstFloodUser + i},
                                        {"account", QString("flood%1").arg(i + 1)},
                                        {"password", "flood123"}});
        seed["accounts"] = accounts;
        QVERIFY(QDir().mkpath(m_config));
        QFile seedFile(m_config + "/seed.json");
        QVERIFY(seedFile.open(QIODevice::WriteOnly));
        seedFile.write(QJsonDocument(seed).toJson());
        seedFile.close();
        m_services.setOpenFileLimit(kServicesOpenFiles);
        // Under AddressSanitizer, memory freed is held back from reuse (256 MB of it by default): the floods'
        // memory would seem never to come back.
        qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":quarantine_size_mb=1");
        // A media node with fewer places than a flood: what one caller holds is what it is let hold.
        QVERIFY(m_services.start(KELVORA_SERVICES, m_config,
                                 {"--seed", seedFile.fileName(), "--media-workers", "1",
                                  "--media-connections", QString::number(kNodePlaces)}));
        ServiceConfig::Instance().LoadFrom(m_config + "/service.ini");
        for (int i = 0; i < kFloodAccounts; ++i) {
            const QJsonObject check = UserCentreCheck(m_services.serviceValue("UserCentreUrl"),
                                                      QString("flood%1").arg(i + 1), "flood123");
            QCOMPARE(check.value("status").toInt(-1), 0);
            m_floodTokens << check.value("token").toString();
        }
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
        QTest::addColumn<QByteArray>("field");  // the user id an RTMP application names, or the IM account
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("RTMP application") << Door::Rtmp << QByteArray("10002\nFORGED-RTMP\x1b[31m")
                                          << QByteArray("10002\\x0aFORGED-RTMP\\x1b[31m");
        QTest::newRow("IM account") << Door::Im << QByteArray("10002\nFORGED-IM\x1b[31m")
                                    << QByteArray("10002\\x0aFORGED-IM\\x1b[31m");
    }
    void clientFieldsAreLoggedEscaped() {
        QFETCH(Door, door);
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, escaped);
        if (door == Door::Rtmp) {
            const QString base = m_services.serviceValue("LiveMediaServer");
            if (base.isEmpty()) QSKIP("the services run without a media node (no nginx)");
            const QByteArray uid = field.toPercentEncoding("[");
            QVERIFY(RtmpTestPush((base + "?uid=" + uid + "&key=x/release-501").toStdString(), 1) != 0);
        } else {
            ImLineClient im(port("ImPort"));
            QCOMPARE(im.call("login", {{"app_key", m_services.serviceValue("ImAppKey")},
                                       {"account", QString::fromUtf8(field)},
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

    // Two callers each holding more half-sent requests than a process at the limit has files, from two
    // addresses: the others still sign in, log in to the business server, the IM service and the live
    // service. Run as root, the callers are two other local users, who fill the door between them: the
    // oldest connection of the one holding the most makes room. Otherwise they are the user the others are
    // too, whose oldest connections make room.
    void callersCannotCloseTheDoors() {
        // Whole headers, bodies that never come: held until the request's time-out.
        const QByteArray request =
            "POST /authcenter/userDetail/changeDetail.htmls HTTP/1.1\r\nContent-Length: 100\r\n\r\nnick=";
        Flood flood(TestUser::second(), "127.0.0.2", port("UserCentreUrl"), kFlood, request);
        Flood sameAddress(TestUser::get(), "127.0.0.1", port("UserCentreUrl"), kFlood, request);
        for (const Flood* one : {&flood, &sameAddress})
            QVERIFY2(one->reached() > 900,
                     qPrintable(QString("only %1 connections went through").arg(one->reached())));

        const DoorTimes times = control();
        QVERIFY2(times.all() >= 0 && times.all() <= kControlMs,
                 qPrintable(QString("the doors took %1 ms").arg(times.all())));
        // The flood was turned away, in a bounded number of lines.
        QVERIFY(logCaughtUp());
        const int refused = logLines("http: connection refused: usercentre from ");
        QVERIFY2(refused >= 1 && refused <= 20, qPrintable(QString("%1 lines").arg(refused)));
    }

    // One caller holding more handshaken connections than the media node has places leaves it answering
    // others: the node ends what a caller holds beyond a quarter of its places. The caller is on the others'
    // address: another local user run as root, otherwise the one the others are too.
    void oneCallerCannotFillTheMediaNode() {
        const TestUser other = TestUser::second();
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

    // Connections that send requests as fast as the services take them and never read the answers: the
    // services take them at their pace, and meanwhile another member signs in and logs in to every door in
    // no time, the services' memory stays bounded and comes back once the flood has gone. Run as root, the
    // flood is another local user's; otherwise it is the member's own, on the same address.
    void floodsLeaveTheDoorsOpen_data() {
        QTest::addColumn<Door>("speaks");
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("member");  // else a stranger with a made-up token
        QTest::newRow("business frames from four members") << Door::Business << 4 << true;
        QTest::newRow("business frames from one member") << Door::Business << 1 << true;
        QTest::newRow("business heartbeats from four strangers") << Door::Business << 4 << false;
        QTest::newRow("IM name cards for four members") << Door::Im << 4 << true;
        QTest::newRow("live hellos on four connections") << Door::Live << 4 << true;
    }
    void floodsLeaveTheDoorsOpen() {
        QFETCH(Door, speaks);
        QFETCH(int, connections);
        QFETCH(bool, member);
        const quint16 door = port(speaks == Door::Business ? "BusinessPort"
                                  : speaks == Door::Im     ? "ImPort"
                                                           : "LiveServicePort");
        const qint64 before = ResidentKb(m_services.pid());
        std::vector<std::unique_ptr<StreamFlood>> floods;
        for (int i = 0; i < connections; ++i) {
            const auto sends = floodOf(speaks, member, i);
            floods.push_back(std::make_unique<StreamFlood>(TestUser::second(), "127.0.0.1", door, 1,
                                                           sends.first, sends.second));
        }
        QTest::qWait(2000);
        const DoorTimes times = control();
        const qint64 during = ResidentKb(m_services.pid());
        qint64 sent = 0;
        for (auto& flood : floods) sent += flood->stop();
        floods.clear();
        QElapsedTimer clock;
        clock.start();
        qint64 after = 0;
        while ((after = ResidentKb(m_services.pid())) > before + kAfterFloodGrowthKb &&
               clock.elapsed() < 10000)
            QTest::qWait(200);
        qInfo(
            "%s: control at the doors: sign-in %lld ms, business %lld ms, IM %lld ms, live %lld ms; "
            "memory %lld KiB before, %lld during, %lld after; %lld bytes sent by the flood",
            QTest::currentDataTag(), times.signIn, times.business, times.im, times.live, before, during,
            after, sent);
        QVERIFY(sent > 0);
        QVERIFY2(times.all() >= 0 && times.all() <= kControlMs,
                 qPrintable(QString("the doors took %1 ms").arg(times.all())));
        QVERIFY2(during - before <= kFloodGrowthKb,
                 qPrintable(QString("grew by %1 KiB").arg(during - before)));
        QVERIFY2(after - before <= kAfterFloodGrowthKb,
                 qPrintable(QString("%1 KiB more after the flood").arg(after - before)));
    }

    // Storms of refusals, each from one caller: in the log, but at most the refusal log's twenty lines of a
    // kind. A refusal's line is known by what it holds, however worded.
    void refusalStormsAreBounded_data() {
        QTest::addColumn<Door>("door");
        // Refused live logins, connections sending this many KiB before their login or hello, or RTMP
        // connects with a key of no login.
        QTest::addColumn<int>("kibibytes");
        QTest::addColumn<QByteArrayList>("line");
        QTest::newRow("live logins") << Door::Live << 0
                                     << QByteArrayList{"user \"10002\" in channel \"501\""};
        // More than a stranger may hold: 64 KiB before an IM login, 4 KiB before a live hello.
        QTest::newRow("IM input before login")
            << Door::Im << 70 << QByteArrayList{"imservice", "bytes before login"};
        QTest::newRow("live input before hello")
            << Door::Live << 5 << QByteArrayList{"live", "before its hello"};
        QTest::newRow("RTMP connects") << Door::Rtmp << 0 << QByteArrayList{"\"10002\"", "no such login"};
    }
    void refusalStormsAreBounded() {
        QFETCH(Door, door);
        QFETCH(int, kibibytes);
        QFETCH(QByteArrayList, line);
        if (kibibytes > 0) {
            for (int i = 0; i < 40; ++i) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost,
                                     port(door == Door::Im ? "ImPort" : "LiveServicePort"));
                QVERIFY(socket.waitForConnected(5000));
                socket.write(QByteArray(kibibytes * 1024, 'x'));
                QVERIFY(ClosedByServer(socket, 30000));
            }
        } else if (door == Door::Live) {
            LiveLinePeer live(port("LiveServicePort"));
            QVERIFY(live.hello({{"LiveAppId", m_services.serviceValue("LiveAppId")},
                                {"LiveAppSign", m_services.serviceValue("LiveAppSign")}}));
            for (int i = 0; i < 200; ++i) QCOMPARE(live.login("10002", "501", "not-the-token"), 1006);
        } else {
            const QString base = m_services.serviceValue("LiveMediaServer");
            if (base.isEmpty()) QSKIP("the services run without a media node (no nginx)");
            for (int i = 0; i < 30; ++i)
                QVERIFY(RtmpTestPush((base + "?uid=10002&key=not-a-key/release-501").toStdString(), 1) != 0);
        }
        QVERIFY(logCaughtUp());
        const int lines = logLines(line);
        QVERIFY2(lines >= 1 && lines <= 20, qPrintable(QString("%1 lines").arg(lines)));
    }
};

QTEST_GUILESS_MAIN(TestDoors)
#include "test_doors.moc"
