#include <QTest>

#include <QJsonArray>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QThread>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <numeric>
#include <map>
#include <memory>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "childprocess.h"
#include "filemode.h"
#include "lessonpublish.h"
#include "devserviceshost.h"
#include "liveservice.h"
#include "mediaserver.h"
#include "livelinepeer.h"
#include "livemediaurl.h"
#include "mediaserviceshost.h"
#include "nodewatch.h"
#include "rtmpprobe.h"
#include "nginxnodes.h"
#include "procinfo.h"
#include "rtmptestpush.h"
#include "suitelogs.h"
#include "tempworkdir.h"
#include "testshard.h"
#include "testuser.h"
#include "treepath.h"

#include <sys/wait.h>

namespace {
// The services in this process with their media server, and the business sessions of class 501's members
// with its lesson on.
struct Media {
    TempWorkDir work;
    DevServicesHost host;
    QMap<QString, QString> ini;
    ClassSessions members;
    // `nodes`: local media nodes, an origin and nodes-1 edges; `workers`: each node's, 0 for the default.
    bool start(int nodes = 1, int workers = 0) {
        QString error;
        QJsonObject seed = DevServicesHost::defaultSeed();
        QJsonObject live = seed.value("live").toObject();
        live["mediaNodes"] = nodes;
        if (workers > 0) live["mediaWorkers"] = workers;
        seed["live"] = live;
        if (!StartServicesWithMedia(host, {"usercentre", "business", "live"}, &ini, &error, seed)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return members.login(host, work.file("service.ini")) && members.teacher.setLesson(501, 1);
    }
    int port() const { return ini["LiveServicePort"].toInt(); }
    // The teacher (10001) and a student (10002) logged in to the live service.
    bool logIn(LiveLinePeer& teacher, LiveLinePeer& student) const {
        return teacher.hello(ini) && student.hello(ini) && teacher.login("10001", "501") == 0 &&
               student.login("10002", "501") == 0;
    }
    std::string base() const { return ini["LiveMediaServer"].toStdString(); }
    std::string url(const std::string& stream, const std::string& userId, const LiveLinePeer& login) const {
        return livemedia::StreamUrl(base(), stream, userId, login.mediaKey.toStdString());
    }
    // The teacher's publish of release-501 where the service says, as the client does: a node with workers
    // has a server of its own for publishers; one that reached a worker after a player's pull there would be
    // refused ("Already publishing"). Empty when the publish is refused.
    std::string publish(LiveLinePeer& teacher) const {
        const QJsonObject reply = teacher.request({{"op", "publish"}, {"stream", "release-501"}});
        if (reply.value("code").toInt(-1) != 0) return {};
        return livemedia::StreamUrl(reply.value("media").toString().toStdString(), "release-501", "10001",
                                    teacher.mediaKey.toStdString());
    }
};

// A zombie left to a parent that does not reap is not running either.
bool Running(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// One HTTP request to the live service's notify endpoint, as a node (or someone posing as one) sends it: the
// answer's status, 0 without one. With `answerBody`, the whole answer is read and its body put there.
int Notify(const QString& url, const QByteArray& method, const QByteArray& body = {},
           QByteArray* answerBody = nullptr) {
    const QUrl target(url);
    QTcpSocket socket;
    socket.connectToHost(target.host(), quint16(target.port()));
    if (!socket.waitForConnected(5000)) return 0;
    socket.write(method + ' ' + target.path().toUtf8() +
                 " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                 "application/x-www-form-urlencoded\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    while ((answerBody ? socket.state() == QAbstractSocket::ConnectedState : !answer.contains("\r\n")) &&
           socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    const int bodyAt = answer.indexOf("\r\n\r\n");
    if (answerBody) *answerBody = bodyAt < 0 ? QByteArray() : answer.mid(bodyAt + 4);
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// kelvora-services as a child process, up to its "ready" line, with its log in a folder of its own.
struct ServicesProcess {
    ChildProcess process;
    QTemporaryDir logDir;
    bool start(const QStringList& args, const QString& only = "live") {
        return launch(args, only) && ready();
    }
    bool launch(const QStringList& args, const QString& only = "live") {
        process.start(KELVORA_SERVICES, QStringList{"--only", only, "--log-dir", logDir.path()} + args);
        return process.waitForStarted();
    }
    bool ready() {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // The services bound their own start (up to a minute for each node's nginx); this only guards
        // against a hang.
        while (!out.contains("ready") && timer.elapsed() < 600000 && process.state() == QProcess::Running)
            if (process.waitForReadyRead(200)) out += process.readAllStandardOutput();
        return out.contains("ready");
    }
    // kelvora-services asking these services (--status, --node-config ROLE): its output, empty on failure.
    QByteArray ask(const QStringList& args) const {
        QProcess asking;
        asking.start(KELVORA_SERVICES, QStringList{"--log-dir", logDir.path()} + args);
        if (!asking.waitForFinished(10000) || asking.exitCode() != 0) return {};
        return asking.readAllStandardOutput();
    }
    // What --status prints, read from the status view it asks (named in the log folder): the waits below
    // look often, and a program started for each look takes most of a second on a busy machine.
    QJsonObject status() const {
        const QString view = QString::fromUtf8(ReadAll(logDir.path() + "/kelvora-services.url").trimmed());
        QByteArray body;
        if (view.isEmpty() || Notify(view + "/status", "GET", {}, &body) != 200) return {};
        return QJsonDocument::fromJson(body).object();
    }
    QJsonObject node(const QString& role) const {
        for (const QJsonValue& node : status()["nodes"].toArray())
            if (node["role"] == role) return node.toObject();
        return {};
    }
    // The services' log thread writes a line a moment after the change that the status already shows: a
    // check waits for it.
    QByteArray log() const {
        QByteArray all;
        for (const QString& name : QDir(logDir.path()).entryList({"kelvora-services-*.log"}))
            all += ReadAll(logDir.path() + '/' + name);
        return all;
    }
    // SIGTERM first: the services then remove nginx's private directory.
    ~ServicesProcess() {
        KeepMediaNodeLogs("services");
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
        KeepLogs("services", logDir.path());
    }
};
// An nginx of the test's own at `path`, run by the services' user: `script`, such as kWorkingNginx.
const QByteArray kWorkingNginx = "#!/bin/sh\nexec " + MediaServer::defaultNginx().toUtf8() + " \"$@\"\n";
bool WriteNginx(const QString& path, const QByteArray& script) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(script) == script.size() &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                               QFile::ExeOther);
}

// A port for an operator's node, free with the three after it (the node's control location, an origin's
// inner origin and its publishers' server). Picked below the kernel's ephemeral range, where other suites'
// outgoing connections cannot take the others.
quint16 FreeNodePort() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = quint16(20000 + 4 * QRandomGenerator::global()->bounded(3000));
        QTcpServer taken[4];
        bool free = true;
        for (int i = 0; i < 4 && free; ++i)
            free = taken[i].listen(QHostAddress::LocalHost, quint16(port + i));
        if (free) return port;
    }
    return 0;
}

// Starts `server` as a node of `workers` whose notifications go nowhere: an empty string, or what failed.
QString StartBareNode(MediaServer* server, int workers) {
    MediaServer::Options options;
    options.notifyBase = "http://127.0.0.1:1";
    options.workers = workers;
    QString error;
    return server->start(options, &error) ? QString() : error;
}

// Whether the connection from local port `from` to `to` that one of `pids` accepted has TCP_NODELAY: 1 or 0,
// -1 while none of them holds it.
int AcceptedNoDelay(const QList<qint64>& pids, quint16 to, quint16 from) {
    const QByteArray local = ':' + QByteArray::number(to, 16).toUpper().rightJustified(4, '0'),
                     remote = ':' + QByteArray::number(from, 16).toUpper().rightJustified(4, '0');
    QByteArray inode;
    for (const QByteArray& line : ReadAll("/proc/net/tcp").split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && fields[1].endsWith(local) && fields[2].endsWith(remote)) inode = fields[9];
    }
    if (inode.isEmpty()) return -1;
    for (qint64 pid : pids) {
        const int fd = MediaServer::socketDescriptor(pid, {inode});
        if (fd < 0) continue;
        const int process = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
        const int copy = process < 0 ? -1 : int(::syscall(SYS_pidfd_getfd, process, fd, 0));
        int noDelay = -1;
        socklen_t size = sizeof noDelay;
        if (copy >= 0 && ::getsockopt(copy, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) != 0) noDelay = -1;
        if (copy >= 0) ::close(copy);
        if (process >= 0) ::close(process);
        return noDelay > 0 ? 1 : 0;
    }
    return -1;
}

// An nginx node of one's own, started from its configuration files in its folder as an operator runs them:
// nginx.conf, and an origin's inner origin (inner.conf) first when it has one.
struct OwnNode {
    QTemporaryDir dir;
    ChildProcess inner, process;  // in this order: the node ends before its inner origin
    bool start(const QByteArray& config, const QByteArray& innerConfig = {}) {
        return (innerConfig.isEmpty() || run(inner, "inner.conf", innerConfig)) &&
               run(process, "nginx.conf", config);
    }
    bool run(ChildProcess& nginx, const QString& name, const QByteArray& config) {
        QFile file(dir.path() + '/' + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) return false;
        file.close();
        // Not the test's output: workers do not end with a master killed with the test.
        nginx.setStandardOutputFile(dir.path() + "/nginx.out", QIODevice::Append);
        nginx.setStandardErrorFile(dir.path() + "/nginx.out", QIODevice::Append);
        nginx.start(MediaServer::defaultNginx(),
                    {"-p", dir.path() + '/', "-c", dir.path() + '/' + name, "-e", dir.path() + "/error.log"});
        return nginx.waitForStarted(5000);
    }
    // Takes a new configuration as an operator does: each process restarted, the inner origin first. (A
    // single process does not take SIGHUP, and a master's old workers would keep their sessions out of the
    // control location's reach.)
    bool reload(const QByteArray& config, const QByteArray& innerConfig = {}) {
        return (innerConfig.isEmpty() || restart(inner, "inner.conf", innerConfig)) &&
               restart(process, "nginx.conf", config);
    }
    bool restart(ChildProcess& nginx, const QString& name, const QByteArray& config) {
        nginx.terminate();
        return nginx.waitForFinished(5000) && run(nginx, name, config);
    }
    ~OwnNode() {
        for (ChildProcess* nginx : {&process, &inner}) {
            if (nginx->state() == QProcess::NotRunning) continue;
            nginx->terminate();
            if (!nginx->waitForFinished(5000)) nginx->kill();
            nginx->waitForFinished();
        }
    }
};

// The services with an origin and an edge of one's own, each started from what --node-config printed for it.
struct OwnOriginAndEdge {
    const QString origin = QString("rtmp://127.0.0.1:%1/live").arg(FreeNodePort());
    const QString edge = QString("rtmp://127.0.0.1:%1/live").arg(FreeNodePort());
    TempWorkDir work;
    ServicesProcess services;
    QByteArray innerConfig, originConfig, edgeConfig;
    OwnNode originNode, edgeNode;  // after the services: they end first
    bool start(int workers) {
        qputenv("KELVORA_RELAY_CREDENTIAL", "a-relay-credential-of-the-test");
        if (!services.start({"--write-config", work.path(), "--media-ingest", origin, "--media-play", edge,
                             "--media-workers", QString::number(workers)},
                            "usercentre,business,live"))
            return false;
        innerConfig = workers > 1 ? services.ask({"--node-config", "inner"}) : QByteArray();
        originConfig = services.ask({"--node-config", "origin"});
        edgeConfig = services.ask({"--node-config", "edge1"});
        return originNode.start(originConfig, innerConfig) && edgeNode.start(edgeConfig) &&
               seen("origin", originNode) && seen("edge1", edgeNode);
    }
    // The services show the node's process, in `state` unless that is empty.
    bool seen(const QString& role, const OwnNode& node, const QString& state = "up") {
        return QTest::qWaitFor(
            [&] {
                const QJsonObject status = services.node(role);
                return status["pid"].toDouble() == double(node.process.processId()) &&
                       (state.isEmpty() || status["state"] == state);
            },
            15000);
    }
};

// Plays `stream` as the classroom does: asks the live service, plays from the node it names and asks again
// 2 s after a play that brought nothing. The nodes given, in order, up to the one that delivered.
QStringList PlayAsAClassroom(LiveLinePeer& login, const char* userId, int attempts = 10) {
    QStringList given;
    for (int i = 0; i < attempts; ++i) {
        const QJsonObject reply = login.request({{"op", "play"}, {"stream", "release-501"}});
        given << reply["media"].toString();
        RtmpTestReader reader(livemedia::StreamUrl(given.last().toStdString(), "release-501", userId,
                                                   login.mediaKey.toStdString()));
        if (QTest::qWaitFor([&] { return reader.packets > 3 || reader.ended; }, 8000) && reader.packets > 3)
            return given;
        QTest::qWait(2000);
    }
    return given << "nothing played";
}

// The workers of the node whose master is `master` that hold this process's publishes and plays on its RTMP
// port, with how many each (not other nodes' relays).
QMap<qint64, int> CountClients(qint64 master, int rtmpPort) {
    QSet<int> mine;
    for (const auto& connection : TcpConnections(QCoreApplication::applicationPid()))
        if (connection.second == rtmpPort) mine << connection.first;
    QMap<qint64, int> clients;
    for (qint64 worker : NginxProcesses(master))
        for (const auto& connection : TcpConnections(worker))
            if (connection.first == rtmpPort && mine.contains(connection.second)) ++clients[worker];
    return clients;
}

int Total(const QMap<qint64, int>& clients) { return std::accumulate(clients.begin(), clients.end(), 0); }

// "2 1 4": the count of each worker.
QString PerWorker(const QMap<qint64, int>& clients) {
    QStringList counts;
    for (int count : clients) counts << QString::number(count);
    return counts.join(' ');
}

// Players of `url(i)` (i counting from 0) added in bursts of five, at most three (within one user's 16
// connections), until they and the publish
// are held by at least two of the node's workers: the kernel gives a new connection to a worker that waits
// for one, so a burst spreads. Each player has its packets before the next burst.
std::vector<std::unique_ptr<RtmpTestReader>> SpreadPlayers(qint64 master, int rtmpPort,
                                                           const std::function<std::string(int)>& url) {
    std::vector<std::unique_ptr<RtmpTestReader>> players;
    for (int burst = 0; burst < 3 && CountClients(master, rtmpPort).size() < 2; ++burst) {
        for (int i = 0; i < 5; ++i)
            players.push_back(std::make_unique<RtmpTestReader>(url(int(players.size()))));
        for (const auto& player : players)
            if (!QTest::qWaitFor([&] { return player->packets > 3; }, 10000)) return players;
    }
    qInfo("publisher and players per worker: %s", qPrintable(PerWorker(CountClients(master, rtmpPort))));
    return players;
}
// The open-file limit of this process raised to the hard one while it lives: a user's soft limit (often
// 1024) would stop a test's own connections, not the node's.
class RaisedOpenFiles {
public:
    RaisedOpenFiles() {
        ::getrlimit(RLIMIT_NOFILE, &m_before);
        const rlimit raised{m_before.rlim_max, m_before.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    ~RaisedOpenFiles() { ::setrlimit(RLIMIT_NOFILE, &m_before); }
    rlim_t limit() const { return m_before.rlim_max; }

private:
    rlimit m_before{};
};

// Idle connections to the nodes from 127.0.0.2, held until it goes.
class IdleConnections {
public:
    ~IdleConnections() {
        for (int fd : m_fds) ::close(fd);
    }
    void open(quint16 port, int count) {
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f000002);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
                ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                ::close(fd);
                continue;
            }
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            m_fds.push_back(fd);
        }
    }
    int count() const { return int(m_fds.size()); }
    // Does the RTMP handshake on each connection (an old-style C1 of zeros, S1 sent back as C2) as far as
    // the other end answers within a few seconds: how many finished it.
    // C0 and C1 alone on each connection: how many took them.
    int beginHandshake() {
        const QByteArray c0c1 = '\x03' + QByteArray(1536, '\0');
        int sent = 0;
        for (int fd : m_fds)
            sent += ::send(fd, c0c1.constData(), size_t(c0c1.size()), MSG_NOSIGNAL) == c0c1.size();
        return sent;
    }
    // How many the node has ended: a read, past what it sent, sees the end or a reset.
    int ended() {
        int count = 0;
        for (int fd : m_fds) {
            char buffer[4096];
            ssize_t got;
            while ((got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                m_got[fd].append(buffer, int(got));
            count += got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }
        return count;
    }
    // Sends `message` on each connection: how many took it.
    int send(const QByteArray& message) {
        int sent = 0;
        for (int fd : m_fds)
            sent += ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) == message.size();
        return sent;
    }
    // How many have been sent `text` by the node.
    int answered(const QByteArray& text) {
        ended();
        return int(
            std::count_if(m_fds.begin(), m_fds.end(), [&](int fd) { return m_got[fd].contains(text); }));
    }
    int handshake() {
        const QByteArray c0c1 = '\x03' + QByteArray(1536, '\0');
        std::map<int, QByteArray> answers;
        for (int fd : m_fds)
            if (::send(fd, c0c1.constData(), size_t(c0c1.size()), MSG_NOSIGNAL) == c0c1.size()) answers[fd];
        int done = 0;
        QElapsedTimer timer;
        timer.start();
        while (!answers.empty() && timer.elapsed() < 5000) {
            for (auto it = answers.begin(); it != answers.end();) {
                char buffer[3073];
                const ssize_t got = ::recv(it->first, buffer, size_t(3073 - it->second.size()), MSG_DONTWAIT);
                if (got > 0) it->second.append(buffer, int(got));
                if (it->second.size() == 3073) {
                    const QByteArray c2 = it->second.mid(1, 1536);
                    done += ::send(it->first, c2.constData(), size_t(c2.size()), MSG_NOSIGNAL) == c2.size();
                    it = answers.erase(it);
                } else if (got == 0 || (got < 0 && errno != EAGAIN)) {
                    it = answers.erase(it);
                } else {
                    ++it;
                }
            }
            QThread::msleep(20);
        }
        return done;
    }

private:
    std::vector<int> m_fds;
    std::map<int, QByteArray> m_got;
};

QString Joined(const QSet<quint16>& ports) {
    QList<quint16> sorted = ports.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList text;
    for (quint16 port : sorted) text << QString::number(port);
    return text.join(' ');
}

}  // namespace

