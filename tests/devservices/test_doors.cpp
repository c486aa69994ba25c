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
#include "lessonpublish.h"
#include "livelinepeer.h"
#include "livemediaurl.h"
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
// New half-finished handshakes a second of the RTMP flood: fifteen times what the node lets one caller begin.
// Had nginx posted each end to the services, as it does with an on_disconnect, the services would have fallen
// behind, its places waited on them, and a node with none left closed the players who connected then.
constexpr int kHandshakesPerSecond = 3000;

// A door of the services, by what its clients speak.
enum class Door { Business, Im, Live, Rtmp };
// The flooders' own accounts, beside the seed's: "flood1" to "flood4".
constexpr int kFloodAccounts = 4;
constexpr qint64 kFirstFloodUser = 10101;
// The member who comes in under the floods, a student of class 501 of its own: a sign-in of the teacher or
// of a player would end theirs.
constexpr qint64 kControlUser = 10201;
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

// A player of a stream that tries again a second after a play that was refused or cut short before its
// pictures, as a client does.
class Player {
public:
    explicit Player(std::string url) : m_url(std::move(url)) {
        m_clock.start();
        start();
    }
    // Whether it has its pictures; polled, it tries again when it is time.
    bool playing() {
        if (m_picturesMs >= 0) return true;
        if (m_reader->packets > 3) {
            m_picturesMs = m_clock.elapsed();
            return true;
        }
        if (m_reader->ended && m_clock.elapsed() - m_triedAtMs >= 1000) start();
        return false;
    }
    qint64 picturesMs() const { return m_picturesMs; }  // since it first tried, -1 before
    int tries() const { return m_tries; }

private:
    void start() {
        m_reader.reset();
        m_reader = std::make_unique<RtmpTestReader>(m_url);
        m_triedAtMs = m_clock.elapsed();
        ++m_tries;
    }
    const std::string m_url;
    QElapsedTimer m_clock;
    std::unique_ptr<RtmpTestReader> m_reader;
    qint64 m_triedAtMs = 0;
    qint64 m_picturesMs = -1;
    int m_tries = 0;
};

