// Which play node a login is given: spread over the nodes that are up, never to one that does not answer,
// reports nothing of the players it was given, or whose relay did not start. The nodes here are plain
// listening sockets and the RTMP probe is the test's own: the choice only probes them.
#include <QTest>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "log.h"
#include "medianodes.h"
#include "mediaserver.h"
#include "nodecontrol.h"
#include "nodewatch.h"
#include "procinfo.h"

namespace {
// The wall clock as this process reads it, set back or forward by the test as an operator or NTP would.
std::atomic<qint64> g_wallShiftMs{0};
}  // namespace

extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict tz) noexcept {
    using Real = int (*)(struct timeval*, void*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "gettimeofday"));
    const int result = real(tv, tz);
    if (result == 0) {
        const qint64 us = qint64(tv->tv_sec) * 1000000 + tv->tv_usec + g_wallShiftMs * 1000;
        tv->tv_sec = time_t(us / 1000000);
        tv->tv_usec = suseconds_t(us % 1000000);
    }
    return result;
}

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) noexcept {
    using Real = int (*)(clockid_t, struct timespec*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(clock, ts);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        ts->tv_sec += time_t(g_wallShiftMs / 1000);
    return result;
}

namespace {
struct FakeNode {
    QTcpServer server;
    QString base;
    bool listen(quint16 port = 0) {
        if (!server.listen(QHostAddress::LocalHost, port)) return false;
        base = QString("rtmp://127.0.0.1:%1/live").arg(server.serverPort());
        return true;
    }
};

// The services' log of this run.
QTemporaryDir g_logDir;

QByteArray LogText() {
    LogFlush();
    QByteArray all;
    for (const QFileInfo& file : QDir(g_logDir.path()).entryInfoList({"*.log"})) {
        QFile log(file.filePath());
        if (log.open(QIODevice::ReadOnly)) all += log.readAll();
    }
    return all;
}

QString StateOf(const MediaNodes& nodes, int node) {
    return nodes.status()["nodes"].toArray()[node].toObject()["state"].toString();
}
}  // namespace

// A media node's control location as nginx-rtmp's workers answer it, all on one port: each connection names
// the pid 4242, and the commands carried out are kept in order; a connection `closesAtItsFirstCommand`
// names (from 1) ends at its first command instead.
struct FakeControlNode : QObject {
    QTcpServer server;
    QList<QByteArray> carriedOut;
    int connections = 0;
    std::function<bool(int)> closesAtItsFirstCommand = [](int) { return false; };

    FakeControlNode() {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                const bool closes = closesAtItsFirstCommand(++connections);
                auto input = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, input, closes] {
                    *input += socket->readAll();
                    for (int end; (end = input->indexOf("\r\n\r\n")) >= 0; input->remove(0, end + 4)) {
                        const QByteArray path = input->left(end).split(' ').value(1);
                        QByteArray body = "4242";
                        if (path.startsWith("/s/control/")) {
                            if (closes) return socket->abort();
                            carriedOut << path.mid(11);
                            body = "1";
                        }
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    }
                });
            }
        });
    }
};

class TestMediaNodes : public QObject {
    Q_OBJECT
    FakeNode m_origin, m_edgeA, m_edgeB;
    std::unique_ptr<MediaNodes> m_nodes;
    // What the next RTMP probes answer: empty passes.
    QString m_probeFailure;
    QList<int> m_probed;
    // Node indices: the ingest first, then the play nodes in the order given.
    const int a = 1, b = 2;

private slots:
    void initTestCase() { QVERIFY(LogInit(0, 0, qPrintable(g_logDir.path()), "medianodes")); }