class TestMediaServer : public QObject {
    Q_OBJECT
private slots:
    // No nginx outlives kelvora-services, however it ends: neither a node's one process nor a master, its
    // workers (which do not end with their master) and the inner origin.
    void nginxEndsWithTheServices_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("workers");
        QTest::newRow("SIGKILL, workers") << int(SIGKILL) << 3;
        QTest::newRow("SIGTERM, workers") << int(SIGTERM) << 3;
        QTest::newRow("SIGKILL, one process") << int(SIGKILL) << 1;
    }
    void nginxEndsWithTheServices() {
        QFETCH(int, signal);
        QFETCH(int, workers);
        ServicesProcess services;
        QVERIFY(services.start({"--media-workers", QString::number(workers)}));
        const QList<qint64> nginx = NginxChildren(services.process.processId());
        QCOMPARE(nginx.size(), 1);
        QList<qint64> all = NginxProcesses(services.process.processId());
        for (qint64 child : NginxProcesses(nginx[0])) all << child;
        QCOMPARE(all.size(), workers > 1 ? 1 + 1 + workers : 1);
        for (qint64 pid : all) QVERIFY(Running(pid));
        // nginx's private directory: a killed kelvora-services cannot remove it.
        const QString dir = NginxDir(nginx[0]);
        QVERIFY(dir.contains("kelvora-media-"));
        auto removeDir = qScopeGuard([dir] { QDir(dir).removeRecursively(); });
        ::kill(static_cast<pid_t>(services.process.processId()), signal);
        QVERIFY(services.process.waitForFinished(10000));
        for (qint64 pid : all) QTRY_VERIFY_WITH_TIMEOUT(!Running(pid), 10000);
    }

    // A node takes its RTMP port with the three after it (control, inner origin, publishers), all free at
    // once, and each process is judged by the ports it holds itself: one taken by another program moves the
    // whole node, never leaves it answering through someone else's socket. A free wanted port is kept.
    void nodePortsAreItsOwn_data() {
        QTest::addColumn<int>("taken");  // which of the wanted ports another program holds, -1 none
        QTest::newRow("all free") << -1;
        QTest::newRow("RTMP port taken") << 0;
        QTest::newRow("control port taken") << 1;
        QTest::newRow("inner origin's port taken") << 2;
        QTest::newRow("publishers' port taken") << 3;
    }
    void nodePortsAreItsOwn() {
        QFETCH(int, taken);
        const quint16 wanted = FreeNodePort();
        QVERIFY(wanted);
        QTcpServer other;
        if (taken >= 0) QVERIFY(other.listen(QHostAddress::LocalHost, quint16(wanted + taken)));
        MediaServer server;
        MediaServer::Options options;
        options.notifyBase = "http://127.0.0.1:1";
        options.workers = 2;
        options.port = wanted;
        QString error;
        QVERIFY2(server.start(options, &error), qPrintable(error));
        const quint16 rtmp = quint16(QUrl(server.rtmpBase()).port());
        QCOMPARE(rtmp == wanted, taken < 0);
        QCOMPARE(QUrl(server.publishBase()).port(), rtmp + 3);
        for (int offset : {0, 1, 3})
            QVERIFY2(MediaServer::listensOn(server.pid(), quint16(rtmp + offset)), "node");
        qint64 inner = 0;
        for (qint64 pid : NginxProcesses(QCoreApplication::applicationPid()))
            if (CommandLine(pid).contains("/inner.conf")) inner = pid;
        // The inner origin serves the workers alone: on its socket in the node's folder, on no TCP port.
        QVERIFY(MediaServer::listensOn(inner, QDir::cleanPath(NginxDir(inner) + "/inner.sock")));
        QVERIFY(procinfo::ListeningSockets(inner).isEmpty());
        if (taken >= 0) {
            QVERIFY(MediaServer::listensOn(QCoreApplication::applicationPid(), quint16(wanted + taken)));
            QVERIFY(!MediaServer::listensOn(server.pid(), quint16(wanted + taken)));
        }
    }

    // A node's default workers are the cores the services may run on (at most four), not the machine's.
    void defaultWorkersFollowTheUsableCores() {
        cpu_set_t all;
        QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
        std::vector<int> cores;
        for (int core = 0; core < CPU_SETSIZE && cores.size() < 5; ++core)
            if (CPU_ISSET(core, &all)) cores.push_back(core);
        for (size_t n = 1; n <= cores.size(); ++n) {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < n; ++i) CPU_SET(cores[i], &some);
            QCOMPARE(sched_setaffinity(0, sizeof some, &some), 0);
            const int workers = MediaServer::defaultWorkers();
            sched_setaffinity(0, sizeof all, &all);
            QCOMPARE(workers, int(std::min<size_t>(n, 4)));
        }
    }

    // The services' log folder, and the folders above it they make, are the user's alone.
    void logFolderIsPrivate() {
        ServicesProcess services;
        const QString folder = services.logDir.path() + "/run/Log";
        const mode_t was = umask(022);
        const bool started = services.start({"--log-dir", folder}, "usercentre");
        umask(was);
        QVERIFY(started);
        QCOMPARE(ModeOf(services.logDir.path() + "/run"), mode_t(0700));
        QCOMPARE(ModeOf(folder), mode_t(0700));
    }

    // nginx-rtmp answers a connect in several small writes, and sends a stream as chunks and sound frames:
    // with Nagle's algorithm on, each waits for the peer's delayed acknowledgement of the one before, some
    // 40 ms at every publisher's and relay's connect and at many pictures a player is sent. Every port of a
    // node sends at once (as does the inner origin on loopback, where it cannot have its socket), a node of
    // one process too.
    void connectsAnswerAtOnce_data() {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("offset");  // from the RTMP port
        QTest::newRow("publishers' server") << 2 << 3;
        QTest::newRow("players") << 2 << 0;
        QTest::newRow("one process") << 1 << 0;
    }
    void connectsAnswerAtOnce() {
        QFETCH(int, workers);
        QFETCH(int, offset);
        MediaServer server;
        const QString error = StartBareNode(&server, workers);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const quint16 port = quint16(QUrl(server.rtmpBase()).port() + offset);
        QList<qint64> nginx = NginxProcesses(QCoreApplication::applicationPid());
        for (qint64 parent : QList<qint64>(nginx)) nginx += NginxProcesses(parent);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(10000));
        QTRY_VERIFY_WITH_TIMEOUT(AcceptedNoDelay(nginx, port, client.localPort()) >= 0, 30000);
        QCOMPARE(AcceptedNoDelay(nginx, port, client.localPort()), 1);
    }

    // A node's control location answers the live service's address alone: another address's request is
    // closed unanswered, at once, so it can neither drop sessions nor hold connections there.
    void controlServesTheServicesAlone() {
        MediaServer server;
        const QString error = StartBareNode(&server, 1);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QList<qint64> nginx = NginxChildren(QCoreApplication::applicationPid());
        QCOMPARE(nginx.size(), 1);
        static const QRegularExpression worker("location = (/\\w+)/worker");
        const QString path =
            worker.match(QString::fromUtf8(ReadAll(NginxDir(nginx[0]) + "/nginx.conf"))).captured(1);
        QVERIFY(!path.isEmpty());
        auto ask = [&](const char* from) {
            QTcpSocket socket;
            socket.bind(QHostAddress(from));
            socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(server.rtmpBase()).port() + 1));
            if (!socket.waitForConnected(5000)) return QByteArray("no connection");
            socket.write("GET " + path.toUtf8() + "/worker HTTP/1.1\r\nHost: x\r\n\r\n");
            QByteArray answer;
            while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(5000)) answer += socket.readAll();
            return socket.state() == QAbstractSocket::ConnectedState ? answer : answer + "closed";
        };
        QVERIFY(ask("127.0.0.1").startsWith("HTTP/1.1 200"));
        QCOMPARE(ask("127.0.0.2"), QByteArray("closed"));
    }

    // What the control location refuses is counted by the services, and said in one line naming the node,
    // however many come in a minute: each request here is read before the next is sent, and the first line
    // is the only one.
    void refusedControlRequestsAreToldBounded() {
        ServicesProcess services;
        QVERIFY(services.start({"--media-workers", "1"}));
        const QString base = services.node("origin")["node"].toString();
        QVERIFY(!base.isEmpty());
        for (int i = 1; i <= 4; ++i) {
            QTcpSocket socket;
            socket.bind(QHostAddress("127.0.0.2"));
            socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(base).port() + 1));
            QVERIFY(socket.waitForConnected(5000));
            socket.write(
                "GET /guess/control/drop/publisher?app=live&name=release-501 HTTP/1.1\r\nHost: x\r\n\r\n");
            QVERIFY(socket.waitForDisconnected(5000));
            QVERIFY(QTest::qWaitFor([&] { return services.node("origin")["controlRefused"].toInt() == i; },
                                    10000));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(services.log().contains("media node " + base.toUtf8() +
                                                          " (origin): 1 control request refused since "),
                                  services.log().constData(), 10000);
        const QByteArray log = services.log();
        QCOMPARE(log.count("control request"), 1);
        QVERIFY(log.contains(", from 127.0.0.2 (1): "));
    }

    // A node started here that ends is started again on the same ports, its inner origin alone when only
    // that ended: one line when it ends and one when it serves again, none at ERROR, its true state in
    // --status throughout, and a student plays again (the teacher publishing again as the client does, unless
    // the node's publish went on).
    void ownNodesComeBack_data() {
        QTest::addColumn<int>("nodes");
        QTest::addColumn<int>("workers");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("inner");  // its inner origin killed, not its nginx
        QTest::newRow("an edge of one process") << 2 << 1 << "edge1" << false;
        QTest::newRow("an origin's master, workers") << 1 << 2 << "origin" << false;
        QTest::newRow("an origin's inner origin") << 1 << 2 << "origin" << true;
    }
    void ownNodesComeBack() {
        QFETCH(int, nodes);
        QFETCH(int, workers);
        QFETCH(QString, role);
        QFETCH(bool, inner);
        TempWorkDir work;
        ServicesProcess services;
        QVERIFY(services.start({"--write-config", work.path(), "--media-nodes", QString::number(nodes),
                                "--media-workers", QString::number(workers)},
                               "usercentre,business,live"));
        Lesson lesson;
        QVERIFY(lesson.begin(work.file("service.ini")));
        std::unique_ptr<Pushing> push = lesson.publish();
        QVERIFY(!PlayAsAClassroom(*lesson.student, "10002").contains("nothing played"));

        const QJsonObject before = services.node(role);
        const QString base = before["node"].toString();
        const qint64 killed =
            qint64(inner ? before["inner"].toObject()["pid"].toDouble() : before["pid"].toDouble());
        QVERIFY(killed > 0);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(::kill(pid_t(killed), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QJsonObject now = services.node(role);
                const QJsonObject process = inner ? now["inner"].toObject() : now;
                return now["state"] == "up" && process["state"] != "down" && process["pid"].toDouble() > 0 &&
                       qint64(process["pid"].toDouble()) != killed;
            },
            60000));
        qInfo("%s serves again %lld ms after it was killed", QTest::currentDataTag(), timer.elapsed());
        QCOMPARE(services.node(role)["node"].toString(), base);
        if (inner) QCOMPARE(services.node(role)["inner"].toObject()["state"].toString(), "up");
        if (!inner) push = lesson.publish();
        QVERIFY(!PlayAsAClassroom(*lesson.student, "10002").contains("nothing played"));
        qInfo("%s: a student plays again %lld ms after it was killed", QTest::currentDataTag(),
              timer.elapsed());

        const QByteArray node = "|  media node " + base.toUtf8() + " (" + role.toUtf8() + "): ";
        const QByteArray ended = node + (inner ? "its inner origin ended (killed by signal 9"
                                               : "its nginx ended (killed by signal 9");
        const QByteArray back = node + (inner ? "its inner origin serves again" : "serves again");
        QTRY_VERIFY2_WITH_TIMEOUT(services.log().contains(back), services.log().constData(), 10000);
        const QByteArray log = services.log();
        QVERIFY2(log.count(ended) == 1 && log.count(back) == 1 && log.count(node) == 2, log.constData());
        QVERIFY2(!log.contains("| ERROR |"), log.constData());
    }

    // An inner origin that ends just after its node's nginx was restarted is its own first restart, named as
    // its own: the node's restart lasted.
    void anInnerOriginsEndIsCountedApart() {
        ServicesProcess services;
        QVERIFY(services.start({"--media-workers", "2"}));
        const QString base = services.node("origin")["node"].toString();
        auto restarted = [&](const char* what, qint64 killed) {
            return QTest::qWaitFor(
                [&] {
                    const QJsonObject now = services.node("origin");
                    const QJsonObject process = QByteArray(what) == "inner" ? now["inner"].toObject() : now;
                    return now["state"] == "up" && process["state"] != "down" &&
                           process["pid"].toDouble() > 0 && qint64(process["pid"].toDouble()) != killed;
                },
                60000);
        };
        const qint64 master = qint64(services.node("origin")["pid"].toDouble());
        QCOMPARE(::kill(pid_t(master), SIGKILL), 0);
        QVERIFY(restarted("nginx", master));
        const qint64 inner = qint64(services.node("origin")["inner"].toObject()["pid"].toDouble());
        QVERIFY(inner > 0);
        QCOMPARE(::kill(pid_t(inner), SIGKILL), 0);
        QVERIFY(restarted("inner", inner));
        const QByteArray ended =
            "media node " + base.toUtf8() +
            " (origin): its inner origin ended (killed by signal 9, Killed): players on the "
            "node's other workers and its edges get no pictures until it is back; starting it "
            "again in 0.25 s (restart 1 of at most 5 in a row)";
        QTRY_VERIFY2_WITH_TIMEOUT(services.log().contains(ended), services.log().constData(), 10000);
        QVERIFY2(!services.log().contains("did not last"), services.log().constData());
    }

    // A node killed again after it served a while starts again after the first back-off, not a tripled one:
    // the kill is no failure of its start, and the class waits as little for its pictures the second time.
    void aNodeThatServedStartsAgainAfterTheFirstBackOff() {
        ServicesProcess services;
        QVERIFY(services.start({"--media-workers", "1"}, "usercentre,business,live"));
        const QString base = services.node("origin")["node"].toString();
        for (int kill = 1; kill <= 2; ++kill) {
            const qint64 pid = qint64(services.node("origin")["pid"].toDouble());
            QVERIFY(pid > 0);
            QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const QJsonObject now = services.node("origin");
                    return now["state"] == "up" && now["pid"].toDouble() > 0 &&
                           qint64(now["pid"].toDouble()) != pid;
                },
                60000));
            if (kill == 1) QTest::qWait(MediaServer::kServedMs + 500);
        }
        const QByteArray again = "media node " + base.toUtf8() +
                                 " (origin): its nginx's restart did not last (killed by signal 9, Killed); "
                                 "starting it again in 0.25 s (restart 2 of at most 5 in a row)";
        QTRY_VERIFY2_WITH_TIMEOUT(services.log().contains(again), services.log().constData(), 10000);
    }

    // A node that keeps failing to start again is given up after a bound, in one line that says why and
    // what to do; --status shows it down, and publishers are still given its address.
    void aNodeThatKeepsFailingIsGivenUp() {
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
        const QString nginx = dir.path() + "/nginx";
        auto write = [&](const QByteArray& script) { return WriteNginx(nginx, script); };
        QVERIFY(write(kWorkingNginx));
        TempWorkDir work;
        ServicesProcess services;
        QVERIFY(services.start({"--write-config", work.path(), "--nginx", nginx, "--media-workers", "1"},
                               "usercentre,business,live"));
        const QString base = services.node("origin")["node"].toString();
        const qint64 pid = qint64(services.node("origin")["pid"].toDouble());
        QVERIFY(pid > 0);
        QVERIFY(write("#!/bin/sh\necho 'a broken nginx' >&2\nexit 1\n"));
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        const QByteArray givenUp = "media node " + base.toUtf8() + " (origin): given up after " +
                                   QByteArray::number(MediaServer::kMaxRestarts) + " restarts in a row";
        QTRY_VERIFY2_WITH_TIMEOUT(services.log().contains(givenUp), services.log().constData(), 120000);
        const QByteArray log = services.log();
        QCOMPARE(log.count(givenUp), 1);
        const QByteArray line = log.mid(log.indexOf(givenUp)).split('\n').first();
        QVERIFY2(log.contains("| ERROR |  " + givenUp), line.constData());
        QVERIFY2(line.contains("a broken nginx") && line.contains("restart kelvora-services"),
                 line.constData());
        QCOMPARE(log.count("its nginx's restart did not last"), MediaServer::kMaxRestarts - 1);
        QCOMPARE(services.node("origin")["state"].toString(), "down");
        QVERIFY(services.node("origin")["reason"].toString().startsWith("given up"));
        // A publisher is still given the node's address, where its client's tries fail as at any node that is
        // down, not none (which a client takes for services without media).
        Lesson lesson;
        QVERIFY(lesson.begin(work.file("service.ini")));
        QCOMPARE(lesson.teacher->request({{"op", "publish"}, {"stream", "release-501"}})["media"].toString(),
                 base);
    }

    // A start that gets no media node (no free ports, an nginx that fails) is ready without one, says so in
    // one line and in --status, and keeps trying, quietly while the cause stays the same, until the node
    // comes up and serves the class; the clients' service.ini is written again with it.
    void aStartWithoutANodeKeepsTrying() {
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
        const QString nginx = dir.path() + "/nginx";
        QVERIFY(WriteNginx(nginx, "#!/bin/sh\necho 'a broken nginx' >&2\nexit 1\n"));
        TempWorkDir work;
        ServicesProcess services;
        QVERIFY(services.start({"--write-config", work.path(), "--nginx", nginx, "--media-workers", "1"},
                               "usercentre,business,live"));
        QTRY_VERIFY2(services.log().contains("no media node yet ("), services.log().constData());
        QCOMPARE(services.log().count("no media node yet ("), 1);
        // Ready, but not as if whole.
        QTRY_VERIFY2(services.log().contains("kelvora-services ready without a media node yet ("),
                     services.log().constData());
        QVERIFY(services.status()["nodes"].toArray().isEmpty());
        QVERIFY2(services.status()["starting"].toString().startsWith("no media node yet ("),
                 QJsonDocument(services.status()).toJson().constData());
        const auto iniMediaServer = [&] {
            return QSettings(work.file("service.ini"), QSettings::IniFormat)
                .value("service/LiveMediaServer")
                .toString();
        };
        QCOMPARE(iniMediaServer(), QString());
        // Tries after the first meet the same cause: they say nothing more.
        const QByteArray failed = "media server: nginx did not start";
        const int firstTry = services.log().count("| WARMING |  " + failed);
        QVERIFY(firstTry > 0);
        QTRY_VERIFY_WITH_TIMEOUT(services.log().count("| DEBUG |  " + failed) >= 2 * firstTry, 60000);
        QCOMPARE(services.log().count("| WARMING |  " + failed), firstTry);
        QCOMPARE(services.log().count("no media node yet"), 1);
        QVERIFY(WriteNginx(nginx, kWorkingNginx));
        QTRY_COMPARE_WITH_TIMEOUT(services.node("origin")["state"].toString(), QString("up"), 60000);
        QVERIFY(!services.status().contains("starting"));
        QTRY_VERIFY2(services.log().contains("media nodes up, "), services.log().constData());
        QCOMPARE(services.log().count("no media node yet ("), 1);
        QTRY_COMPARE(iniMediaServer(), services.node("origin")["node"].toString());
        Lesson lesson;
        QVERIFY(lesson.begin(work.file("service.ini")));
        std::unique_ptr<Pushing> push = lesson.publish();
        QVERIFY(!PlayAsAClassroom(*lesson.student, "10002").contains("nothing played"));
    }

    // A lesson's stream that ends on its node while granted is told in one line naming the class, the node
    // and the cause; a stop the client asks for, whose request comes just after its publish ended, is not.
    void aLessonsStreamThatEndsIsToldOnce() {
        TempWorkDir work;
        ServicesProcess services;
        QVERIFY(services.start({"--write-config", work.path(), "--media-workers", "1"},
                               "usercentre,business,live"));
        Lesson lesson;
        QVERIFY(lesson.begin(work.file("service.ini")));
        const QString base = services.node("origin")["node"].toString();
        auto publish = [&] {
            auto push = lesson.publish();
            return QTest::qWaitFor(
                       [&] {
                           return services.status()["publishes"].toArray().at(0)["publishing"].isString();
                       },
                       10000)
                       ? std::move(push)
                       : nullptr;
        };
        const QByteArray ended =
            "live: stream ended: release-501 of class 501 on media node " + base.toUtf8() + " (origin): ";
        // Stopped as the client stops: its media first, its request a moment later.
        std::unique_ptr<Pushing> push = publish();
        QVERIFY(push);
        push->finish();
        QTest::qWait(40);
        QCOMPARE(lesson.teacher->code({{"op", "stopPublish"}, {"stream", "release-501"}}), 0);
        // A publisher that fails: its media ends and no request follows.
        push = publish();
        QVERIFY(push);
        push->finish();
        const QByteArray failed =
            ended + "its publisher's connection to the node ended without a stop request";
        QTRY_VERIFY2_WITH_TIMEOUT(services.log().contains(failed), services.log().constData(), 10000);
        QCOMPARE(lesson.teacher->code({{"op", "stopPublish"}, {"stream", "release-501"}}), 0);
        // Its node goes away.
        push = publish();
        QVERIFY(push);
        QCOMPARE(::kill(pid_t(services.node("origin")["pid"].toDouble()), SIGKILL), 0);
        const QByteArray gone = ended + "its node went away (its nginx ended: killed by signal 9";
        QTRY_VERIFY2_WITH_TIMEOUT(services.log().contains(gone), services.log().constData(), 10000);
        // Its node goes away, and its client, whose connection dropped at once, stops before the services
        // find the node gone: told all the same.
        QTRY_COMPARE_WITH_TIMEOUT(services.node("origin")["state"].toString(), QString("up"), 20000);
        push = publish();
        QVERIFY(push);
        QCOMPARE(::kill(pid_t(services.node("origin")["pid"].toDouble()), SIGKILL), 0);
        QCOMPARE(lesson.teacher->code({{"op", "stopPublish"}, {"stream", "release-501"}}), 0);
        const QByteArray goneAgain = ended + "its node went away (its nginx ended again: killed by signal 9";
        QTRY_VERIFY2_WITH_TIMEOUT(services.log().contains(goneAgain), services.log().constData(), 10000);
        const QByteArray log = services.log();
        QVERIFY2(log.count("live: stream ended: release-501") == 3 && log.count(failed) == 1 &&
                     log.count(gone) == 1 && log.count(goneAgain) == 1,
                 log.constData());
        QVERIFY2(!log.contains("ended while granted") && !log.contains("until the teacher publishes again"),
                 log.constData());
    }

    // A node's access.log and error.log are rotated by size, as many kept as asked, and nginx writes to the
    // new files afterwards.
    void nodeLogsAreRotated_data() {
        QTest::addColumn<int>("workers");
        QTest::newRow("one process") << 1;
        QTest::newRow("workers and an inner origin") << 2;
    }
    void nodeLogsAreRotated() {
        QFETCH(int, workers);
        MediaServer server;
        MediaServer::Options options;
        options.notifyBase = "http://127.0.0.1:1";
        options.workers = workers;
        options.logLimit = 64 * 1024;
        options.logsKept = 2;
        QString error;
        QVERIFY2(server.start(options, &error), qPrintable(error));
        const QString dir = server.folder();
        const QByteArray filler(options.logLimit + 1, 'x');
        for (int round = 1; round <= 3; ++round) {
            for (const char* name : {"/access.log", "/error.log"}) {
                QFile log(dir + name);
                QVERIFY(log.open(QIODevice::Append) && log.write(filler) == filler.size());
            }
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir + "/access.log").size() < options.logLimit &&
                                         QFileInfo(dir + "/error.log").size() < options.logLimit,
                                     10000);
            QVERIFY(QFileInfo(dir + "/access.log.1").size() > options.logLimit);
            QVERIFY(QFileInfo(dir + "/error.log.1").size() > options.logLimit);
            QCOMPARE(QFileInfo::exists(dir + "/error.log.2"), round > 1);
        }
        QVERIFY(!QFileInfo::exists(dir + "/error.log.3") && !QFileInfo::exists(dir + "/access.log.3"));
        // nginx writes to the new files: the notify check it cannot make for a connection is logged there.
        QVERIFY(RtmpTestPush(server.rtmpBase().toStdString() + "/s") < 0);
        QTRY_VERIFY_WITH_TIMEOUT(ReadAll(dir + "/error.log").contains("Connection refused"), 10000);
    }

    void mediaServerChoice_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mediaServer");  // expected LiveMediaServer; "local" for the own nginx
        QTest::addColumn<int>("nginxChildren");
        QTest::addColumn<QString>("message");
        QTest::newRow("local nginx") << QStringList() << "local" << 1 << "";
        // Nothing listens there: the node is said to be down, once.
        QTest::newRow("existing deployment")
            << QStringList{"--media-server", "rtmp://127.0.0.1:1/live"} << "rtmp://127.0.0.1:1/live" << 0
            << "kelvora-services: media node rtmp://127.0.0.1:1/live (origin): down";
        QTest::newRow("nginx missing")
            << QStringList{"--nginx", "/nonexistent/nginx"} << "" << 0
            << "kelvora-services: no media server (nginx not found (/nonexistent/nginx))";
        // Tried again (aStartWithoutANodeKeepsTrying), said once.
        QTest::newRow("nginx ends at start")
            << QStringList{"--nginx", "/bin/false"} << "" << 0
            << "kelvora-services: no media node yet (nginx ended at start: it wrote no message): trying again";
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
        const QString written = ini.value("LiveMediaServer").toString();
        if (mediaServer == "local")
            QVERIFY2(QRegularExpression("^rtmp://127\\.0\\.0\\.1:\\d+/live$").match(written).hasMatch(),
                     qPrintable(written));
        else
            QCOMPARE(written, mediaServer);
        QByteArray errors = services.process.readAllStandardError();
        if (!message.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT((errors += services.process.readAllStandardError()).contains('\n'),
                                     10000);
        const QStringList lines = QString::fromUtf8(errors).split('\n', Qt::SkipEmptyParts);
        if (message.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].startsWith(message), qPrintable(lines[0]));
        }
    }

    // Under the teacher's stream id only the teacher's login publishes, and only class members play it:
    // the media server asks the service, which holds the business server's roles.
    void grantsHoldOnTheMediaServer() {
        Media media;
        QVERIFY(media.start());
        LiveLinePeer teacher(media.port()), student(media.port()), elsewhere(media.port());
        for (LiveLinePeer* peer : {&teacher, &student, &elsewhere}) QVERIFY(peer->hello(media.ini));
        QCOMPARE(teacher.login("10001", "501"), 0);
        QCOMPARE(student.login("10002", "501"), 0);
        QCOMPARE(elsewhere.login("10002", "502"), 0);  // the same student in another of its classes

        // Squatting the teacher's stream before the teacher, with the student's own login, and from
        // another channel, fails on the media server as on the service.
        QCOMPARE(student.code({{"op", "publish"}, {"stream", "release-501"}}), 1006);
        QCOMPARE(elsewhere.code({{"op", "publish"}, {"stream", "release-501"}}), 1006);
        QVERIFY(RtmpTestPush(media.url("release-501", "10002", student)) < 0);
        QVERIFY(RtmpTestPush(media.url("release-501", "10002", elsewhere)) < 0);
        const std::string plain = media.base() + "/release-501";
        QVERIFY(RtmpTestPush(plain) < 0);
        QVERIFY(RtmpTestPush(plain + "?uid=10001&key=" + std::string(32, 'x')) < 0);

        const std::string pushUrl = media.publish(teacher);
        QVERIFY(!pushUrl.empty());
        Pushing push(pushUrl, 200, 50);
        RtmpTestReader member(media.url("release-501", "10002", student));
        RtmpTestReader outsider(media.url("release-501", "10002", elsewhere));
        QTRY_VERIFY_WITH_TIMEOUT(member.packets > 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(outsider.ended, 10000);
        QCOMPARE(outsider.packets.load(), 0);
        QCOMPARE(push.finish(), 0);
        // The access log names the streams, not the keys that were in their addresses.
        const QList<qint64> nginx = NginxChildren(QCoreApplication::applicationPid());
        QCOMPARE(nginx.size(), 1);
        auto accessLog = [path = NginxDir(nginx[0]) + "/access.log"] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_VERIFY(accessLog().contains("PUBLISH \"live\" \"release-501\""));
        const QByteArray lines = accessLog();
        for (const LiveLinePeer* login : {&teacher, &student, &elsewhere})
            QVERIFY(!lines.contains(login->mediaKey.toUtf8()));
    }

    // A live login that ends, a lesson that ends or a grant taken back drops the publish or play on the
    // media server within about two seconds.
    void withdrawnGrantsDropTheMedia() {
        Media media;
        QVERIFY(media.start());
        LiveLinePeer teacher(media.port()), student(media.port()), student2(media.port());
        for (LiveLinePeer* peer : {&teacher, &student, &student2}) QVERIFY(peer->hello(media.ini));
        QCOMPARE(teacher.login("10001", "501"), 0);
        QCOMPARE(student.login("10002", "501"), 0);
        QCOMPARE(student2.login("10003", "501"), 0);
        const std::string pushUrl = media.publish(teacher);
        QVERIFY(!pushUrl.empty());
        Pushing push(pushUrl, 2000, 25);
        RtmpTestReader leaving(media.url("release-501", "10002", student));
        RtmpTestReader staying(media.url("release-501", "10003", student2));
        QTRY_VERIFY_WITH_TIMEOUT(leaving.packets > 3 && staying.packets > 3, 10000);

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(student.code({{"op", "logout"}}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(leaving.ended, 10000);
        qInfo("player dropped %lld ms after its login ended", timer.elapsed());
        QVERIFY(!staying.ended);

        timer.restart();
        QVERIFY(media.members.teacher.setLesson(501, 0));
        QVERIFY(push.endsWithin(10000));
        qInfo("publisher dropped %lld ms after the lesson ended", timer.elapsed());
        QVERIFY(push.finish() < 0);
        QVERIFY(media.members.teacher.setLesson(501, 1));

        // The teacher's live link drops: the publish it held goes with it.
        const std::string againUrl = media.publish(teacher);
        QVERIFY(!againUrl.empty());
        Pushing again(againUrl, 2000, 25);
        QTRY_VERIFY_WITH_TIMEOUT(staying.packets > 10, 10000);
        timer.restart();
        teacher.socket().abort();
        QVERIFY(again.endsWithin(10000));
        qInfo("publisher dropped %lld ms after its live link ended", timer.elapsed());
        QVERIFY(again.finish() < 0);
    }

    // A node with workers: the publish lands on one of them and players on several, and every player gets the
    // stream; a login that ends is dropped on whichever worker holds its plays.
    void workersShareTheStream() {
        Media media;
        QVERIFY(media.start(1, 3));
        const QList<NginxNode> nodes = NginxNodes(QCoreApplication::applicationPid());
        QCOMPARE(nodes.size(), 1);
        QCOMPARE(nodes[0].workers.size(), 3);
        const int rtmpPort = QUrl(nodes[0].base).port();
        LiveLinePeer teacher(media.port()), student(media.port()), student2(media.port());
        for (LiveLinePeer* peer : {&teacher, &student, &student2}) QVERIFY(peer->hello(media.ini));
        QCOMPARE(teacher.login("10001", "501"), 0);
        QCOMPARE(student.login("10002", "501"), 0);
        QCOMPARE(student2.login("10003", "501"), 0);
        QCOMPARE(teacher.code({{"op", "publish"}, {"stream", "release-501"}}), 0);
        Pushing push(media.url("release-501", "10001", teacher), 3000, 25);
        QTRY_VERIFY_WITH_TIMEOUT(CountClients(nodes[0].pid, rtmpPort).size() == 1, 10000);

        // Some play from a worker the publish did not land on: every player gets the stream.
        auto players = SpreadPlayers(nodes[0].pid, rtmpPort, [&](int i) {
            return media.url("release-501", i % 2 ? "10003" : "10002", i % 2 ? student2 : student);
        });
        for (const auto& player : players) QVERIFY(player->packets > 3);
        QVERIFY(CountClients(nodes[0].pid, rtmpPort).size() >= 2);
        // The workers reach their inner origin by a socket in the node's folder, out of other users' reach
        // (and without the stalls of TCP's Nagle and delayed ACKs as a relay starts): the push and a pull.
        QVERIFY(UnixConnections(nodes[0].innerPid, QDir::cleanPath(nodes[0].dir + "/inner.sock")) >= 2);
        // The publisher is asked for a keyframe for each player, and for each pull as it starts: the inner
        // origin reports nothing of the relays on its socket. Counted until there are more than players, not
        // until a quiet spell ends the count.
        int keyframes = 0;
        while (keyframes <= int(players.size()) &&
               !teacher.waitFor([](const QJsonObject& m) { return m.value("op") == "keyframe"; }, 10000)
                    .isEmpty())
            ++keyframes;
        QVERIFY2(keyframes > int(players.size()), qPrintable(QString::number(keyframes)));
        std::vector<RtmpTestReader*> leaving, staying;
        for (size_t i = 0; i < players.size(); ++i) (i % 2 ? staying : leaving).push_back(players[i].get());

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(student.code({{"op", "logout"}}), 0);
        for (const auto& player : leaving) QTRY_VERIFY_WITH_TIMEOUT(player->ended, 10000);
        qInfo("%d players dropped %lld ms after their login ended", int(leaving.size()), timer.elapsed());
        const int before = staying.front()->packets;
        QTRY_VERIFY_WITH_TIMEOUT(staying.front()->packets > before + 3, 10000);
        for (const auto* player : staying) QVERIFY(!player->ended);

        // The lesson ends: the publisher goes, and the players on every worker with it.
        QVERIFY(media.members.teacher.setLesson(501, 0));
        QVERIFY(push.endsWithin(10000));
        QVERIFY(push.finish() < 0);
        for (const auto* player : staying) QTRY_VERIFY_WITH_TIMEOUT(player->ended, 10000);
    }

    // Players can come between the grant and the publisher's connection (or while a publisher comes back):
    // their workers pull the stream from the inner origin, which holds its name there. The publisher, sent
    // where the live service says, is still taken, whichever worker the kernel gives it, and every player
    // gets the stream.
    void playersBeforeThePublisher() {
        Media media;
        QVERIFY(media.start(1, 3));
        const QList<NginxNode> nodes = NginxNodes(QCoreApplication::applicationPid());
        QCOMPARE(nodes.size(), 1);
        const int rtmpPort = QUrl(nodes[0].base).port();
        LiveLinePeer teacher(media.port()), student(media.port());
        for (LiveLinePeer* peer : {&teacher, &student}) QVERIFY(peer->hello(media.ini));
        QCOMPARE(teacher.login("10001", "501"), 0);
        QCOMPARE(student.login("10002", "501"), 0);
        // Granted, and played, before the publisher's connection comes (or while it comes back).
        const QJsonObject published = teacher.request({{"op", "publish"}, {"stream", "release-501"}});
        QCOMPARE(published["code"].toInt(), 0);
        std::vector<std::unique_ptr<RtmpTestReader>> players;
        // They wait for the publisher as long as this test may take to start it on a busy machine.
        const RtmpConnectOptions patient{{"rw_timeout", "30000000"}};
        for (int i = 0; i < 9; ++i)
            players.push_back(
                std::make_unique<RtmpTestReader>(media.url("release-501", "10002", student), patient));
        // Some in place (a slow machine may still be connecting the others): their workers pull already.
        QTRY_VERIFY_WITH_TIMEOUT(Total(CountClients(nodes[0].pid, rtmpPort)) >= 3, 10000);
        qInfo("players per worker before the publish: %s",
              qPrintable(PerWorker(CountClients(nodes[0].pid, rtmpPort))));

        Pushing push(livemedia::StreamUrl(published["media"].toString().toStdString(), "release-501", "10001",
                                          teacher.mediaKey.toStdString()),
                     800, 25);
        for (const auto& player : players) QTRY_VERIFY_WITH_TIMEOUT(player->packets > 3, 20000);
        QCOMPARE(push.finish(), 0);
    }

    // An origin and two edges: the teacher is sent to the origin, two students to different edges, and
    // both get the stream through the edges' relays. Relay legs pass with the deployment's credential only:
    // a forged or missing one is refused at every node. A lesson that ends drops the relayed players too,
    // and a node that dies is no longer given out.
    void relayedNodesKeepTheGrants() {
        Media media;
        QVERIFY(media.start(3));
        const QList<NginxNode> nodes = NginxNodes(QCoreApplication::applicationPid());
        QCOMPARE(nodes.size(), 3);
        QString origin, originConf, credential;
        QStringList edges;
        static const QRegularExpression page("pageUrl=(\\S+)");
        for (const NginxNode& node : nodes) {
            if (!node.edge) origin = node.base;
            if (!node.edge) originConf = QString::fromUtf8(ReadAll(node.dir + "/nginx.conf"));
            if (node.edge) edges << node.base;
            if (node.edge)
                credential = page.match(QString::fromUtf8(ReadAll(node.dir + "/nginx.conf"))).captured(1);
        }
        QCOMPARE(QString::fromStdString(media.base()), origin);
        QVERIFY(credential.size() >= 16);

        LiveLinePeer teacher(media.port()), student(media.port()), student2(media.port());
        for (LiveLinePeer* peer : {&teacher, &student, &student2}) QVERIFY(peer->hello(media.ini));
        QCOMPARE(teacher.login("10001", "501"), 0);
        QCOMPARE(student.login("10002", "501"), 0);
        QCOMPARE(student2.login("10003", "501"), 0);
        const QJsonObject published = teacher.request({{"op", "publish"}, {"stream", "release-501"}});
        QCOMPARE(published["code"].toInt(), 0);
        // The origin's own server for publishers when it has workers.
        const QUrl given(published["media"].toString());
        QCOMPARE(given.path(), QUrl(origin).path());
        QVERIFY2(originConf.contains("listen " + given.authority() + ";") ||
                     originConf.contains("listen " + given.authority() + " "),
                 qPrintable(given.toString()));
        Pushing push(livemedia::StreamUrl(given.toString().toStdString(), "release-501", "10001",
                                          teacher.mediaKey.toStdString()),
                     2000, 25);

        auto playOn = [&](LiveLinePeer& login) {
            const QJsonObject reply = login.request({{"op", "play"}, {"stream", "release-501"}});
            return reply["code"].toInt() == 0 ? reply["media"].toString() : QString();
        };
        auto url = [](const QString& base, const char* userId, const LiveLinePeer& login) {
            return livemedia::StreamUrl(base.toStdString(), "release-501", userId,
                                        login.mediaKey.toStdString());
        };
        const QString first = playOn(student);
        QVERIFY2(edges.contains(first), qPrintable(first));
        RtmpTestReader watching(url(first, "10002", student));
        QTRY_VERIFY_WITH_TIMEOUT(watching.packets > 3, 10000);
        // The first edge has a player now: the next login is given the other one.
        const QString second = playOn(student2);
        QVERIFY2(edges.contains(second) && second != first, qPrintable(second));
        RtmpTestReader watching2(url(second, "10003", student2));
        QTRY_VERIFY_WITH_TIMEOUT(watching2.packets > 3, 10000);

        // Outsiders at every node: a relay's name with a forged page URL (one character changed: a fixed
        // one would be the credential's own first character now and then), or no credential at all.
        const std::string wrongFirst = credential.startsWith('x') ? "y" : "x";
        const RtmpConnectOptions forged{{"rtmp_flashver", "kelvora-relay"},
                                        {"rtmp_pageurl", wrongFirst + credential.mid(1).toStdString()}};
        const RtmpConnectOptions truncated{{"rtmp_flashver", "kelvora-relay"},
                                           {"rtmp_pageurl", credential.left(8).toStdString()}};
        QStringList bases;
        for (const NginxNode& node : nodes) bases << node.base << node.inner;
        bases.removeAll(QString());
        for (const QString& base : bases) {
            const std::string plain = base.toStdString() + "/release-501";
            for (const RtmpConnectOptions& options : {forged, truncated, RtmpConnectOptions{}}) {
                QVERIFY(RtmpTestPush(base.toStdString() + "/release-502", 10, 0, options) < 0);
                QElapsedTimer refusal;
                refusal.start();
                RtmpTestReader outsider(plain, options);
                // Refused at once (about 0.1 s on two busy cores). What counts is that no packet reaches
                // it; a slow refusal is told, with where it happened.
                QTRY_VERIFY_WITH_TIMEOUT(outsider.ended, 90000);
                if (refusal.elapsed() > 5000)
                    qWarning("an outsider at %s (%d connect options) was refused after %lld ms",
                             qPrintable(base), int(options.size()), refusal.elapsed());
                QCOMPARE(outsider.packets.load(), 0);
            }
        }
        // An inner origin takes the workers' relays only, not even a member's login.
        for (const NginxNode& node : nodes) {
            if (node.inner.isEmpty()) continue;
            RtmpTestReader member(url(node.inner, "10002", student));
            QTRY_VERIFY_WITH_TIMEOUT(member.ended, 10000);
            QCOMPARE(member.packets.load(), 0);
        }

        // Neither the logins' keys nor the credential reach the nodes' logs.
        for (const NginxNode& node : nodes) {
            const QByteArray logs = ReadAll(node.dir + "/access.log") + ReadAll(node.dir + "/error.log");
            QVERIFY(!logs.contains(credential.toUtf8()));
            for (const LiveLinePeer* login : {&teacher, &student, &student2})
                QVERIFY(!logs.contains(login->mediaKey.toUtf8()));
        }

        // The lesson ends: the origin drops the publisher and the edges' players end with it.
        QVERIFY(media.members.teacher.setLesson(501, 0));
        QVERIFY(push.endsWithin(10000));
        QVERIFY(push.finish() < 0);
        QTRY_VERIFY_WITH_TIMEOUT(watching.ended && watching2.ended, 10000);

        // An edge that dies is left out: new players are given the other one.
        QVERIFY(media.members.teacher.setLesson(501, 1));
        QCOMPARE(teacher.code({{"op", "publish"}, {"stream", "release-501"}}), 0);
        for (const NginxNode& node : nodes)
            if (node.base == first) ::kill(pid_t(node.pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(playOn(student) == second && playOn(student2) == second, 10000);
    }

    // Nodes of one's own, each started from what `kelvora-services --node-config ROLE` printed for it, and
    // used by a teacher and a student. Which node the student plays from, when one edge is misconfigured:
    // its notifications carry another secret (a stale configuration: it never passes the RTMP probe), or its
    // relay's credential is wrong (the origin refuses it, the student's play ends at once). Either edge is
    // left out and the student plays from the other; the configuration keeps its secrets out of the logs.
    // Nodes with workers (the origin beside the inner origin printed for it) carry the stream from the
    // publish's worker to players on the others, and hold the grants on each.
    void ownNodesFromTheirPrintedConfiguration_data() {
        QTest::addColumn<QString>("broken");     // what is wrong in edge1's configuration
        QTest::addColumn<QStringList>("given");  // the roles the student is given, in order
        QTest::addColumn<QString>("edge1");
        QTest::addColumn<int>("workers");
        QTest::newRow("healthy") << "" << QStringList{"edge1"} << "up" << 1;
        QTest::newRow("notify secret of another run") << "notify" << QStringList{"edge2"} << "left out" << 1;
        QTest::newRow("relay refused") << "relay" << QStringList{"edge1", "edge2"} << "left out" << 1;
        QTest::newRow("workers") << "" << QStringList{"edge1"} << "up" << 3;
    }
    void ownNodesFromTheirPrintedConfiguration() {
        QFETCH(QString, broken);
        QFETCH(QStringList, given);
        QFETCH(QString, edge1);
        QFETCH(int, workers);
        const QString roles[] = {"origin", "edge1", "edge2"};
        QMap<QString, QString> base;
        for (const QString& role : roles)
            base[role] = QString("rtmp://127.0.0.1:%1/live").arg(FreeNodePort());
        qputenv("KELVORA_RELAY_CREDENTIAL", "a-relay-credential-of-the-test");
        TempWorkDir work;
        ServicesProcess services;
        QVERIFY(services.start(
            {"--write-config", work.path(), "--media-ingest", base["origin"], "--media-play", base["edge1"],
             "--media-play", base["edge2"], "--media-workers", QString::number(workers)},
            "usercentre,business,live"));
        // Only an origin with workers has an inner origin, on loopback two ports after its own.
        const QByteArray innerConfig = services.ask({"--node-config", "inner"});
        const QString inner = QString("rtmp://127.0.0.1:%1/live").arg(QUrl(base["origin"]).port() + 2);
        QCOMPARE(innerConfig.contains("listen " + QUrl(inner).authority().toUtf8() + ";"), workers > 1);
        std::unique_ptr<OwnNode> nodes[3];
        QByteArray secrets;
        for (int i = 0; i < 3; ++i) {
            QByteArray config = services.ask({"--node-config", roles[i]});
            QVERIFY2(config.contains("listen " + QUrl(base[roles[i]]).authority().toUtf8() + ";"),
                     config.constData());
            QVERIFY(config.contains("worker_processes " + QByteArray::number(workers) + ";"));
            for (const char* line :
                 {"log_format", "worker_rlimit_nofile", "worker_connections", "timeout 10s",
                  "drop_idle_publisher", "on_play http://127.0.0.1:", "rtmp_control all"})
                QVERIFY2(config.contains(line), line);
            for (const char* leak : {"$args", "$tcurl", "$pageurl", "$swfurl"})
                QVERIFY2(!config.contains(leak), leak);
            // Withdrawn grants are pushed to the node, not asked about every second.
            QVERIFY(!config.contains("on_update"));
            static const QRegularExpression secret("/node/\\d+/(\\w+)/on_play;");
            secrets += secret.match(QString::fromUtf8(config)).captured(1).toUtf8() + ' ';
            if (roles[i] == "edge1" && broken == "notify")
                config.replace(secret.match(QString::fromUtf8(config)).captured(1).toUtf8(),
                               "AnotherRunsSecret");
            if (roles[i] == "edge1" && broken == "relay")
                config.replace("pageUrl=a-relay-credential", "pageUrl=b-relay-credential");
            nodes[i] = std::make_unique<OwnNode>();
            QVERIFY(nodes[i]->start(config, i == 0 ? innerConfig : QByteArray()));
        }
        // The nodes came after the services: each answers now and passes its probe, or is left out.
        QTRY_VERIFY_WITH_TIMEOUT(
            services.node("edge1")["state"] == (broken == "notify" ? "left out" : "up") &&
                services.node("edge2")["state"] == "up" && services.node("origin")["state"] == "up",
            15000);

        Lesson lesson;
        QVERIFY(lesson.begin(work.file("service.ini")));
        LiveLinePeer &teacher = *lesson.teacher, &student = *lesson.student;
        // An origin with workers takes publishers on a server of its own, three ports after its own.
        QUrl ingest(base["origin"]);
        if (workers > 1) ingest.setPort(ingest.port() + 3);
        const QString media =
            teacher.request({{"op", "publish"}, {"stream", "release-501"}})["media"].toString();
        QCOMPARE(media, ingest.toString());
        Pushing push(
            livemedia::StreamUrl(media.toStdString(), "release-501", "10001", teacher.mediaKey.toStdString()),
            3000, 25);

        QStringList roleGiven;
        for (const QString& node : PlayAsAClassroom(student, "10002"))
            roleGiven << (base.key(node).isEmpty() ? node : base.key(node));
        QCOMPARE(roleGiven, given);
        QCOMPARE(services.node("edge1")["state"].toString(), edge1);
        if (broken == "relay") QVERIFY(services.node("edge1")["reason"].toString().contains("relay"));

        // Neither this run's node secrets, nor its status secret, nor the relay credential reach its log.
        const QByteArray log = services.log();
        QVERIFY(log.contains("kelvora-services ready"));
        for (const QByteArray& secret : secrets.split(' '))
            if (!secret.isEmpty()) QVERIFY(!log.contains(secret));
        QVERIFY(!log.contains(
            ReadAll(services.logDir.path() + "/kelvora-services.url").trimmed().split('/').last()));
        QVERIFY(!log.contains("a-relay-credential"));
        // A stale configuration is told in one line naming the node, not again for each refused notification.
        if (broken == "notify") {
            QVERIFY2(log.contains("media node " + base["edge1"].toUtf8() +
                                  " (edge1): left out for 10 s, then probed (its notifications come with "
                                  "another secret"),
                     log.constData());
            QVERIFY(!log.contains("without its secret"));
        }

        if (workers > 1) {
            // Players on the origin's workers besides the publish's get the stream through the inner origin.
            const qint64 origin = nodes[0]->process.processId();
            const int port = QUrl(base["origin"]).port();
            QTRY_VERIFY_WITH_TIMEOUT(NginxProcesses(origin).size() == workers, 10000);
            auto players = SpreadPlayers(origin, port, [&](int) {
                return livemedia::StreamUrl(base["origin"].toStdString(), "release-501", "10002",
                                            student.mediaKey.toStdString());
            });
            for (const auto& player : players) QVERIFY(player->packets > 3);
            QVERIFY(CountClients(origin, port).size() >= 2);
            // No grant, no play: a made-up key on the node, a member's login on the inner origin.
            for (const std::string& url : {livemedia::StreamUrl(base["origin"].toStdString(), "release-501",
                                                                "10002", std::string(32, 'x')),
                                           livemedia::StreamUrl(inner.toStdString(), "release-501", "10002",
                                                                student.mediaKey.toStdString())}) {
                RtmpTestReader outsider(url);
                QTRY_VERIFY_WITH_TIMEOUT(outsider.ended, 10000);
                QCOMPARE(outsider.packets.load(), 0);
            }
            // A login that ends is dropped on every worker through the control location.
            QCOMPARE(student.code({{"op", "logout"}}), 0);
            for (const auto& player : players) QTRY_VERIFY_WITH_TIMEOUT(player->ended, 10000);
        }

        // The lesson's end drops the teacher's publish at once through the origin's control location.
        QVERIFY(lesson.members.teacher.setLesson(501, 0));
        QVERIFY(push.endsWithin(10000));
        QVERIFY(push.finish() != 0);
    }

    // Nodes of one's own take a new configuration as the README says, each restarted in order: a student
    // plays afterwards, from the edge. An inner origin restarted alone has its streams pushed to it again,
    // so the teacher need not publish again; a restarted origin ends the publish, which the teacher's
    // client publishes again by itself.
    void ownNodesTakeANewConfiguration_data() {
        QTest::addColumn<int>("workers");
        QTest::newRow("single processes") << 1;
        QTest::newRow("workers") << 2;
    }
    void ownNodesTakeANewConfiguration() {
        QFETCH(int, workers);
        OwnOriginAndEdge own;
        QVERIFY(own.start(workers));
        const QString &origin = own.origin, &edge = own.edge;
        ServicesProcess& services = own.services;
        OwnNode &originNode = own.originNode, &edgeNode = own.edgeNode;

        Lesson lesson;
        QVERIFY(lesson.begin(own.work.file("service.ini")));
        LiveLinePeer &teacher = *lesson.teacher, &student = *lesson.student;
        auto publish = [&](int packets) {
            const QString media =
                teacher.request({{"op", "publish"}, {"stream", "release-501"}})["media"].toString();
            return std::async(std::launch::async, [&teacher, media, packets] {
                return RtmpTestPush(livemedia::StreamUrl(media.toStdString(), "release-501", "10001",
                                                         teacher.mediaKey.toStdString()),
                                    packets, 25);
            });
        };
        auto published = [&] {
            return QJsonDocument::fromJson(services.ask({"--status"}))
                .object()["publishes"]
                .toArray()
                .at(0)
                .toObject();
        };
        // A publish that ends on its node while still granted, no stop request following, is shown and
        // logged, with the node.
        QCOMPARE(publish(10).get(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(published().contains("lost"), 10000);
        QCOMPARE(published()["node"].toString(), origin + " (origin)");
        QCOMPARE(published()["user"].toString(), "10001");
        QTRY_VERIFY_WITH_TIMEOUT(
            services.log().contains("stream ended: release-501 of class 501 on media node " +
                                    origin.toUtf8() +
                                    " (origin): its publisher's connection to the node ended without a stop "
                                    "request"),
            10000);
        auto push = publish(2400);
        QCOMPARE(PlayAsAClassroom(student, "10002").last(), edge);
        QVERIFY(published().contains("publishing"));

        if (workers > 1) {
            // Its inner origin gone is shown and logged, and so is its return.
            QCOMPARE(services.node("origin")["inner"].toObject()["state"].toString(), "up");
            originNode.inner.terminate();
            QVERIFY(originNode.inner.waitForFinished(5000));
            QTRY_VERIFY_WITH_TIMEOUT(services.node("origin")["inner"].toObject()["state"] == "down", 10000);
            QTRY_VERIFY_WITH_TIMEOUT(
                services.log().contains("its inner origin on 127.0.0.1:" +
                                        QByteArray::number(QUrl(origin).port() + 2) + " does not listen"),
                10000);
            QVERIFY(originNode.run(originNode.inner, "inner.conf", own.innerConfig));
            QTRY_VERIFY_WITH_TIMEOUT(services.node("origin")["inner"].toObject()["state"] == "up", 10000);
            QCOMPARE(PlayAsAClassroom(student, "10002").last(), edge);
            QVERIFY(push.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);
        }

        QVERIFY(originNode.reload(own.originConfig, own.innerConfig));
        QVERIFY(edgeNode.reload(own.edgeConfig));
        QVERIFY(push.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        // Until the services have seen the new processes (the old ones' end may have been caught between two
        // probes, and the edge be down a probe's while), a play is rightly given the origin.
        QVERIFY(own.seen("origin", originNode) && own.seen("edge1", edgeNode));
        push = publish(2400);
        QCOMPARE(PlayAsAClassroom(student, "10002").last(), edge);
        // The lesson's end drops the publish through the restarted origin's control location.
        QVERIFY(lesson.members.teacher.setLesson(501, 0));
        QVERIFY(push.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    }

    // A node restarted between two probes (its old process killed, so it reported nothing of its end) shows
    // its new process at the next probe, without the old one's players and relays, in one line.
    void aQuickRestartShowsAtTheNextProbe() {
        OwnOriginAndEdge own;
        QVERIFY(own.start(1));
        ServicesProcess& services = own.services;
        const QString& edge = own.edge;
        OwnNode& edgeNode = own.edgeNode;
        Lesson lesson;
        QVERIFY(lesson.begin(own.work.file("service.ini")));
        const QString media =
            lesson.teacher->request({{"op", "publish"}, {"stream", "release-501"}})["media"].toString();
        Pushing push(livemedia::StreamUrl(media.toStdString(), "release-501", "10001",
                                          lesson.teacher->mediaKey.toStdString()),
                     2400, 25);
        QCOMPARE(lesson.student->request({{"op", "play"}, {"stream", "release-501"}})["media"].toString(),
                 edge);
        RtmpTestReader player(livemedia::StreamUrl(edge.toStdString(), "release-501", "10002",
                                                   lesson.student->mediaKey.toStdString()));
        QTRY_VERIFY_WITH_TIMEOUT(player.packets > 3, 10000);
        QVERIFY(QTest::qWaitFor([&] { return services.node("edge1")["players"].toInt() == 1; }, 10000));
        QCOMPARE(services.node("edge1")["relays"].toArray(), QJsonArray{"release-501"});

        const int logAt = services.log().size();
        edgeNode.process.kill();
        QVERIFY(edgeNode.process.waitForFinished(5000));
        QVERIFY(edgeNode.run(edgeNode.process, "nginx.conf", own.edgeConfig));
        QVERIFY(own.seen("edge1", edgeNode, {}));
        const QJsonObject now = services.node("edge1");
        QCOMPARE(now["players"].toInt(), 0);
        QCOMPARE(now["relays"].toArray(), QJsonArray());
        // Restarted between two probes: one line; caught down by a probe meanwhile: its loss and its return.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return services.node("edge1")["state"] == "up" &&
                       services.log().mid(logAt).contains("(edge1)");
            },
            10000));
        const QByteArray told = services.log().mid(logAt);
        QVERIFY2(told.count("(edge1)") == 1 || (told.contains("down") && told.count("(edge1)") == 2),
                 told.constData());
    }

    // An existing single-process server named by --media-server takes the teacher's publish on its own port
    // (not on the publishers' server of a node with workers), and a student plays it there.
    void existingSingleServerTakesThePublish() {
        const QString base = QString("rtmp://127.0.0.1:%1/live").arg(FreeNodePort());
        TempWorkDir work;
        ServicesProcess services;
        QVERIFY(services.start({"--write-config", work.path(), "--media-server", base},
                               "usercentre,business,live"));
        const QByteArray config = services.ask({"--node-config", "origin"});
        QVERIFY2(config.contains("master_process off;"), config.constData());
        OwnNode node;
        QVERIFY(node.start(config));
        QTRY_VERIFY_WITH_TIMEOUT(services.node("origin")["state"] == "up", 15000);

        Lesson lesson;
        QVERIFY(lesson.begin(work.file("service.ini")));
        LiveLinePeer &teacher = *lesson.teacher, &student = *lesson.student;
        const QString media =
            teacher.request({{"op", "publish"}, {"stream", "release-501"}})["media"].toString();
        QCOMPARE(media, base);
        // Lasts for the classroom's tries; ended once a play got the stream.
        Pushing push(
            livemedia::StreamUrl(media.toStdString(), "release-501", "10001", teacher.mediaKey.toStdString()),
            1000, 25);
        QCOMPARE(PlayAsAClassroom(student, "10002").last(), base);
        QCOMPARE(push.finish(), 0);
    }

    // Reports that do not come on a node's own path, with its secret, are refused and count nowhere: a
    // member with a login of its own cannot fill an edge with forged plays to steer players, nor read the
    // status without its secret.
    // A node of one's own whose master is killed alone: its workers go on serving and hold its ports. The
    // status and the log tell, with the process group to end: read on this machine, or, for a node named
    // by a host name (taken as another machine's), the master's pid, which leads it when started with setsid.
    void orphanedWorkersAreTold_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("this machine") << "127.0.0.1";
        QTest::newRow("another machine") << "localhost";
    }
    void orphanedWorkersAreTold() {
        QFETCH(QString, host);
        const QString base = QString("rtmp://%1:%2/live").arg(host).arg(FreeNodePort());
        ServicesProcess services;
        QVERIFY(services.start({"--media-server", base, "--media-workers", "2"}));
        OwnNode node;
        QVERIFY(
            node.start(services.ask({"--node-config", "origin"}), services.ask({"--node-config", "inner"})));
        QTRY_VERIFY_WITH_TIMEOUT(services.node("origin")["master"] == "up", 15000);
        const qint64 master = node.process.processId();
        QList<qint64> workers;
        QTRY_VERIFY((workers = NginxProcesses(master)).size() == 2);
        const pid_t group = ::getpgid(pid_t(workers.first()));
        QVERIFY(::kill(pid_t(master), SIGKILL) == 0);
        QVERIFY(node.process.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(services.node("origin")["master"] == "gone", 10000);
        QCOMPARE(services.node("origin")["state"].toString(), "up");  // the workers still serve
        const QByteArray told =
            host == "localhost" ? QByteArray::number(master) + " on its machine, when started with setsid)"
                                : QByteArray::number(group) + ")";
        QTRY_VERIFY2_WITH_TIMEOUT(
            services.log().contains("its nginx master is gone; its workers (process group " + told),
            services.log().constData(), 10000);
        for (qint64 worker : workers) ::kill(pid_t(worker), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!services.node("origin").contains("master"), 10000);
    }

    void forgedNotificationsAreRefused() {
        Media media;
        QVERIFY(media.start(3));
        const QList<NginxNode> nodes = NginxNodes(QCoreApplication::applicationPid());
        QString statusUrl;
        auto* live = qobject_cast<LiveService*>(media.host.service("live"));
        QMetaObject::invokeMethod(
            live, [&] { statusUrl = live->statusUrl(); }, Qt::BlockingQueuedConnection);
        const QString notify = media.ini["LiveMediaNotify"];
        QString own[3], baseOf[3];  // by node: its notify base, its RTMP application
        for (const NginxNode& node : nodes) {
            const int index = QUrl(node.notify).path().section('/', 2, 2).toInt();
            own[index] = node.notify;
            baseOf[index] = node.base;
        }
        QVERIFY(!own[1].isEmpty() && !own[2].isEmpty());
        LiveLinePeer teacher(media.port()), student(media.port()), member(media.port());
        for (LiveLinePeer* peer : {&teacher, &student, &member}) QVERIFY(peer->hello(media.ini));
        QCOMPARE(teacher.login("10001", "501"), 0);
        QCOMPARE(student.login("10002", "501"), 0);
        QCOMPARE(member.login("10003", "501"), 0);
        QCOMPARE(teacher.code({{"op", "publish"}, {"stream", "release-501"}}), 0);
        const QString secretOf2 = QUrl(own[2]).path().section('/', 3, 3);
        const QString forged[] = {notify,
                                  notify + "/node/1",
                                  notify + "/node/1/" + secretOf2,
                                  notify + "/node/1/" + secretOf2.toLower(),
                                  notify + "/node/1/inner",
                                  notify + "/node/1/" + secretOf2 + "/inner"};
        for (int i = 0; i < 5; ++i) {
            for (const QString& base : forged) {
                const QByteArray body =
                    "call=play&app=live&name=release-501&clientid=" + QByteArray::number(i) +
                    "&uid=10003&key=" + member.mediaKey.toUtf8();
                QCOMPARE(Notify(base + "/on_play", "POST", body), 404);
            }
        }
        // Had one passed, edge 1 would hold five players: the student is given it, the first of two empty
        // edges.
        QCOMPARE(student.request({{"op", "play"}, {"stream", "release-501"}})["media"].toString(), baseOf[1]);
        // The status view needs its own secret; a node's will not do.
        QCOMPARE(Notify(notify + "/status", "GET"), 404);
        QCOMPARE(Notify(notify + "/" + secretOf2 + "/status", "GET"), 404);
        QCOMPARE(Notify(statusUrl + "/status", "GET"), 200);
    }

    // --listen names where every service listens and what the clients are told, the local media node
    // included; nothing is left on 127.0.0.1. "Any" address is refused: the clients could not be told it.
    void servicesListenWhereTheyAreTold() {
        TempWorkDir work;
        ServicesProcess services;
        QVERIFY(services.start({"--listen", "127.0.0.2", "--write-config", work.path()},
                               "usercentre,business,im,live"));
        QSettings ini(work.file("service.ini"), QSettings::IniFormat);
        ini.beginGroup("service");
        for (const char* key : {"BusinessHost", "ImHost", "LiveServiceHost"})
            QCOMPARE(ini.value(key).toString(), "127.0.0.2");
        for (const char* key : {"UserCentreUrl", "ImFileUrl", "LiveMediaNotify"})
            QVERIFY2(ini.value(key).toString().startsWith("http://127.0.0.2:"), key);
        QVERIFY(ini.value("LiveMediaServer").toString().startsWith("rtmp://127.0.0.2:"));
        QCOMPARE(QSettings(work.file("systemSetting.ini"), QSettings::IniFormat)
                     .value("systemSetting/Addr")
                     .toString(),
                 "127.0.0.2");
        const int ports[] = {ini.value("BusinessPort").toInt(), ini.value("ImPort").toInt(),
                             ini.value("LiveServicePort").toInt(),
                             QUrl(ini.value("LiveMediaServer").toString()).port()};
        // Read from the services' own sockets (their nodes' included): a neighbour may well listen on
        // 127.0.0.1 at the same port.
        const QList<procinfo::Listening> listening = procinfo::ListeningSockets(services.process.processId());
        for (int port : ports) {
            QTcpSocket there;
            there.connectToHost("127.0.0.2", quint16(port));
            QVERIFY(there.waitForConnected(5000));
            QStringList where;
            for (const procinfo::Listening& socket : listening)
                if (socket.port == port) where << socket.address.toString();
            QCOMPARE(where, QStringList{"127.0.0.2"});
        }

        QProcess any;
        any.start(KELVORA_SERVICES, {"--listen", "0.0.0.0"});
        QVERIFY(any.waitForFinished(10000));
        QCOMPARE(any.exitCode(), 2);
        QVERIFY(any.readAllStandardError().contains("--listen wants"));
    }

    // A connection to the media server needs a live login from its start, and one user holds at most 16
    // over all their logins: the next is refused until one of them closes.
    void connectionsNeedALogin() {
        Media media;
        QVERIFY(media.start());
        LiveLinePeer teacher(media.port()), student(media.port());
        QVERIFY(media.logIn(teacher, student));
        const std::string pushUrl = media.publish(teacher);
        QVERIFY(!pushUrl.empty());
        Pushing push(pushUrl, 1000, 25);
        const std::string url = media.url("release-501", "10002", student);
        std::vector<std::unique_ptr<RtmpTestReader>> readers;
        for (int i = 0; i < 16; ++i) readers.push_back(std::make_unique<RtmpTestReader>(url));
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(readers.begin(), readers.end(), [](const auto& r) { return r->packets > 0; }), 20000);
        {
            RtmpTestReader seventeenth(url);
            QTRY_VERIFY_WITH_TIMEOUT(seventeenth.ended, 10000);
            QCOMPARE(seventeenth.packets.load(), 0);
        }
        {
            // Another live login of the same student brings no more.
            LiveLinePeer secondLogin(media.port());
            QVERIFY(secondLogin.hello(media.ini));
            QCOMPARE(secondLogin.login("10002", "501"), 0);
            RtmpTestReader viaSecond(media.url("release-501", "10002", secondLogin));
            QTRY_VERIFY_WITH_TIMEOUT(viaSecond.ended, 10000);
            QCOMPARE(viaSecond.packets.load(), 0);
        }
        // Without the login in the connection's application: refused, whatever the stream's name carries.
        const std::string base = media.base();
        RtmpTestReader streamOnly(base + url.substr(url.find('/', base.size())));
        QTRY_VERIFY_WITH_TIMEOUT(streamOnly.ended, 10000);
        QCOMPARE(streamOnly.packets.load(), 0);
        readers.pop_back();
        auto again = std::make_unique<RtmpTestReader>(url);
        QTRY_VERIFY_WITH_TIMEOUT(again->packets > 0, 10000);

        // A node that goes away posts no disconnects: its places go with it, and after its restart the
        // student holds 16 again.
        const QList<NginxNode> nodes = NginxNodes(QCoreApplication::applicationPid());
        QCOMPARE(nodes.size(), 1);
        for (qint64 pid : nodes.first().processes()) ::kill(pid_t(pid), SIGKILL);
        const auto restarted = [&] {
            const QList<NginxNode> now = NginxNodes(QCoreApplication::applicationPid());
            return now.size() == 1 && now.first().pid != nodes.first().pid;
        };
        QTRY_VERIFY_WITH_TIMEOUT(restarted(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(again->ended, 10000);
        readers.clear();
        again.reset();
        // The teacher's client publishes again once the node is back, as it does after a cut.
        std::unique_ptr<Pushing> republished;
        const auto publishing = [&] {
            republished = std::make_unique<Pushing>(pushUrl, 1000, 25);
            return !republished->endsWithin(500);
        };
        QTRY_VERIFY_WITH_TIMEOUT(publishing(), 20000);
        for (int i = 0; i < 16; ++i) readers.push_back(std::make_unique<RtmpTestReader>(url));
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(readers.begin(), readers.end(), [](const auto& r) { return r->packets > 0; }), 20000);
    }

    // Connections that never publish or play do not crowd out a class: hundreds are held while the
    // teacher publishes, thousands fit, and the idle ones are dropped after ten seconds.
    void idleConnectionsDoNotStarveTheTeacher() {
        const RaisedOpenFiles files;
        QVERIFY2(files.limit() > 4100,
                 "the open-file limit allows fewer than the 4000 connections tried here");
        Media media;
        QVERIFY(media.start());
        const quint16 rtmpPort = quint16(QUrl(media.ini["LiveMediaServer"]).port());
        std::vector<int> idle;
        auto closeAll = qScopeGuard([&] {
            for (int fd : idle) ::close(fd);
        });
        auto connectMore = [&](int count) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(rtmpPort);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd < 0) return false;
                idle.push_back(fd);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
            }
            return true;
        };
        QVERIFY(connectMore(300));
        LiveLinePeer teacher(media.port());
        QVERIFY(teacher.hello(media.ini));
        QCOMPARE(teacher.login("10001", "501"), 0);
        QCOMPARE(teacher.code({{"op", "publish"}, {"stream", "release-501"}}), 0);
        QCOMPARE(RtmpTestPush(media.url("release-501", "10001", teacher)), 0);

        QVERIFY(connectMore(4000 - 300));
        // Begun in one burst, the handshakes past the caller's rate are ended at once, and so is a push of
        // the same caller's inside it: the teacher's comes in as soon as the burst has passed.
        QTRY_COMPARE_WITH_TIMEOUT(RtmpTestPush(media.url("release-501", "10001", teacher)), 0, 10000);
        // The first of them has been idle longest: nginx closes it (a read sees the end).
        auto closedByServer = [](int fd) {
            char byte;
            return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(closedByServer(idle.front()), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(closedByServer(idle.back()), 30000);
    }

    // Another local user (or a host, where the nodes listen beyond loopback) holding idle connections from
    // one address at every port a node listens on leaves its players their stream. Every player's worker
    // pulls it from the inner origin, which holds 1,024 connections: it listens on a socket only the node's
    // user reaches, and the other ports hold many more. The idle connections have done the RTMP handshake,
    // after which nginx-rtmp keeps a connection that says nothing for as long as it stays (it pings it, and
    // waits on).
    void idleConnectionsElsewhereLeaveThePlayersTheirStream() {
        const RaisedOpenFiles files;
        Media media;
        QVERIFY(media.start(1, 2));
        const QList<NginxNode> nodes = NginxNodes(QCoreApplication::applicationPid());
        QCOMPARE(nodes.size(), 1);
        LiveLinePeer teacher(media.port()), student(media.port());
        QVERIFY(media.logIn(teacher, student));
        const std::string pushUrl = media.publish(teacher);
        QVERIFY(!pushUrl.empty());
        Pushing push(pushUrl, 100000, 25);
        {
            RtmpTestReader first(media.url("release-501", "10002", student));
            QTRY_VERIFY_WITH_TIMEOUT(first.packets > 3, 20000);
        }

        QSet<quint16> ports;
        for (qint64 pid : nodes[0].processes())
            for (const procinfo::Listening& listening : procinfo::ListeningSockets(pid))
                ports << listening.port;
        QVERIFY(files.limit() > rlim_t(1100 * ports.size() + 200));
        IdleConnections idle;
        for (quint16 port : ports) idle.open(port, 1100);
        qInfo("%d idle connections held on ports %s, %d after the handshake", idle.count(),
              qPrintable(Joined(ports)), idle.handshake());
        // Here the idle connections are the player's own caller's: begun in one burst, those past the
        // caller's handshake rate are ended at once, and so is a play inside it. The player plays once the
        // burst has passed, as a client that tries again does.
        int got = 0;
        for (int attempt = 0; attempt < 10 && got <= 3; ++attempt) {
            if (attempt > 0) QTest::qWait(1000);
            RtmpTestReader player(media.url("release-501", "10002", student));
            (void)QTest::qWaitFor([&] { return player.packets > 3 || player.ended; }, 10000);
            got = player.packets;
        }
        QVERIFY2(got > 3, qPrintable(QString("the player got %1 packets").arg(got)));
    }

    // A connection that does not go on to speak is ended by the node within seconds, whether it sent
    // nothing, half its RTMP handshake, the whole handshake or a connect, and then nothing; one answered its
    // play stays while its stream sends nothing yet.
    void connectionsThatDoNotSpeakAreEnded_data() {
        // 0: nothing, 1: C0 and C1, 2: the whole handshake, 3: then a connect, 4: then a play
        QTest::addColumn<int>("sent");
        QTest::addColumn<bool>("ended");
        QTest::newRow("nothing") << 0 << true;
        QTest::newRow("half a handshake") << 1 << true;
        QTest::newRow("a handshake, then nothing") << 2 << true;
        QTest::newRow("a connect, then nothing") << 3 << true;
        QTest::newRow("a play of a stream not sending yet") << 4 << false;
    }
    void connectionsThatDoNotSpeakAreEnded() {
        QFETCH(int, sent);
        QFETCH(bool, ended);
        Media media;
        QVERIFY(media.start());
        LiveLinePeer teacher(media.port()), student(media.port());
        QVERIFY(media.logIn(teacher, student));
        const QUrl base(QString::fromStdString(media.base()));
        IdleConnections idle;
        idle.open(quint16(base.port()), 3);
        QCOMPARE(idle.count(), 3);
        if (sent == 1) QCOMPARE(idle.beginHandshake(), 3);
        if (sent >= 2) QCOMPARE(idle.handshake(), 3);
        const QString login = "?uid=10002&key=" + student.mediaKey;
        if (sent >= 3) {
            const QString app = base.path().mid(1) + login;
            QCOMPARE(idle.send(RtmpProbe::connectMessage(app, base.toString() + login)), 3);
            QTRY_COMPARE_WITH_TIMEOUT(idle.answered("NetConnection.Connect.Success"), 3, 10000);
        }
        if (sent == 4) {
            using namespace rtmpmessage;
            QVERIFY(!media.publish(teacher).empty());  // granted; nothing published on the node yet
            QCOMPARE(idle.send(Command(AmfString("createStream") + AmfNumber(2) + '\x05')), 3);
            const QByteArray name = "release-501" + login.toUtf8();
            QCOMPARE(idle.send(Command(AmfString("play") + AmfNumber(3) + '\x05' + AmfString(name), 8, 1)),
                     3);
            QTRY_COMPARE_WITH_TIMEOUT(idle.answered("NetStream.Play.Start"), 3, 10000);
        }
        if (ended) {
            QTRY_COMPARE_WITH_TIMEOUT(idle.ended(), 3, 40000);
        } else {
            QTest::qWait(NodeWatch::kQuietMs + 5000);
            QCOMPARE(idle.ended(), 0);
        }
    }

    // Private folders of a media server whose owner is gone are removed at the next start; a living
    // owner's stay, and so does one whose owner file is missing, empty or partial while it is new (another
    // run may be making it just now).
    void leftFoldersAreRemoved() {
        auto makeFolder = [](const QByteArray& owner, int ageSeconds = 0) {
            QTemporaryDir dir(QDir::tempPath() + "/kelvora-media-XXXXXX");
            dir.setAutoRemove(false);
            QFile file(dir.path() + "/owner");
            file.open(QIODevice::WriteOnly);
            file.write(owner);
            QFile(dir.path() + "/nginx.conf").open(QIODevice::WriteOnly);
            const timeval then[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
            ::utimes(QFile::encodeName(dir.path()).constData(), then);
            return dir.path();
        };
        QFile self("/proc/self/stat");
        QVERIFY(self.open(QIODevice::ReadOnly));
        const QByteArray stat = self.readAll();
        const QByteArray start = stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19);
        const pid_t gone = ::fork();
        if (gone == 0) ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        const QString dead = makeFolder(QByteArray::number(gone) + " 12345");
        const QString reused = makeFolder(QByteArray::number(::getpid()) + " 1");  // pid taken by another
        const QString living = makeFolder(QByteArray::number(::getpid()) + ' ' + start);
        const QString empty = makeFolder({}), partial = makeFolder(QByteArray::number(::getpid()));
        const QString oldEmpty = makeFolder({}, 120);
        auto cleanUp = qScopeGuard([&] {
            for (const QString& dir : {dead, reused, living, empty, partial, oldEmpty})
                QDir(dir).removeRecursively();
        });
        Media media;
        QVERIFY(media.start());
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(!QFileInfo::exists(reused));
        QVERIFY(!QFileInfo::exists(oldEmpty));
        for (const QString& dir : {living, empty, partial}) QVERIFY2(QFileInfo::exists(dir), qPrintable(dir));
    }

    // Two runs of the services starting at the same moment leave each other's media folder alone: each
    // comes up with its node, again and again.
    void twoRunsStartingTogetherKeepTheirFolders() {
        for (int round = 0; round < 10; ++round) {
            ServicesProcess first, second;
            QVERIFY(first.launch({"--media-workers", "1"}) && second.launch({"--media-workers", "1"}));
            QVERIFY2(first.ready(), first.process.readAllStandardError().constData());
            QVERIFY2(second.ready(), second.process.readAllStandardError().constData());
            for (const ServicesProcess* services : {&first, &second})
                QVERIFY2(services->node("origin")["state"] == "up", services->log().constData());
        }
    }

    // A user's temporary folder whose name nginx's configuration would read as syntax does not cost the
    // class its media server: the nodes' folder goes to /tmp.
    void temporaryFolderWithASpace() {
        TempWorkDir work;
        const QString spaced = work.file("my temp; $x");
        QVERIFY(QDir().mkpath(spaced));
        const QByteArray previous = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(spaced));
        auto restore = qScopeGuard([&] {
            if (previous.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", previous);
        });
        QCOMPARE(QDir::tempPath(), spaced);
        Media media;
        QVERIFY(media.start());
        const QList<qint64> nginx = NginxChildren(QCoreApplication::applicationPid());
        QCOMPARE(nginx.size(), 1);
        QVERIFY2(NginxDir(nginx[0]).startsWith("/tmp/kelvora-media-"), qPrintable(NginxDir(nginx[0])));
    }
};

// Run as root (CI), the suite runs as an unprivileged user, as users do.
KV_SUITE_RUNS_AS_TEST_USER

KV_SHARDED_TEST_MAIN(TestMediaServer)
#include "test_mediaserver.moc"