// One HTTP exchange with 127.0.0.1:`port`: the whole answer (head and body), empty when none comes in time.
QByteArray HttpExchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(request);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 30000) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    return answer + socket.readAll();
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
    // Lesson 501 with the teacher's stream playing all along, and the students' logins whose players
    // watch it: 10002 and 10003, each with the media server's address of its plays.
    Lesson m_lesson;
    std::unique_ptr<Pushing> m_publish;
    std::unique_ptr<LiveLinePeer> m_student2;
    QList<std::string> m_playUrls;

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

    // A member who signs in, logs in to the business server, the IM service and the live service, and plays
    // the class's stream up to its first pictures, as a client does: how long each door took (-1: it
    // refused, or no picture came).
    struct DoorTimes {
        qint64 signIn = -1, business = -1, im = -1, live = -1, play = -1;
        // -1 when a door refused.
        qint64 all() const {
            return std::min({signIn, business, im, live, play}) < 0 ? -1 : signIn + business + im + live + play;
        }
    };
    DoorTimes control() {
        const QString id = QString::number(kControlUser);
        DoorTimes times;
        QElapsedTimer clock;
        clock.start();
        const QJsonObject check =
            UserCentreCheck(m_services.serviceValue("UserCentreUrl"), "control", "control123");
        const QString token = check.value("token").toString();
        if (check.value("status").toInt(-1) != 0 || token.isEmpty()) return times;
        times.signIn = clock.restart();
        RememberSignIn(id, token);
        BusinessPeer business;
        if (business.loginWith(kControlUser, "control", token) == 1) times.business = clock.elapsed();
        clock.restart();
        ImLineClient im(port("ImPort"));
        if (im.call("login", {{"app_key", m_services.serviceValue("ImAppKey")},
                              {"account", id},
                              {"password", token},
                              {"client_type", 4}})
                .value("code")
                .toInt() == 200)
            times.im = clock.elapsed();
        clock.restart();
        LiveLinePeer live(port("LiveServicePort"));
        if (live.hello({{"LiveAppId", m_services.serviceValue("LiveAppId")},
                        {"LiveAppSign", m_services.serviceValue("LiveAppSign")}}) &&
            live.login(id, "501", token) == 0)
            times.live = clock.elapsed();
        if (m_playUrls.isEmpty()) {
            times.play = 0;  // the services run without a media node (no nginx): nothing to play
            return times;
        }
        clock.restart();
        const QJsonObject given = live.request({{"op", "play"}, {"stream", "release-501"}});
        if (given.value("code").toInt(-1) != 0) return times;
        RtmpTestReader player(livemedia::StreamUrl(given.value("media").toString().toStdString(), "release-501",
                                                   id.toStdString(), live.mediaKey.toStdString()));
        if (QTest::qWaitFor([&] { return player.packets > 3 || player.ended; }, 10000) && player.packets > 3)
            times.play = clock.elapsed();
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
        accounts.append(QJsonObject{{"userId", kControlUser}, {"account", "control"}, {"password", "control123"}});
        seed["accounts"] = accounts;
        QJsonArray classes = seed.value("classes").toArray();
        for (int i = 0; i < classes.size(); ++i) {
            QJsonObject one = classes[i].toObject();
            if (one.value("classId").toInt() != 501) continue;
            QJsonArray students = one.value("students").toArray();
            students.append(kControlUser);
            one["students"] = students;
            classes[i] = one;
        }
        seed["classes"] = classes;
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
        if (m_services.serviceValue("LiveMediaServer").isEmpty()) return;  // the stream's rows skip
        // The teacher's stream, for as long as the suite runs, and where each student's players play it.
        const QString ini = m_config + "/service.ini";
        QVERIFY(m_lesson.begin(ini));
        m_student2 = std::make_unique<LiveLinePeer>(port("LiveServicePort"));
        QVERIFY(m_student2->hello({{"LiveAppId", m_services.serviceValue("LiveAppId")},
                                   {"LiveAppSign", m_services.serviceValue("LiveAppSign")}}));
        QCOMPARE(m_student2->login("10003", "501"), 0);
        m_publish = m_lesson.publish(40 * 1200);
        for (auto* student : {m_lesson.student.get(), m_student2.get()}) {
            QJsonObject given;
            // Once the node has told the service that the stream is on.
            const auto play = [&] {
                given = student->request({{"op", "play"}, {"stream", "release-501"}});
                return given.value("code").toInt(-1) == 0;
            };
            QTRY_VERIFY_WITH_TIMEOUT(play(), 20000);
            m_playUrls << livemedia::StreamUrl(given.value("media").toString().toStdString(), "release-501",
                                               student == m_student2.get() ? "10003" : "10002",
                                               student->mediaKey.toStdString());
        }
        RtmpTestReader first(m_playUrls[0]);
        QTRY_VERIFY_WITH_TIMEOUT(first.packets > 3, 20000);
    }

    // Their log is kept for a suite that fails (ServicesProcess).
    void cleanupTestCase() {
        m_publish.reset();
        m_services.stop();
    }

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
        const int refused = logLines("http: connection refused at usercentre: usercentre from ");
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
    // services take them at their pace, and meanwhile another member signs in, logs in to every door and
    // plays the class's stream in no time, the services' memory stays bounded and comes back once the flood
    // has gone. Run as root, the flood is another local user's; otherwise it is the member's own, on the
    // same address.
    //
    // And a flood of half-finished RTMP handshakes at the media node, another local user's from another
    // address, while a crowd of players starts: the member plays in no time all the same, and every player
    // gets its pictures, trying again a second after a play that was cut short as a client does. The node
    // watch ends what the flood holds past its caller's rate and share at each sweep; between two sweeps
    // the flood fills places of the node's.
    void floodsLeaveTheDoorsOpen_data() {
        QTest::addColumn<Door>("speaks");
        // Connections that stream requests, or new half-finished handshakes a second at the media node.
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("member");  // else a stranger with a made-up token
        QTest::addColumn<int>("players");  // who start playing during the flood
        QTest::newRow("business frames from four members") << Door::Business << 4 << true << 0;
        QTest::newRow("business frames from one member") << Door::Business << 1 << true << 0;
        QTest::newRow("business heartbeats from four strangers") << Door::Business << 4 << false << 0;
        QTest::newRow("IM name cards for four members") << Door::Im << 4 << true << 0;
        QTest::newRow("live hellos on four connections") << Door::Live << 4 << true << 0;
        QTest::newRow("half-finished RTMP handshakes") << Door::Rtmp << kHandshakesPerSecond << false << 30;
    }
    void floodsLeaveTheDoorsOpen() {
        QFETCH(Door, speaks);
        QFETCH(int, connections);
        QFETCH(bool, member);
        QFETCH(int, players);
        const QString node = m_services.serviceValue("LiveMediaServer");
        if (speaks == Door::Rtmp && node.isEmpty()) QSKIP("the services run without a media node (no nginx)");
        if (speaks == Door::Rtmp && !TestUser::second().dropping)
            QSKIP("needs a second local user (run as root): this user's flood would be the players' own caller, "
                  "whose handshakes past its rate are ended with theirs");
        const qint64 before = ResidentKb(m_services.pid());
        std::vector<std::unique_ptr<StreamFlood>> floods;
        std::unique_ptr<PacedFlood> handshakes;
        if (speaks == Door::Rtmp) {
            // C0 and part of C1, or nothing.
            handshakes = std::make_unique<PacedFlood>(TestUser::second(), "127.0.0.2", quint16(QUrl(node).port()),
                                                      connections,
                                                      QList<QByteArray>{'\x03' + QByteArray(700, '\0'), {}});
        } else {
            const quint16 door = port(speaks == Door::Business ? "BusinessPort"
                                      : speaks == Door::Im     ? "ImPort"
                                                               : "LiveServicePort");
            for (int i = 0; i < connections; ++i) {
                const auto sends = floodOf(speaks, member, i);
                floods.push_back(std::make_unique<StreamFlood>(TestUser::second(), "127.0.0.1", door, 1,
                                                               sends.first, sends.second));
            }
        }
        QTest::qWait(2000);
        // The players start over a second and a half, and the member comes in while they try.
        std::vector<std::unique_ptr<Player>> crowd;
        for (int i = 0; i < players; ++i) {
            crowd.push_back(std::make_unique<Player>(m_playUrls[i % m_playUrls.size()]));
            QTest::qWait(50);
        }
        const DoorTimes times = control();
        // Each is asked, so that each tries again in time.
        const auto allPlaying = [&] {
            int playing = 0;
            for (const auto& player : crowd) playing += player->playing();
            return playing == int(crowd.size());
        };
        // A liveness wait, not a bound on their time.
        (void)QTest::qWaitFor(allPlaying, 60000);
        const qint64 during = ResidentKb(m_services.pid());
        qint64 sent = 0;
        for (auto& flood : floods) sent += flood->stop();
        floods.clear();
        PacedFlood::Counts opened;
        if (handshakes) opened = handshakes->stop();
        QElapsedTimer clock;
        clock.start();
        qint64 after = 0;
        while ((after = ResidentKb(m_services.pid())) > before + kAfterFloodGrowthKb &&
               clock.elapsed() < 10000)
            QTest::qWait(200);
        qInfo(
            "%s: control at the doors: sign-in %lld ms, business %lld ms, IM %lld ms, live %lld ms, play %lld ms; "
            "memory %lld KiB before, %lld during, %lld after",
            QTest::currentDataTag(), times.signIn, times.business, times.im, times.live, times.play, before,
            during, after);
        if (handshakes) {
            QStringList waits, tries;
            for (const auto& player : crowd) {
                waits << QString::number(player->picturesMs());
                tries << QString::number(player->tries());
            }
            qInfo("%lld connections opened, %lld failed, %lld ended by the node, %lld held at most; players' "
                  "first pictures after (ms) %s; tries %s",
                  opened.opened, opened.failed, opened.ended, opened.mostHeld, qPrintable(waits.join(' ')),
                  qPrintable(tries.join(' ')));
            QVERIFY(opened.opened > 0);
            QTRY_VERIFY_WITH_TIMEOUT(logLines("media node: handshake cut short") >= 1, 10000);
        } else {
            qInfo("%lld bytes sent by the flood", sent);
            QVERIFY(sent > 0);
        }
        QVERIFY2(times.all() >= 0 && times.all() <= kControlMs,
                 qPrintable(QString("the doors took %1 ms").arg(times.all())));
        QVERIFY2(allPlaying(), "a player got no pictures");
        QVERIFY2(during - before <= kFloodGrowthKb,
                 qPrintable(QString("grew by %1 KiB").arg(during - before)));
        QVERIFY2(after - before <= kAfterFloodGrowthKb,
                 qPrintable(QString("%1 KiB more after the flood").arg(after - before)));
    }

    // Clients that ask the file store for a 16 MiB picture and never read it, two callers' worth (two local
    // users run as root, otherwise the member's own): meanwhile another member signs in, logs in to every
    // door and plays in no time, and a client that reads gets the picture whole. Each such connection holds
    // a chunk of the picture, not the picture, and past a caller's bound its oldest goes: the services'
    // memory stays bounded.
    void slowReadersLeaveTheDoorsOpen() {
        constexpr int kReaders = 250;
        ImLineClient im(port("ImPort"));
        QCOMPARE(im.call("login", {{"app_key", m_services.serviceValue("ImAppKey")},
                                   {"account", QString::number(kFirstFloodUser)},
                                   {"password", m_floodTokens.value(0)},
                                   {"client_type", 4}})
                     .value("code")
                     .toInt(),
                 200);
        const QByteArray picture = "\x89PNG\r\n\x1a\n" + QByteArray(16 * 1024 * 1024 - 8, 'p');
        const QJsonObject ticket =
            im.call("nos_upload_ticket", {{"size", double(picture.size())}, {"ext", "png"}})
                .value("data")
                .toObject();
        const quint16 files = port("ImFileUrl");
        const QByteArray uploaded = HttpExchange(
            files,
            "POST /nos/upload HTTP/1.1\r\nX-Nos-Token: " + ticket.value("token").toString().toLatin1() +
                "\r\nContent-Length: " + QByteArray::number(picture.size()) + "\r\n\r\n" + picture);
        const QUrl url(QJsonDocument::fromJson(uploaded.mid(uploaded.indexOf("\r\n\r\n") + 4))
                           .object()
                           .value("url")
                           .toString());
        QVERIFY2(url.path().startsWith("/nos/"), uploaded.left(300).constData());
        const QByteArray request = "GET " + url.path().toLatin1() + " HTTP/1.1\r\n\r\n";

        const qint64 before = ResidentKb(m_services.pid());
        Flood first(TestUser::second(), "127.0.0.1", files, kReaders, request);
        Flood second(TestUser::get(), "127.0.0.2", files, kReaders, request);
        for (const Flood* one : {&first, &second})
            QVERIFY2(one->reached() > kReaders / 2,
                     qPrintable(QString("only %1 connections went through").arg(one->reached())));
        QTest::qWait(2000);
        const DoorTimes times = control();
        const QByteArray read = HttpExchange(files, request);
        const qint64 during = ResidentKb(m_services.pid());
        qInfo(
            "control at the doors: sign-in %lld ms, business %lld ms, IM %lld ms, live %lld ms, play %lld "
            "ms; "
            "memory %lld KiB before, %lld during",
            times.signIn, times.business, times.im, times.live, times.play, before, during);
        QVERIFY2(times.all() >= 0 && times.all() <= kControlMs,
                 qPrintable(QString("the doors took %1 ms").arg(times.all())));
        QVERIFY(read.startsWith("HTTP/1.1 200 "));
        QVERIFY(read.endsWith(picture));
        QVERIFY2(during - before <= kFloodGrowthKb,
                 qPrintable(QString("grew by %1 KiB").arg(during - before)));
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