    void init() {
        g_wallShiftMs = 0;
        for (FakeNode* node : {&m_origin, &m_edgeA, &m_edgeB}) {
            if (!node->server.isListening()) QVERIFY(node->listen(quint16(QUrl(node->base).port(0))));
        }
        m_probeFailure.clear();
        m_probed.clear();
        m_nodes = std::make_unique<MediaNodes>("http://127.0.0.1:1");
        m_nodes->setProber([this](int node, MediaNodes::ProbeDone done) {
            m_probed << node;
            QTimer::singleShot(0, [done, failure = m_probeFailure] { done(true, failure); });
        });
        QString error;
        QVERIFY2(
            m_nodes->useExisting(m_origin.base, {m_edgeA.base, m_edgeB.base}, MediaServer::Options(), &error),
            qPrintable(error));
        QCOMPARE(m_nodes->ingest(), m_origin.base);
        // Every node of a deployment is probed at once.
        QTRY_COMPARE(m_probed.size(), 3);
        m_probed.clear();
    }

    void badAddressesAreRefused_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("http") << "http://127.0.0.1:1935/live";
        QTest::newRow("no application") << "rtmp://127.0.0.1:1935";
        QTest::newRow("query") << "rtmp://127.0.0.1:1935/live?x=1";
        QTest::newRow("user") << "rtmp://a:b@127.0.0.1:1935/live";
    }
    void badAddressesAreRefused() {
        QFETCH(QString, address);
        MediaNodes nodes("http://127.0.0.1:1");
        QString error;
        QVERIFY(!nodes.useExisting(m_origin.base, {address}, MediaServer::Options(), &error));
        QVERIFY(error.contains(address));
    }

    // Logins asking at once are spread over the edges; the origin takes publishes only. What the nodes
    // report counts: a node with more players gets the next login only when the other has as many.
    void loginsAreSpreadOverThePlayNodes() {
        const QString first = m_nodes->pickPlay("release-501", "k1");
        const QString second = m_nodes->pickPlay("release-501", "k2");
        QCOMPARE(QSet<QString>({first, second}), QSet<QString>({m_edgeA.base, m_edgeB.base}));
        // Asking again is the same login: it does not count twice.
        QCOMPARE(m_nodes->pickPlay("release-501", "k1"), m_nodes->pickPlay("release-501", "k1"));

        m_nodes->relayStarted(a, "release-501");
        m_nodes->relayStarted(b, "release-501");
        for (int i = 0; i < 3; ++i)
            m_nodes->playStarted(a, QString::number(i), "release-501", "x" + QString::number(i));
        QCOMPARE(m_nodes->pickPlay("release-501", "k3"), m_edgeB.base);
        m_nodes->playEnded(a, "0");
        m_nodes->playEnded(a, "1");
        m_nodes->playEnded(a, "2");
        QCOMPARE(m_nodes->players(a), 0);
        QCOMPARE(StateOf(*m_nodes, a), "up");
    }

    // A node that stops taking connections is down until it does again and passes the RTMP probe.
    void aNodeThatDoesNotAnswerIsLeftOut() {
        const quint16 port = m_edgeA.server.serverPort();
        m_edgeA.server.close();
        QTRY_VERIFY_WITH_TIMEOUT(StateOf(*m_nodes, a) == "down", 10000);
        QCOMPARE(m_nodes->pickPlay("s", "k1"), m_edgeB.base);
        QCOMPARE(m_nodes->pickPlay("s", "k2"), m_edgeB.base);
        QVERIFY(m_edgeA.server.listen(QHostAddress::LocalHost, port));
        QTRY_VERIFY_WITH_TIMEOUT(m_probed.contains(a), 10000);
        QTRY_COMPARE(m_nodes->pickPlay("s", "k3"), m_edgeA.base);
    }

    // A node given a player that reports nothing of it within a few seconds is probed at the RTMP level:
    // one whose probe fails is left out and its players go to the other edge, though it has fewer; one that
    // passes (the player just never came) is given players again.
    void aNodeThatReportsNoPlaysIsProbed_data() {
        QTest::addColumn<QString>("probeFailure");
        QTest::addColumn<QString>("state");
        QTest::newRow("its notifications do not arrive") << "its notifications do not reach the live service"
                                                         << "left out";
        QTest::newRow("the player never came") << ""
                                               << "up";
    }
    void aNodeThatReportsNoPlaysIsProbed() {
        QFETCH(QString, probeFailure);
        QFETCH(QString, state);
        m_probeFailure = probeFailure;
        const QString silent = m_nodes->pickPlay("s", "k1");
        const int node = silent == m_edgeA.base ? a : b;
        const QString other = node == a ? m_edgeB.base : m_edgeA.base;
        // The other node reports its plays; the silent one never does.
        QString call;
        QVERIFY(m_nodes->reportedBy(QUrl(m_nodes->notifyBase(3 - node)).path() + "/on_play", &call) ==
                3 - node);
        m_nodes->playStarted(3 - node, "1", "s", "x1");
        m_nodes->relayStarted(3 - node, "s");
        QTest::qWait(MediaNodes::kReportMs + 300);
        const QString next = m_nodes->pickPlay("s", "k2");
        QTRY_VERIFY(m_probed.contains(node));
        QTRY_COMPARE(StateOf(*m_nodes, node), state);
        if (state == "left out") {
            QTRY_COMPARE(m_nodes->status()["nodes"].toArray()[node].toObject()["reason"].toString(),
                         probeFailure);
            QCOMPARE(next, other);
            QCOMPARE(m_nodes->pickPlay("s", "k3"), other);
        } else {
            QCOMPARE(m_nodes->pickPlay("s", "k3"), silent);
        }
    }

    // Health is judged on intervals of the steady clock: a wall clock set back an hour does not keep a silent
    // node given players, and one set forward does not cut short the time a left-out node waits for its
    // probe.
    void aClockJumpDoesNotChangeTheJudgement_data() {
        QTest::addColumn<qint64>("shiftMs");
        QTest::newRow("set back an hour") << -3600000LL;
        QTest::newRow("set forward an hour") << 3600000LL;
    }
    void aClockJumpDoesNotChangeTheJudgement() {
        QFETCH(qint64, shiftMs);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        m_probeFailure = "it did not answer an RTMP connect";
        const QString silent = m_nodes->pickPlay("s", "k1");
        const int node = silent == m_edgeA.base ? a : b;
        g_wallShiftMs = shiftMs;
        QVERIFY(qAbs(QDateTime::currentMSecsSinceEpoch() - before - shiftMs) < 60000);
        // The node given a player and silent is probed and left out as ever.
        QTRY_VERIFY_WITH_TIMEOUT(StateOf(*m_nodes, node) == "left out", MediaNodes::kReportMs + 8000);
        m_probed.clear();
        g_wallShiftMs = g_wallShiftMs + shiftMs;
        // Its probe comes after kLeftOutMs, not at the next tick.
        QTest::qWait(MediaNodes::kLeftOutMs / 3);
        QVERIFY(!m_probed.contains(node));
        QCOMPARE(StateOf(*m_nodes, node), "left out");
    }

    // A node left out is one line, with the reason its probe found: not another a moment before for what
    // made it probe.
    void aNodeLeftOutIsOneLine() {
        const int earlier = LogText().size();
        m_probeFailure = "it did not answer an RTMP connect";
        const QString silent = m_nodes->pickPlay("s", "k1");
        const int node = silent == m_edgeA.base ? a : b;
        QTRY_VERIFY_WITH_TIMEOUT(StateOf(*m_nodes, node) == "left out", MediaNodes::kReportMs + 8000);
        const QByteArray line =
            "media node " + silent.toUtf8() + " (" + m_nodes->role(node).toUtf8() + "): left out";
        QTRY_VERIFY(LogText().mid(earlier).contains(line));
        const QByteArray log = LogText().mid(earlier);
        QCOMPARE(log.count(line), 1);
        QVERIFY2(log.contains(line + " for 10 s, then probed (" + m_probeFailure.toUtf8() + ")"),
                 log.constData());
        QVERIFY2(!log.contains("| ERROR |"), log.constData());
    }

    // A command the node's control location refuses is logged with the node's answer.
    void aRefusedControlRequestIsToldWithItsAnswer() {
        QTcpServer control;
        if (!control.listen(QHostAddress::LocalHost, quint16(QUrl(m_edgeA.base).port() + 1)))
            QSKIP("the port after the node's is taken");
        QByteArray input;
        connect(&control, &QTcpServer::newConnection, [&] {
            QTcpSocket* socket = control.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, [&input, socket] {
                input += socket->readAll();
                for (int end; (end = input.indexOf("\r\n\r\n")) >= 0; input.remove(0, end + 4))
                    socket->write(input.contains("/worker ") && input.indexOf("/worker ") < end
                                      ? "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n123"
                                      : "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            });
        });
        const int earlier = LogText().size();
        m_nodes->control(a)->send("drop/publisher?app=live&name=s");
        const QByteArray line = "a control request was refused (HTTP/1.1 403 Forbidden)";
        QTRY_VERIFY2(LogText().mid(earlier).contains(line), LogText().mid(earlier).constData());
    }

    // An edge whose relay of the stream did not start is left out, though it has fewer players: a play that
    // ended before the relay came (a refused relay ends it at once), or one still waiting after four seconds.
    // A relay that starts there later takes it back.
    void anEdgeWhoseRelayFailsIsLeftOut_data() {
        QTest::addColumn<bool>("playEnds");
        QTest::newRow("relay refused, the play ended") << true;
        QTest::newRow("relay never came") << false;
    }
    void anEdgeWhoseRelayFailsIsLeftOut() {
        QFETCH(bool, playEnds);
        m_nodes->relayStarted(b, "s");
        m_nodes->playStarted(b, "1", "s", "x1");
        m_nodes->playStarted(b, "2", "s", "x2");
        m_nodes->playStarted(a, "1", "s", "x3");
        if (playEnds)
            m_nodes->playEnded(a, "1");
        else
            QTest::qWait(MediaNodes::kRelayStartMs + 500);
        QCOMPARE(StateOf(*m_nodes, a), "left out");
        QCOMPARE(m_nodes->pickPlay("s", "k1"), m_edgeB.base);
        m_nodes->relayStarted(a, "s");
        QCOMPARE(m_nodes->pickPlay("s", "k2"), m_edgeA.base);
        // A player who leaves after its stream came is no sign of anything.
        m_nodes->playStarted(a, "4", "s", "x4");
        m_nodes->playEnded(a, "4");
        QCOMPARE(StateOf(*m_nodes, a), "up");
    }

    // A report counts only on the node's own path with its own secret.
    void reportsComeOnlyFromANodesOwnPath() {
        const QString own = QUrl(m_nodes->notifyBase(a)).path();
        const QString secretA = own.section('/', 3),
                      secretB = QUrl(m_nodes->notifyBase(b)).path().section('/', 3);
        QVERIFY(secretA.size() >= 32 && secretA != secretB);
        const QString forged[] = {"/on_play",
                                  "/node/1/on_play",
                                  "/node/1/" + secretB + "/on_play",
                                  "/node/1/" + secretA.left(31) + "/on_play",
                                  "/node/1/" + secretA + "x/on_play",
                                  "/node/9/" + secretA + "/on_play",
                                  own + "/x/on_play",
                                  // a deployment's node has no inner origin
                                  own + "/inner/on_play",
                                  own};
        QString call;
        for (const QString& path : forged) QVERIFY2(m_nodes->reportedBy(path, &call) < 0, qPrintable(path));
        QCOMPARE(m_nodes->reportedBy(own + "/on_play_done", &call), a);
        QCOMPARE(call, "/on_play_done");
    }

    // The configuration of each role: its own listen address and notify path, an edge's pull from the
    // origin; none for a role that is no node's.
    void eachRoleHasItsConfiguration() {
        QString error;
        const QString origin = m_nodes->configuration("origin", &error);
        const QString edge = m_nodes->configuration("edge2", &error);
        QVERIFY(origin.contains("listen 127.0.0.1:" + QString::number(QUrl(m_origin.base).port()) + ";"));
        QVERIFY(origin.contains(m_nodes->notifyBase(0) + "/on_play;"));
        QVERIFY(!origin.contains(" pull "));
        // Its header says how to rotate its logs.
        QVERIFY(origin.contains("kill -USR1 $(cat DIR/nginx.pid)"));
        QVERIFY(edge.contains("listen 127.0.0.1:" + QString::number(QUrl(m_edgeB.base).port()) + ";"));
        QVERIFY(edge.contains(m_nodes->notifyBase(b) + "/on_publish;"));
        QVERIFY(edge.contains("pull " + m_origin.base + " "));
        QVERIFY(m_nodes->configuration("edge3", &error).isEmpty());
        QVERIFY2(error.contains("origin, edge1, edge2"), qPrintable(error));
    }

    // A node with workers has no loopback port that only its own processes use: run as an ordinary user
    // its inner origin listens on a socket in its folder, and run as root (whose workers would be nobody,
    // who cannot enter that folder) it keeps one worker and has no inner origin.
    void nodeOnlyPortsArePrivate() {
        MediaServer node;
        MediaServer::Options options;
        options.workers = 2;
        options.notifyBase = "http://127.0.0.1:1";
        QString error;
        QVERIFY2(node.start(options, &error), qPrintable(error));
        const quint16 rtmp = quint16(QUrl(node.rtmpBase()).port());
        for (pid_t pid : {node.pid(), node.innerPid()})
            if (pid > 0)
                for (const procinfo::Listening& listening : procinfo::ListeningSockets(pid))
                    QVERIFY2(listening.port != rtmp + 2, "the inner origin listens on a loopback port");
        QCOMPARE(node.innerPort(), quint16(0));
        QCOMPARE(node.innerPid() > 0, ::geteuid() != 0);
        QCOMPARE(node.innerSocket().isEmpty(), ::geteuid() == 0);
        node.stop();
    }

    // What the node watch ends by the bytes a connection's two ends sent, and that it ends nothing by them
    // where the kernel gives no counts.
    void watchRulesOnBytes_data() {
        QTest::addColumn<bool>("counted");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<qint64>("handshakenMs");  // -1: not yet
        QTest::addColumn<qint64>("quietMs");
        QTest::addColumn<quint64>("received");
        QTest::addColumn<quint64>("sent");
        QTest::addColumn<bool>("ended");
        const quint64 handshake = NodeWatch::kHandshakeBytes, answered = NodeWatch::kAnsweredPlayBytes;
        QTest::newRow("nothing sent in 5 s")
            << true << qint64(5000) << qint64(-1) << qint64(5000) << quint64(0) << quint64(0) << true;
        QTest::newRow("a first byte after 3 s")
            << true << qint64(4000) << qint64(-1) << qint64(1000) << quint64(1537) << quint64(0) << false;
        QTest::newRow("half a handshake for 10 s")
            << true << qint64(10000) << qint64(-1) << qint64(8000) << quint64(1537) << quint64(3073) << true;
        QTest::newRow("nothing past the handshake for 10 s")
            << true << qint64(11000) << qint64(10000) << qint64(10000) << handshake << quint64(3073) << true;
        QTest::newRow("a connect answered no play, quiet 10 s")
            << true << qint64(20000) << qint64(19000) << qint64(10000) << handshake + 300 << answered - 100
            << true;
        QTest::newRow("a player waiting for a stream not yet published")
            << true << qint64(60000) << qint64(59000) << qint64(50000) << handshake + 400 << answered
            << false;
        QTest::newRow("uncounted: a quiet publisher")
            << false << qint64(60000) << qint64(-1) << qint64(30000) << quint64(0) << quint64(0) << false;
        QTest::newRow("uncounted: a first byte after 3 s")
            << false << qint64(4000) << qint64(-1) << qint64(4000) << quint64(0) << quint64(0) << false;
        QTest::newRow("uncounted: an edge relaying a stream not yet published")
            << false << qint64(60000) << qint64(-1) << qint64(60000) << quint64(0) << quint64(0) << false;
    }
    void watchRulesOnBytes() {
        NodeWatch::Sample sample;
        QFETCH(bool, counted);
        QFETCH(bool, ended);
        sample.counted = counted;
        QFETCH(qint64, ageMs);
        QFETCH(qint64, handshakenMs);
        QFETCH(qint64, quietMs);
        QFETCH(quint64, received);
        QFETCH(quint64, sent);
        sample.ageMs = ageMs;
        sample.handshakenMs = handshakenMs;
        sample.quietMs = quietMs;
        sample.received = received;
        sample.sent = sent;
        QCOMPARE(NodeWatch::endingFor(sample) != nullptr, ended);
    }

    // A worker's control connection that closes (nginx ends a kept one after keepalive_time) loses no
    // command: the one it had not answered and those queued behind go again on the next connection.
    void controlCommandsOutliveTheirConnection() {
        FakeControlNode node;
        node.closesAtItsFirstCommand = [](int connection) { return connection == 1; };
        QVERIFY(node.server.listen(QHostAddress::LocalHost));
        NodeControl control("127.0.0.1", node.server.serverPort(), "/s", 1, "the test's node");
        QTRY_COMPARE(control.workersReached(), 1);
        const QList<QByteArray> commands{"drop/subscriber?app=live&clientid=1",
                                         "drop/subscriber?app=live&clientid=2",
                                         "drop/publisher?app=live&name=release-501"};
        for (const QByteArray& command : commands) control.send(command);
        QTRY_COMPARE_WITH_TIMEOUT(node.carriedOut, commands, 10000);
        QCOMPARE(node.connections, 2);
    }

    // While a worker stays unreached, what waits for it is bounded: the newest commands are kept.
    void unreachedCommandsAreBounded() {
        // Every connection names the same pid: the node's second worker is never reached.
        FakeControlNode node;
        QVERIFY(node.server.listen(QHostAddress::LocalHost));
        NodeControl control("127.0.0.1", node.server.serverPort(), "/s", 2, "the test's node");
        QTRY_COMPARE(control.workersReached(), 1);
        const int sent = NodeControl::kMaxUnreached + 100;
        auto command = [](int i) { return "drop/subscriber?app=live&clientid=" + QByteArray::number(i); };
        for (int i = 0; i < sent; ++i) control.send(command(i));
        QTRY_COMPARE_WITH_TIMEOUT(node.carriedOut.size(), sent, 20000);
        // The worker's connection closes: once it is back, it is given what waits for the other one.
        node.carriedOut.clear();
        for (QTcpSocket* socket : node.server.findChildren<QTcpSocket*>()) socket->abort();
        QTRY_COMPARE_WITH_TIMEOUT(node.carriedOut.size(), NodeControl::kMaxUnreached, 20000);
        QCOMPARE(node.carriedOut.first(), command(sent - NodeControl::kMaxUnreached));
        QCOMPARE(node.carriedOut.last(), command(sent - 1));
    }

    // A restart on the same folder takes a deployment's nodes' secrets again, so the configurations the
    // nodes were printed with hold, byte for byte; a node under another address, or a kept value that is no
    // secret of ours, is given new ones.
    void keptSecretsHoldTheNodesConfigurations() {
        QJsonObject kept = m_nodes->kept();
        QJsonArray nodes = kept["nodes"].toArray();
        QCOMPARE(nodes.size(), 3);
        QJsonObject spoiled = nodes[a].toObject();
        spoiled["secret"] = "x/../y";
        nodes[a] = spoiled;
        QJsonObject moved = nodes[b].toObject();
        moved["base"] = "rtmp://127.0.0.1:9/live";
        nodes[b] = moved;
        kept["nodes"] = nodes;
        MediaNodes again("http://127.0.0.1:1");
        again.setProber([](int, MediaNodes::ProbeDone) {});
        again.setKept(kept);
        QString error;
        QVERIFY(
            again.useExisting(m_origin.base, {m_edgeA.base, m_edgeB.base}, MediaServer::Options(), &error));
        QCOMPARE(again.configuration("origin", &error), m_nodes->configuration("origin", &error));
        QCOMPARE(again.notifyBase(0), m_nodes->notifyBase(0));
        for (const char* role : {"edge1", "edge2"})
            QVERIFY(again.configuration(role, &error) != m_nodes->configuration(role, &error));
    }
};

QTEST_GUILESS_MAIN(TestMediaNodes)
#include "test_medianodes.moc"
