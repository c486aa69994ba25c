// One teacher's stream fanned out to many players over media nodes of 1, 2 and 4 worker processes (and, on
// request, several nodes), measured from outside: kelvora-services (--media-nodes N --media-workers W; run as
// root, the bench runs it as nobody, since started by root it keeps a node to one process) with a seed of one
// class and enough students, the teacher publishing a
// 720p15 H.264 + AAC stream (~1 Mbit/s, made once with ffmpeg's lavfi sources and sent by `ffmpeg -re
// -c copy`) to the ingest node it is given, and players added in steps. Every player is a student as its
// client would be: a business session (kept with heartbeats), its own live login, a `play` request, an RTMP
// play of StreamUrl(reply["media"], ...), so every play passes the nodes' on_play check against the live
// service.
//
// The players speak to the node as `ffmpeg -i URL -c copy` does and count what arrives, all in a few
// threads of this process (bench/rtmpplayers.h), not ffmpeg processes: one `ffmpeg -c copy -f null`
// player of this stream holds 55 MB RSS, 14 MB of it its own, and spends 0.6 s of CPU in its first 10 s;
// a thousand would take the shared machine's memory (14 GB) and, starting, its cores for themselves.
// libavformat readers in a thread each cost 5.3 cores at 2,000 players, more than the node they measure.
//
// Per step and node: nginx CPU (% of one core over the window, /proc/<pid>/stat, summed over the node's
// processes: its master, workers and inner origin), what its busiest process wanted (ran + waited to run,
// /proc/<pid>/task/*/schedstat: on a shared machine a worker can want a whole core and get less; a worker
// that wants all of one core is saturated), RSS, players; the live service's CPU (kelvora-services: what
// each player costs it per second, which a node asking about every player every second used to make grow),
// the players' own CPU (this process, and its reading threads apart), and the machine's other load; every
// process's time and every player's count are read at the window's end at once, before the workers' sockets
// are counted. Per player: pictures a second (H.264 pictures, not decoder configurations; a picture with the
// stream time of the one before counted as twice), how far behind live its latest picture came (arrival
// less stream time, over that play's least: p95 at the window's end), and whether one that got more pictures
// than the stream has was catching up (its lag fell). Per player also: play reply time (line request), start
// to first packet (RTMP connect, on_play asked of the live service, first packet), players refused (ended
// without a packet: the next line gives libavformat's reason, e.g. timed out when the node did not take the
// connection), dropped (ended after packets) or silent (no video in the window). The live service's notify
// answer time is probed with the on_update question a deployment's node may still ask. First packet is
// also given for the step's first and last fifth of players: a node process that sends to every player
// (one worker) reaches a new one later the more it already serves. After the window a
// few players' live logins are ended: how long until the node drops each (revoked). Each run says what its
// nodes run, read from their processes, and each row the workers run against those asked ("ran/asked"); asked
// counts that ran alike are said in one line to compare nothing. Each player holds three connections here:
// the open-files limit is raised to the hard one, and a hard one too low is said before anything starts.
//
//   media_fanout [--nodes 1] [--workers 1,2,4] [--steps 1000,2000] [--runs 1] [--window 10] [--rate 100]
//                [--revoke 5] [--break-edge 1]
// --break-edge 1: with several nodes, after the last step the edge with the most players hangs (SIGSTOP);
// its players ask to play again as the classroom does, and how soon they play from another node is timed.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "Agreement.pb.h"
#include "businesspeer.h"
#include "livelinepeer.h"
#include "livemediaurl.h"
#include "nginxnodes.h"
#include "rtmpplayers.h"
#include "serviceconfig.h"
#include "servicesprocess.h"
#include "treepath.h"

namespace {
const char kStream[] = "release-501";
const int kStreamFps = 15;  // the teacher's clip
const int kClass = 501;
const qint64 kFirstStudent = 20001;
const int kMaxCallerCeiling = 4096;  // what kelvora-services --caller-ceiling takes at most
// How fast the services take one caller's requests at a door: all the players here are one caller.
const int kCallerRequestsPerSecond = 400;
const int kCallerBurst = 200;

volatile std::sig_atomic_t g_interrupted = 0;

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// A child process that ends with this one, however this one ends.
class Child : public QProcess {
protected:
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
    QT_WARNING_POP
};

void Stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
}

// utime + stime of a process (all its threads: the kernel sums them in the process's own stat), or of
// "<pid>/task/<tid>", in clock ticks; -1 when it is gone.
double ProcessTicks(const QString& which) {
    const QByteArray text = ReadAll(QString("/proc/%1/stat").arg(which));
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return fields[11].toDouble() + fields[12].toDouble();
}

double ProcessTicks(qint64 pid) { return ProcessTicks(QString::number(pid)); }

// Time each thread of a process ran and waited to run, in ms (/proc/<pid>/task/<tid>/schedstat): over a
// window, how much of a core its busiest thread wanted, which on a shared machine can be more than it got.
using Demand = QMap<QString, double>;
Demand DemandMs(qint64 pid) {
    Demand demand;
    const QString tasks = QString("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> fields = ReadAll(tasks + "/" + tid + "/schedstat").split(' ');
        if (fields.size() >= 2) demand[tid] = (fields[0].toDouble() + fields[1].toDouble()) / 1e6;
    }
    return demand;
}

// The same over every process of a node, keyed "pid/tid".
Demand DemandMs(const QList<qint64>& pids) {
    Demand demand;
    for (qint64 pid : pids) {
        const Demand one = DemandMs(pid);
        for (auto it = one.begin(); it != one.end(); ++it) demand[QString::number(pid) + "/" + it.key()] = it.value();
    }
    return demand;
}

double ProcessTicks(const QList<qint64>& pids) {
    double sum = 0;
    for (qint64 pid : pids) {
        const double ticks = ProcessTicks(pid);
        if (ticks < 0) return -1;
        sum += ticks;
    }
    return sum;
}

// utime + stime of one thread of this process, in clock ticks; -1 when it is gone.
double ThreadTicks(pid_t tid) {
    return ProcessTicks(QString("%1/task/%2").arg(::getpid()).arg(tid));
}

double RssMb(qint64 pid) {
    for (const QByteArray& line : ReadAll(QString("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// The machine's busy and total ticks over all cores.
std::pair<double, double> MachineTicks() {
    const QList<QByteArray> fields = ReadAll("/proc/stat").split('\n').value(0).simplified().split(' ');
    double total = 0, idle = 0;
    for (int i = 1; i < fields.size(); ++i) {
        total += fields[i].toDouble();
        if (i == 4 || i == 5) idle += fields[i].toDouble();  // idle, iowait
    }
    return {total - idle, total};
}

// Connections the kernel dropped because a listening socket's queue was full (machine-wide).
double ListenOverflows() {
    const QList<QByteArray> lines = ReadAll("/proc/net/netstat").split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("TcpExt:")) continue;
        const int column = lines[i].split(' ').indexOf("ListenOverflows");
        return column < 0 ? -1 : lines[i + 1].split(' ').value(column).toDouble();
    }
    return -1;
}

double LoadAverage() { return ReadAll("/proc/loadavg").split(' ').value(0).toDouble(); }

// A player as `ffmpeg -i URL -c copy` plays from the node, its audio and video messages counted
// (bench/rtmpplayers.h: a few threads read every player).
class Player {
public:
    Player(const std::string& url, int node)
        : node(node), m_start(NowMs()), m_stats(rtmpplayers::Play(url, m_start)), openMs(m_stats->openMs),
          firstPacketMs(m_stats->firstPacketMs), firstVideoMs(m_stats->firstVideoMs), packets(m_stats->packets),
          video(m_stats->video), ended(m_stats->ended), error(m_stats->error), endedMs(m_stats->endedMs),
          lagMs(m_stats->lagMs), videoHeaders(m_stats->videoHeaders), repeated(m_stats->repeated) {}
    ~Player() { m_stats->abandoned = true; }
    const int node;

private:
    const double m_start;
    const std::shared_ptr<rtmpplayers::Stats> m_stats;

public:
    // After the start: the play answered (RTMP connected, on_play asked of the live service), first packet.
    std::atomic<double>&openMs, &firstPacketMs, &firstVideoMs;
    std::atomic<int>&packets, &video;
    std::atomic<bool>& ended;
    std::atomic<int>& error;  // an AVERROR code, when it ended
    std::atomic<double>& endedMs;
    std::atomic<double>& lagMs;  // behind live at its latest picture, -1 before one
    std::atomic<int>&videoHeaders, &repeated;  // video messages without a picture; pictures twice
    double startedAt() const { return m_start; }
};

// The live service's notify endpoint asked what a node asks every second for each player: the answer time
// in ms, -1 without a 2xx answer.
double ProbeNotify(const QUrl& url, const QByteArray& body) {
    QTcpSocket socket;
    const double start = NowMs();
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(3000)) return -1;
    socket.write("POST " + url.path().toUtf8() + " HTTP/1.1\r\nHost: " + url.host().toUtf8() +
                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(3000)) answer += socket.readAll();
    const double took = NowMs() - start;
    return answer.startsWith("HTTP/1.1 2") || answer.startsWith("HTTP/1.0 2") ? took : -1;
}

// kelvora-services with its media nodes, up to its "ready" line; stopped (nodes and all) with the object.
// Run as root, the services keep every node that pulls from none to one process (its workers would meet on a
// port every local user reaches): they run as the unprivileged test user then, as an ordinary user's would,
// so that a node of 4 workers is one.
struct Services {
    ServicesProcess process;
    QMap<QString, QString> ini;
    QList<NginxNode> nodes;
    QMap<QString, QUrl> updateUrl;  // node base -> its on_update notification

    // `callerCeiling`: every player's logins come from this one local user, more than a caller may hold by
    // default at a door.
    bool start(int nodeCount, int workers, int callerCeiling, const QString& seedPath, const QString& dir,
               QString* error) {
        TestUser::get().give(seedPath);
        if (!process.start(KV_SERVICES, dir,
                           {"--seed", seedPath, "--only", "usercentre,business,live", "--media-nodes",
                            QString::number(nodeCount), "--media-workers", QString::number(workers),
                            "--caller-ceiling", QString::number(callerCeiling)}))
            return *error = "kelvora-services did not start (its reason is above)", false;
        QSettings settings(dir + "/service.ini", QSettings::IniFormat);
        settings.beginGroup("service");
        for (const QString& key : settings.childKeys()) ini[key] = settings.value(key).toString();
        ServiceConfig::Instance().LoadFrom(dir + "/service.ini");
        nodes = NginxNodes(process.pid());
        for (const NginxNode& node : nodes) updateUrl[node.base] = QUrl(node.notify + "/on_update");
        if (nodes.size() != nodeCount) {
            *error = QString("%1 media nodes running, %2 asked for").arg(nodes.size()).arg(nodeCount);
            return false;
        }
        // The origin first, then the edges in their port order.
        std::sort(nodes.begin(), nodes.end(), [](const NginxNode& a, const NginxNode& b) {
            return a.edge != b.edge ? !a.edge : a.base < b.base;
        });
        return true;
    }
    // The node of a base: its players' server, or the publishers' own one of a node with workers.
    int index(const QString& base) const {
        for (int i = 0; i < nodes.size(); ++i)
            if (nodes[i].base == base || nodes[i].publish == base) return i;
        return -1;
    }
};

struct Student {
    qint64 id = 0;
    std::unique_ptr<BusinessPeer> business;
    std::unique_ptr<LiveLinePeer> live;
    std::unique_ptr<Player> player;
    double playReplyMs = -1;
    bool revoked = false;  // its live login was ended on purpose
};

// The workers the nodes ran, read from them, against those asked for: "4/4", or "1/4" for nodes that run one
// process where four were asked; nodes that differ give the least and the most ("1-4/4").
QString RanOfAsked(const QList<NginxNode>& nodes, int asked) {
    int least = 0, most = 0;
    for (const NginxNode& node : nodes) {
        const int workers = NginxWorkerCount(node);
        least = least ? std::min(least, workers) : workers;
        most = std::max(most, workers);
    }
    return (least == most ? QString::number(most) : QString("%1-%2").arg(least).arg(most)) + "/" +
           QString::number(asked);
}

struct StepResult {
    int nodes = 0, workers = 1, players = 0, run = 0;
    QString ran;                  // RanOfAsked() over the window
    std::vector<double> revoked;  // ms from the end of a login to its player's drop
    int revokedMissed = 0;        // not dropped within 10 s
    int ok = 0, refused = 0, dropped = 0, silent = 0;
    std::vector<double> opened, firstPacket, firstVideo, playReply, notify;
    std::vector<double> firstPacketEarly, firstPacketLate;  // the step's first and last fifth of players
    int notifyFailed = 0;
    std::vector<double> nodeCpu, nodeDemand, nodeRss;
    std::vector<int> nodePlayers;
    std::vector<QString> nodeSpread;  // per node: the connections on its RTMP port each worker holds
    double servicesDemand = 0, servicesCpu = 0, servicesRss = 0, playersCpu = 0, playersRss = 0, publisherCpu = 0, othersCores = 0, load = 0;
    double videoRate = 0;  // median video packets/s a player got in the window
    double videoRateP95 = 0;
    std::vector<double> lag;  // per playing player: ms behind live at the window's end
    int faster = 0;      // players that got more pictures than the stream has in the window
    int catchingUp = 0;  // of those, the ones whose lag fell over the window
    double readersCpu = 0;  // the players' reading threads
    int videoHeaders = 0, repeated = 0;  // over the window, all players
    double listenOverflows = 0;  // over the step, machine-wide
    std::map<int, int> endErrors;  // libavformat error -> players that ended with it
    int logins = 0;
    double loginS = 0;               // the step's new logins took
    std::vector<double> endedAfter;  // ms from start, of players that ended
    bool publisherRunning = true;
    bool stops(double cpuLimit) const {
        if (refused + dropped + silent > 0 || !publisherRunning) return true;
        for (double demand : nodeDemand)
            if (demand >= cpuLimit) return true;
        return false;
    }
};

class Bench {
public:
    int windowS = 10, ratePerS = 100;
    double cpuLimit = 90;
    QTemporaryDir work{QDir::tempPath() + "/media-fanout-XXXXXX"};
    QString clip, seedPath;
    // Connections one caller may hold at a door: the students' logins, the teacher's and the probes.
    int callerCeiling = 256;

    bool prepare(int students, QString* error) {
        if (!work.isValid()) return *error = "no temporary directory", false;
        callerCeiling = std::max(callerCeiling, students + 64);
        if (callerCeiling > kMaxCallerCeiling)
            return *error = QString("%1 students are more than one caller may log in at a door (%2)")
                                .arg(students)
                                .arg(kMaxCallerCeiling - 64),
                   false;
        clip = work.filePath("teacher.flv");
        QProcess encode;
        encode.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                QString("testsrc2=size=1280x720:rate=%1").arg(kStreamFps), "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=44100", "-t", "20", "-c:v", "libx264", "-preset",
                                "veryfast", "-b:v", "1M", "-maxrate", "1M", "-bufsize", "1M", "-g", "15",
                                "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-y", clip});
        if (!encode.waitForFinished(120000) || encode.exitCode() != 0)
            return *error = "ffmpeg could not make the teacher's clip: " + encode.readAllStandardError(), false;

        QFile file(KV_SEED);
        if (!file.open(QIODevice::ReadOnly)) return *error = "no seed at " + file.fileName(), false;
        QJsonObject seed = QJsonDocument::fromJson(file.readAll()).object();
        QJsonArray accounts = seed["accounts"].toArray(), classes = seed["classes"].toArray();
        QJsonArray members;
        for (qint64 id = kFirstStudent; id < kFirstStudent + students; ++id) {
            accounts.append(QJsonObject{{"userId", id},
                                        {"account", "s" + QString::number(id)},
                                        {"password", "student123"},
                                        {"nick", "s" + QString::number(id)},
                                        {"avatar", "student.png"},
                                        {"sex", "m"}});
            members.append(id);
        }
        for (int i = 0; i < classes.size(); ++i) {
            QJsonObject entry = classes[i].toObject();
            if (entry["classId"].toInt() != kClass) continue;
            entry["students"] = members;
            classes[i] = entry;
        }
        seed["accounts"] = accounts;
        seed["classes"] = classes;
        seedPath = work.filePath("seed.json");
        QFile out(seedPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
            return *error = "cannot write " + seedPath, false;
        return true;
    }

    // Ends the live logins of a few of this step's players, spread over them, and times each drop.
    void revoke(std::vector<Student>& students, size_t first, StepResult* result, LiveLinePeer* teacher) const {
        std::vector<std::pair<Student*, double>> asked;
        const size_t added = students.size() - first;
        for (int k = 0; k < revokeCount && size_t(k) < added; ++k) {
            Student& student = students[first + size_t(k) * added / size_t(revokeCount)];
            // Only a player that plays: one still waiting for its connection has nothing to drop.
            if (student.revoked || student.player->ended || student.player->video == 0) continue;
            student.revoked = true;
            asked.emplace_back(&student, NowMs());
            student.live->request({{"op", "logout"}});
        }
        QElapsedTimer waited;
        waited.start();
        auto done = [&] {
            for (const auto& one : asked)
                if (!one.first->player->ended) return false;
            return true;
        };
        while (!done() && waited.elapsed() < 10000 && !g_interrupted) pump(20, {teacher});
        for (const auto& one : asked) {
            const Player& player = *one.first->player;
            if (player.ended)
                result->revoked.push_back(player.startedAt() + player.endedMs - one.second);
            else
                ++result->revokedMissed;
        }
    }

    int revokeCount = 5;
    bool breakEdge = false;
    // What each (nodes, workers asked) ran, as RanOfAsked() says, and why a node ran fewer.
    std::map<std::pair<int, int>, QString> ranAs;
    QString fewerWhy;

    // The edge with the most players stops answering (SIGSTOP: a hung node, not a closed one). Its players
    // ask to play again as the classroom does (2 s without a picture); how soon each plays again from another
    // node, and how many plays the broken edge is given meanwhile.
    void breakOneEdge(Services& services, std::vector<Student>& students, LiveLinePeer* teacher) const {
        std::vector<int> players(size_t(services.nodes.size()), 0);
        for (const Student& student : students)
            if (!student.revoked && !student.player->ended && student.player->node > 0)
                ++players[size_t(student.player->node)];
        const int edge = int(std::max_element(players.begin() + 1, players.end()) - players.begin());
        const QList<qint64> processes = services.nodes[edge].processes();
        struct Lost {
            Student* student;
            int lastPackets = 0;
            double lastPacketAt = 0, placedMs = -1;
        };
        std::vector<Lost> lost;
        const double broken = NowMs();
        for (qint64 pid : processes) ::kill(pid_t(pid), SIGSTOP);
        for (Student& student : students)
            if (!student.revoked && !student.player->ended && student.player->node == edge)
                lost.push_back({&student, student.player->packets, broken});
        int givenBroken = 0, asked = 0;
        QElapsedTimer waited;
        waited.start();
        auto placed = [&] {
            for (const Lost& one : lost)
                if (one.placedMs < 0) return false;
            return true;
        };
        while (!placed() && waited.elapsed() < 30000 && !g_interrupted) {
            pump(100, {teacher});
            const double now = NowMs();
            for (Lost& one : lost) {
                if (one.placedMs >= 0) continue;
                Player& player = *one.student->player;
                if (player.node != edge && player.firstPacketMs >= 0) {
                    one.placedMs = player.startedAt() + player.firstPacketMs - broken;
                    continue;
                }
                if (player.packets != one.lastPackets) {
                    one.lastPackets = player.packets;
                    one.lastPacketAt = now;
                }
                if (!player.ended && now - one.lastPacketAt < 2000) continue;
                // No picture for 2 s, or the play ended: play again where the live service says.
                const QJsonObject reply = one.student->live->request({{"op", "play"}, {"stream", kStream}});
                const QString media = reply["media"].toString();
                ++asked;
                if (services.index(media) == edge) ++givenBroken;
                one.student->player.reset(new Player(
                    livemedia::StreamUrl(media.toStdString(), kStream, QString::number(one.student->id).toStdString(),
                                         one.student->live->mediaKey.toStdString()),
                    services.index(media)));
                one.lastPackets = 0;
                one.lastPacketAt = now;
            }
        }
        std::vector<double> placedMs;
        int notPlaced = 0;
        for (const Lost& one : lost) {
            if (one.placedMs >= 0)
                placedMs.push_back(one.placedMs);
            else
                ++notPlaced;
        }
        std::printf("# broken edge (%s, SIGSTOP): %zu players lost their pictures; %zu playing again from another "
                    "node after min %.0f ms, median %.0f ms, max %.0f ms; %d not within 30 s; %d of %d plays asked "
                    "meanwhile were given the broken edge\n",
                    qPrintable(services.nodes[edge].base), lost.size(), placedMs.size(), Percentile(placedMs, 0),
                    Percentile(placedMs, 0.5), Percentile(placedMs, 1), notPlaced, givenBroken, asked);
        std::fflush(stdout);
        for (qint64 pid : processes) ::kill(pid_t(pid), SIGCONT);
    }

    // One run over the steps with `nodeCount` nodes of `workers` each; false when it could not start at all.
    bool run(int nodeCount, int workers, int runIndex, const std::vector<int>& steps,
             std::vector<StepResult>* results, QString* error) {
        const QString dir = work.filePath(QString("services-%1-%2-%3").arg(nodeCount).arg(workers).arg(runIndex));
        QDir().mkpath(dir);
        Services services;
        if (!services.start(nodeCount, workers, callerCeiling, seedPath, dir, error)) return false;
        const int livePort = services.ini["LiveServicePort"].toInt();

        BusinessPeer teacherSession;
        if (!teacherSession.login(10001, "teacher", "teacher123") || !teacherSession.setLesson(kClass, 1))
            return *error = "the teacher's business session failed", false;
        LiveLinePeer teacher(livePort);
        if (!teacher.hello(services.ini) || teacher.login("10001", QString::number(kClass)) != 0)
            return *error = "the teacher's live login failed", false;
        const QJsonObject published = teacher.request({{"op", "publish"}, {"stream", kStream}});
        const QString ingest = published["media"].toString();
        if (published["code"].toInt() != 0 || services.index(ingest) < 0)
            return *error = "publish refused or no ingest node: " + QJsonDocument(published).toJson(), false;
        Child publisher;
        publisher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        publisher.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", clip,
                                   "-c", "copy", "-f", "flv",
                                   QString::fromStdString(livemedia::StreamUrl(
                                       ingest.toStdString(), kStream, "10001", teacher.mediaKey.toStdString()))});
        if (!publisher.waitForStarted(5000)) return *error = "ffmpeg did not start", false;
        std::printf("# %d node(s) of %d worker(s), run %d: the teacher publishes to %s (%s); %s\n", nodeCount,
                    workers, runIndex + 1,
                    qPrintable(ingest), services.nodes[services.index(ingest)].edge ? "an edge" : "the origin",
                    nodeCount == 1 ? "the players play from the origin too" : "the players are given the edges");
        std::fflush(stdout);
        pump(2000, {&teacher});
        // What the nodes run, read from them: a node may run fewer processes than asked.
        QStringList shapes;
        bool fewer = false;
        for (NginxNode& node : services.nodes) {
            node.workers = NginxProcesses(node.pid);
            shapes << QString("%1 %2").arg(node.edge ? "edge" : "origin", NginxNodeShape(node));
            fewer = fewer || NginxWorkerCount(node) < workers;
        }
        std::printf("# the nodes run: %s%s\n", qPrintable(shapes.join("; ")),
                    fewer ? qPrintable(" (" + QString::number(workers) + " workers asked: " +
                                       (fewerWhy = FewerWorkersWhy(services.process.pid())) + ")")
                          : "");
        ranAs[{nodeCount, workers}] = RanOfAsked(services.nodes, workers);
        std::fflush(stdout);

        std::vector<Student> students;
        double lastBeat = NowMs();
        auto keepSessions = [&] {
            // The business server drops a connection silent for three heartbeat periods (30 s).
            if (NowMs() - lastBeat < 8000) return;
            lastBeat = NowMs();
            for (Student& student : students) {
                HeartBeatRequest beat;
                beat.set_userid(student.id);
                beat.add_classid(kClass);
                beat.set_dbkey(0);
                student.business->send(beat);
            }
            HeartBeatRequest beat;
            beat.set_userid(10001);
            beat.set_dbkey(0);
            teacherSession.send(beat);
        };
        std::vector<LiveLinePeer*> lines{&teacher};
        for (int step : steps) {
            if (g_interrupted) break;
            StepResult result;
            result.nodes = nodeCount;
            result.workers = workers;
            result.players = step;
            result.run = runIndex;
            const size_t first = students.size();
            // Logins first: the burst measured is the players', not the business server's.
            // Players whose login was ended on purpose no longer count.
            auto active = [&] {
                return int(std::count_if(students.begin(), students.end(), [](const Student& s) { return !s.revoked; }));
            };
            const double loginsBegin = NowMs();
            while (active() < step && !g_interrupted) {
                ++result.logins;
                Student student;
                student.id = kFirstStudent + qint64(students.size());
                student.business.reset(new BusinessPeer);
                if (!student.business->login(student.id, "s" + QString::number(student.id), "student123"))
                    return *error = QString("business login of %1 failed").arg(student.id), false;
                student.live.reset(new LiveLinePeer(livePort));
                if (!student.live->hello(services.ini) ||
                    student.live->login(QString::number(student.id), QString::number(kClass)) != 0)
                    return *error = QString("live login of %1 failed").arg(student.id), false;
                lines.push_back(student.live.get());
                students.push_back(std::move(student));
                keepSessions();
            }
            result.loginS = (NowMs() - loginsBegin) / 1000;
            // Then the plays, paced at `ratePerS`.
            const double overflowsBefore = ListenOverflows();
            const double begin = NowMs();
            for (size_t i = first; i < students.size() && !g_interrupted; ++i) {
                Student& student = students[i];
                const double asked = NowMs();
                const QJsonObject reply = student.live->request({{"op", "play"}, {"stream", kStream}});
                student.playReplyMs = NowMs() - asked;
                result.playReply.push_back(student.playReplyMs);
                const QString media = reply["media"].toString();
                student.player.reset(new Player(
                    livemedia::StreamUrl(media.toStdString(), kStream, QString::number(student.id).toStdString(),
                                         student.live->mediaKey.toStdString()),
                    services.index(media)));
                const double due = begin + double(i - first + 1) * 1000.0 / ratePerS;
                if (NowMs() < due) pump(int(due - NowMs()), {&teacher});
                keepSessions();
            }
            // Every new player has its first packet or has ended, or 20 s passed.
            QElapsedTimer waited;
            waited.start();
            auto settled = [&] {
                for (size_t i = first; i < students.size(); ++i)
                    if (students[i].player->firstVideoMs < 0 && !students[i].player->ended) return false;
                return true;
            };
            while (!settled() && waited.elapsed() < 20000 && !g_interrupted) {
                pump(100, {&teacher});
                keepSessions();
            }
            // The step's first and last fifth apart: a node process serving every player reaches each new one
            // later the more players it already sends to.
            const size_t fifth = std::max<size_t>(1, (students.size() - first) / 5);
            for (size_t i = first; i < students.size(); ++i) {
                const double firstPacket = students[i].player->firstPacketMs;
                if (firstPacket >= 0 && i < first + fifth) result.firstPacketEarly.push_back(firstPacket);
                if (firstPacket >= 0 && i + fifth >= students.size()) result.firstPacketLate.push_back(firstPacket);
                if (students[i].player->openMs >= 0) result.opened.push_back(students[i].player->openMs);
                if (students[i].player->firstPacketMs >= 0) result.firstPacket.push_back(students[i].player->firstPacketMs);
                if (students[i].player->firstVideoMs >= 0) result.firstVideo.push_back(students[i].player->firstVideoMs);
            }
            pump(2000, {&teacher});

            // The window.
            std::vector<double> nodeTicks, videoBefore;
            std::vector<Demand> nodeDemand;
            for (NginxNode& node : services.nodes) {
                // A master may still have been forking its workers when the node first took a connection.
                node.workers = NginxProcesses(node.pid);
                nodeTicks.push_back(ProcessTicks(node.processes()));
                nodeDemand.push_back(DemandMs(node.processes()));
            }
            const Demand servicesDemand = DemandMs(services.process.pid());
            std::vector<double> lagBefore;
            int headersBefore = 0, repeatedBefore = 0;
            for (const Student& student : students) {
                videoBefore.push_back(student.player->video);
                lagBefore.push_back(student.player->lagMs);
                headersBefore += student.player->videoHeaders;
                repeatedBefore += student.player->repeated;
            }
            const double servicesTicks = ProcessTicks(services.process.pid());
            const double selfTicks = ProcessTicks(::getpid());
            const std::vector<pid_t> readers = rtmpplayers::ReaderThreads();
            double readersTicks = 0;
            for (pid_t tid : readers) readersTicks += std::max(0.0, ThreadTicks(tid));
            const double publisherTicks = ProcessTicks(publisher.processId());
            const auto machineBefore = MachineTicks();
            const double windowStart = NowMs();
            double load = LoadAverage();
            int probe = 0;
            while (NowMs() - windowStart < windowS * 1000.0 && !g_interrupted) {
                // Two probes a second, each as a different player's node would ask it.
                const Student* pick = &students[size_t(probe++ * 7919) % students.size()];
                for (size_t k = 1; pick->revoked && k < students.size(); ++k)
                    pick = &students[size_t(probe * 7919 + k) % students.size()];
                const Student& asked = *pick;
                const QString node = services.nodes[std::max(0, asked.player->node)].base;
                const QByteArray body = "app=live&flashver=LNX%209%2C0%2C124%2C2&swfurl=&tcurl=" +
                                        QUrl::toPercentEncoding(node) + "&pageurl=&addr=127.0.0.1&clientid=" +
                                        QByteArray::number(900000 + probe) + "&call=update_play&time=5&timestamp=5000&name=" +
                                        kStream + "&uid=" + QByteArray::number(asked.id) + "&key=" +
                                        asked.live->mediaKey.toUtf8();
                const double took = ProbeNotify(services.updateUrl[node], body);
                if (took < 0)
                    ++result.notifyFailed;
                else
                    result.notify.push_back(took);
                pump(500, {&teacher});
                keepSessions();
            }
            // Every process's time and every player's count at the same moment, before anything here reads
            // more of /proc: the players go on receiving while it does.
            const double seconds = (NowMs() - windowStart) / 1000.0;
            std::vector<double> videoAfter, lagAfter;
            for (const Student& student : students) {
                videoAfter.push_back(student.player->video);
                lagAfter.push_back(student.player->lagMs);
            }
            std::vector<double> nodeTicksAfter;
            std::vector<Demand> nodeDemandAfter;
            for (const NginxNode& node : services.nodes) {
                nodeTicksAfter.push_back(ProcessTicks(node.processes()));
                nodeDemandAfter.push_back(DemandMs(node.processes()));
            }
            const qint64 servicesPid = services.process.pid();
            const double servicesTicksAfter = ProcessTicks(servicesPid);
            const Demand servicesDemandAfter = DemandMs(servicesPid);
            const double selfTicksAfter = ProcessTicks(::getpid());
            double readersTicksAfter = 0;
            for (pid_t tid : readers) readersTicksAfter += std::max(0.0, ThreadTicks(tid));
            const double publisherTicksAfter = ProcessTicks(publisher.processId());
            const auto machineAfter = MachineTicks();
            const double tick = double(::sysconf(_SC_CLK_TCK));
            auto demand = [&](const Demand& before, const Demand& after) {
                double busiest = -1;
                for (auto it = after.begin(); it != after.end(); ++it)
                    if (before.contains(it.key())) busiest = std::max(busiest, it.value() - before[it.key()]);
                return busiest < 0 ? -1 : 100.0 * busiest / 1000.0 / seconds;
            };
            auto percent = [&](double before, double after) {
                return before < 0 || after < 0 ? -1 : 100.0 * (after - before) / tick / seconds;
            };
            result.ran = RanOfAsked(services.nodes, workers);
            result.nodePlayers.assign(size_t(services.nodes.size()), 0);
            for (int i = 0; i < services.nodes.size(); ++i) {
                const QList<qint64> processes = services.nodes[i].processes();
                result.nodeCpu.push_back(percent(nodeTicks[size_t(i)], nodeTicksAfter[size_t(i)]));
                result.nodeDemand.push_back(demand(nodeDemand[size_t(i)], nodeDemandAfter[size_t(i)]));
                double rss = 0;
                for (qint64 pid : processes) rss += std::max(0.0, RssMb(pid));
                result.nodeRss.push_back(rss);
                // How the kernel shared the node's connections out among its workers.
                QStringList spread;
                const int port = QUrl(services.nodes[i].base).port();
                int most = 0, all = 0;
                for (qint64 worker : services.nodes[i].workers) {
                    // By the player's port: /proc/net/tcp, read in pieces while connections come and go, can
                    // give a connection twice.
                    QSet<int> players;
                    for (const auto& connection : TcpConnections(worker))
                        if (connection.first == port) players.insert(connection.second);
                    const int held = players.size();
                    spread << QString::number(held);
                    most = std::max(most, held);
                    all += held;
                }
                if (spread.size() > 1 && all > 0)
                    spread.last() += QString(", the most %1x the mean").arg(most * double(spread.size()) / all, 0, 'f', 2);
                result.nodeSpread.push_back(spread.join('/'));
            }
            result.servicesCpu = percent(servicesTicks, servicesTicksAfter);
            result.servicesDemand = demand(servicesDemand, servicesDemandAfter);
            result.servicesRss = RssMb(servicesPid);
            result.playersCpu = percent(selfTicks, selfTicksAfter);
            result.readersCpu = percent(readersTicks, readersTicksAfter);
            result.playersRss = RssMb(::getpid());
            result.publisherCpu = percent(publisherTicks, publisherTicksAfter);
            double ours = 0;
            for (double cpu : result.nodeCpu) ours += std::max(0.0, cpu);
            ours += std::max(0.0, result.servicesCpu) + std::max(0.0, result.playersCpu) +
                    std::max(0.0, result.publisherCpu);
            const double busyCores =
                (machineAfter.first - machineBefore.first) / (machineAfter.second - machineBefore.second) *
                double(std::thread::hardware_concurrency());
            result.othersCores = busyCores - ours / 100.0;
            result.load = std::max(load, LoadAverage());
            result.publisherRunning = publisher.state() == QProcess::Running;

            std::vector<double> rates;
            for (size_t i = 0; i < students.size(); ++i) {
                if (students[i].revoked) continue;
                const Player& player = *students[i].player;
                const double got = videoAfter[i] - videoBefore[i];
                rates.push_back(got / seconds);
                const double lag = lagAfter[i];
                if (!player.ended && got > 0 && lag >= 0) result.lag.push_back(lag);
                // Two pictures over for the window's edges; a player that got more had fallen behind and
                // catches up (its lag fell by more than a picture's time), or got pictures twice.
                if (got > kStreamFps * seconds + 2) {
                    ++result.faster;
                    if (lagBefore[i] >= 0 && lag >= 0 && lag < lagBefore[i] - 1000.0 / kStreamFps) ++result.catchingUp;
                }
                if (player.node >= 0) ++result.nodePlayers[size_t(player.node)];
                if (player.ended && player.packets == 0)
                    ++result.refused;
                else if (player.ended)
                    ++result.dropped;
                else if (got <= 0)
                    ++result.silent;
                else
                    ++result.ok;
            }
            result.videoHeaders = -headersBefore;
            result.repeated = -repeatedBefore;
            for (const Student& student : students) {
                result.videoHeaders += student.player->videoHeaders;
                result.repeated += student.player->repeated;
            }
            result.videoRate = Percentile(rates, 0.5);
            result.videoRateP95 = Percentile(rates, 0.95);
            result.listenOverflows = ListenOverflows() - overflowsBefore;
            for (const Student& student : students)
                if (student.player->ended && !student.revoked) {
                    ++result.endErrors[student.player->error];
                    result.endedAfter.push_back(student.player->endedMs);
                }
            revoke(students, first, &result, &teacher);
            print(result, services);
            results->push_back(result);
            if (result.stops(cpuLimit) && step != steps.back())
                std::printf("# %d node(s) of %d worker(s) stop at %d players; the larger steps are left out\n",
                            nodeCount, workers, step);
            if (result.stops(cpuLimit)) break;
        }
        if (breakEdge && services.nodes.size() > 1 && !g_interrupted) breakOneEdge(services, students, &teacher);
        // Players first, then the logins, then the services (with their nodes).
        for (Student& student : students) student.player.reset();
        Stop(publisher);
        return true;
    }

    static void printHeader() {
        std::printf(
            "%5s %9s %7s %5s %7s %7s %7s %8s %8s %8s %8s %8s %8s %7s  %s\n", "nodes", "ran/asked", "players",
            "ok", "refused", "dropped", "silent", "fps(p50)", "1st p50", "1st p95", "1st max", "play p50",
            "notify50", "notifyMx",
            "per node: cpu%(wanted%) rssMB players (by worker: its connections) (o = origin, e = edge)");
        std::fflush(stdout);
    }

    void print(const StepResult& r, const Services& services) const {
        QString perNode;
        for (size_t i = 0; i < r.nodeCpu.size(); ++i)
            perNode += QString("%1:%2%(%3%) %4MB %5%6  ")
                           .arg(services.nodes[int(i)].edge ? "e" : "o")
                           .arg(r.nodeCpu[i], 0, 'f', 1)
                           .arg(r.nodeDemand[i], 0, 'f', 0)
                           .arg(r.nodeRss[i], 0, 'f', 1)
                           .arg(r.nodePlayers[i])
                           .arg(r.nodeSpread[i].contains('/') ? " (by worker " + r.nodeSpread[i] + ")" : QString());
        std::printf("%5d %9s %7d %5d %7d %7d %7d %8.1f %8.0f %8.0f %8.0f %8.1f %8.1f %7.1f  %s\n", r.nodes,
                    qPrintable(r.ran), r.players, r.ok, r.refused, r.dropped, r.silent, r.videoRate,
                    Percentile(r.firstPacket, 0.5), Percentile(r.firstPacket, 0.95),
                    Percentile(r.firstPacket, 1), Percentile(r.playReply, 0.5), Percentile(r.notify, 0.5),
                    Percentile(r.notify, 1), qPrintable(perNode));
        std::printf("%5s %7s services %.1f%% (busiest thread wanted %.0f%%) %.0fMB, players' process %.1f%% (its %zu reading "
                    "threads %.1f%%, the rest logins and probes) %.0fMB, publisher %.1f%%, others %.2f cores, "
                    "load %.2f, notify failed %d, play open p50 %.0f ms, first video p50 %.0f ms%s\n",
                    "", "", r.servicesCpu, r.servicesDemand, r.servicesRss, r.playersCpu, rtmpplayers::Loops().size(),
                    r.readersCpu, r.playersRss, r.publisherCpu, r.othersCores, r.load, r.notifyFailed,
                    Percentile(r.opened, 0.5), Percentile(r.firstVideo, 0.5), r.publisherRunning ? "" : ", PUBLISHER ENDED");
        std::printf("%5s %7s pictures/s a player got p50 %.1f, p95 %.1f (the stream has %d); behind live at the window's end "
                    "p50 %.0f ms, p95 %.0f ms, max %.0f ms (%zu players); %d got more pictures than the stream, %d of them "
                    "catching up%s; %d video messages without a picture, %d pictures twice\n",
                    "", "", r.videoRate, r.videoRateP95, kStreamFps, Percentile(r.lag, 0.5), Percentile(r.lag, 0.95),
                    Percentile(r.lag, 1), r.lag.size(), r.faster, r.catchingUp,
                    r.faster > r.catchingUp ? ", THE REST NOT BEHIND" : "", r.videoHeaders, r.repeated);
        std::printf("%5s %7s first packet p50/p95 of the step's first fifth of players %.0f/%.0f ms, of its last fifth "
                    "%.0f/%.0f ms\n",
                    "", "", Percentile(r.firstPacketEarly, 0.5), Percentile(r.firstPacketEarly, 0.95),
                    Percentile(r.firstPacketLate, 0.5), Percentile(r.firstPacketLate, 0.95));
        // Every login is one local user's, a caller the services pace at each door: a login is a few requests
        // at the business and live doors, so past about a hundred logins a second the pace is theirs.
        std::printf(
            "%5s %7s logins before the plays: %d in %.1f s (%.0f/s; the services take one caller's requests "
            "at "
            "a door at most %d/s after a burst of %d)\n",
            "", "", r.logins, r.loginS, r.loginS > 0 ? r.logins / r.loginS : 0.0, kCallerRequestsPerSecond,
            kCallerBurst);
        QString ends;
        for (const auto& end : r.endErrors) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(end.first, text, sizeof text);
            ends += QString(" %1 \"%2\"").arg(end.second).arg(text);
        }
        std::printf("%5s %7s revoked: %zu players dropped after min %.0f ms, median %.0f ms, max %.0f ms%s\n", "", "",
                    r.revoked.size(), Percentile(r.revoked, 0), Percentile(r.revoked, 0.5), Percentile(r.revoked, 1),
                    r.revokedMissed ? qPrintable(QString(", %1 NOT DROPPED within 10 s").arg(r.revokedMissed)) : "");
        std::printf("%5s %7s listen queue overflows (machine-wide) %.0f%s\n", "", "", r.listenOverflows,
                    ends.isEmpty() ? ""
                                   : qPrintable(QString("; players ended:%1, after p50 %2 ms, min %3, max %4")
                                                    .arg(ends)
                                                    .arg(Percentile(r.endedAfter, 0.5), 0, 'f', 0)
                                                    .arg(Percentile(r.endedAfter, 0), 0, 'f', 0)
                                                    .arg(Percentile(r.endedAfter, 1), 0, 'f', 0)));
        std::fflush(stdout);
    }

private:
    // Runs the event loop for `ms`, emptying the pushes the live service sends to these logins.
    static void pump(int ms, const std::vector<LiveLinePeer*>& lines) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && !g_interrupted) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (LiveLinePeer* line : lines) line->socket().readAll();
            QThread::msleep(10);
        }
    }
};

std::vector<int> Numbers(const QString& text) {
    std::vector<int> numbers;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts)) numbers.push_back(part.toInt());
    return numbers;
}

// Each player holds three connections here (its business session, its live login, its play) besides what the
// bench itself keeps open: the soft limit of open files is raised to the hard one, and a hard limit below the
// need is said before anything starts. The services raise their own.
bool RaiseOpenFiles(int players, QString* error) {
    const rlim_t need = rlim_t(players) * 3 + 256;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= need) return true;
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < need)
        return *error =
                   QString(
                       "%1 players need about %2 open files, and this user may open at most %3 (its hard "
                       "limit, ulimit -Hn): raise it (e.g. nofile in /etc/security/limits.conf) or ask "
                       "for fewer players with --steps")
                       .arg(players)
                       .arg(need)
                       .arg(files.rlim_max),
               false;
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? need : files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
        return *error = QString("cannot raise the open-files limit to %1: %2")
                            .arg(files.rlim_cur)
                            .arg(strerror(errno)),
               false;
    return true;
}

// What the summary gives for a cell over its runs: min and median.
QString MinMedian(std::vector<double> values, int precision = 0) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return QString("%1/%2").arg(values.front(), 0, 'f', precision).arg(median, 0, 'f', precision);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGINT, [](int) { g_interrupted = 1; });
    std::signal(SIGTERM, [](int) { g_interrupted = 1; });
    std::signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_QUIET);
    avformat_network_init();
    std::vector<int> nodeCounts{1}, workerCounts{1, 2, 4}, steps{1000, 2000};
    int runs = 1;
    Bench bench;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--nodes") nodeCounts = Numbers(args[i + 1]);
        else if (args[i] == "--workers") workerCounts = Numbers(args[i + 1]);
        else if (args[i] == "--steps") steps = Numbers(args[i + 1]);
        else if (args[i] == "--runs") runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--window") bench.windowS = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--rate") bench.ratePerS = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--revoke") bench.revokeCount = std::max(0, args[i + 1].toInt());
        else if (args[i] == "--break-edge") bench.breakEdge = args[i + 1] == "1";
        else {
            std::fprintf(stderr, "media_fanout: unknown option %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    if (args.size() % 2 == 0) {
        std::fprintf(stderr, "usage: media_fanout [--nodes 1] [--workers 1,2,4] [--steps 1000,2000] [--runs N] "
                             "[--window S] [--rate PLAYERS_PER_S] [--revoke N] [--break-edge 1]\n");
        return 2;
    }
    std::sort(steps.begin(), steps.end());
    QString error;
    const int students = steps.back() + bench.revokeCount * int(steps.size());
    if (!RaiseOpenFiles(students, &error)) {
        std::fprintf(stderr, "media_fanout: %s\n", qPrintable(error));
        return 1;
    }
    if (!bench.prepare(students, &error)) {
        std::fprintf(stderr, "media_fanout: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("# media_fanout: %u cores, load %.2f at the start; players are RTMP readers in 2 threads, "
                "joining at %d/s; window %d s\n",
                std::thread::hardware_concurrency(), LoadAverage(), bench.ratePerS, bench.windowS);
    if (bench.ratePerS > kCallerRequestsPerSecond)
        std::printf(
            "# --rate %d: every play is a request to the live service, which takes one caller's (these "
            "players "
            "are all one) at most %d/s: the plays' pace is the services'\n",
            bench.ratePerS, kCallerRequestsPerSecond);
    Bench::printHeader();
    std::vector<StepResult> results;
    for (int run = 0; run < runs && !g_interrupted; ++run)
        for (int nodes : nodeCounts)
            for (int workers : workerCounts) {
                if (g_interrupted) break;
                if (!bench.run(nodes, workers, run, steps, &results, &error)) {
                    std::fprintf(stderr, "media_fanout: %d node(s) of %d worker(s), run %d: %s\n", nodes, workers,
                                 run + 1, qPrintable(error));
                    return 1;
                }
            }

    std::printf("\n# summary over %d run(s), min/median: first packet p50 and p95 (ms), video pictures/s a player "
                "got (p50), how far behind live the players were (p95 at the window's end, ms), all nodes' CPU %%, what the busiest node process wanted (ran + waited to run), the live "
                "service's CPU %%, revoked players dropped after (ms, median of the step); refused+dropped+silent "
                "in all runs\n",
                runs);
    std::printf("%5s %9s %7s %12s %12s %10s %12s %12s %10s %12s %12s %6s\n", "nodes", "ran/asked", "players",
                "1st p50", "1st p95", "fps", "lag p95 ms", "nodes %", "wanted %", "services %", "revoked ms",
                "lost");
    for (int nodes : nodeCounts)
        for (int workers : workerCounts) {
            int stop = 0;
            for (int step : steps) {
                std::vector<double> p50, p95, fps, lag, nodesCpu, demand, servicesCpu, revoked;
                int lost = 0, cells = 0;
                bool stops = false;
                for (const StepResult& r : results) {
                    if (r.nodes != nodes || r.workers != workers || r.players != step) continue;
                    ++cells;
                    p50.push_back(Percentile(r.firstPacket, 0.5));
                    p95.push_back(Percentile(r.firstPacket, 0.95));
                    fps.push_back(r.videoRate);
                    lag.push_back(Percentile(r.lag, 0.95));
                    double cpu = 0, wanted = 0;
                    for (size_t i = 0; i < r.nodeCpu.size(); ++i) {
                        cpu += std::max(0.0, r.nodeCpu[i]);
                        wanted = std::max(wanted, r.nodeDemand[i]);
                    }
                    nodesCpu.push_back(cpu);
                    demand.push_back(wanted);
                    servicesCpu.push_back(r.servicesCpu);
                    revoked.push_back(Percentile(r.revoked, 0.5));
                    lost += r.refused + r.dropped + r.silent + r.revokedMissed;
                    stops = stops || r.stops(bench.cpuLimit);
                }
                if (!cells) continue;
                if (stops && !stop) stop = step;
                std::printf("%5d %9s %7d %12s %12s %10s %12s %12s %10s %12s %12s %6d\n", nodes,
                            qPrintable(bench.ranAs[std::make_pair(nodes, workers)]), step,
                            qPrintable(MinMedian(p50)), qPrintable(MinMedian(p95)),
                            qPrintable(MinMedian(fps, 1)), qPrintable(MinMedian(lag)),
                            qPrintable(MinMedian(nodesCpu, 1)), qPrintable(MinMedian(demand, 0)),
                            qPrintable(MinMedian(servicesCpu, 1)), qPrintable(MinMedian(revoked, 0)), lost);
            }
            if (stop)
                std::printf("# %d node(s) of %d worker(s) stop at %d players (players refused, dropped or silent, or "
                            "a node process wanting %.0f%% of a core)\n",
                            nodes, workers, stop, bench.cpuLimit);
            else
                std::printf("# %d node(s) of %d worker(s) carried every step\n", nodes, workers);
        }
    // Worker counts asked for that ran alike are the same nodes measured again, not a comparison.
    for (int nodes : nodeCounts) {
        std::map<QString, QStringList> asked;  // the workers each node ran -> the counts asked that ran so
        for (int workers : workerCounts)
            if (bench.ranAs.count({nodes, workers}))
                asked[bench.ranAs[{nodes, workers}].section('/', 0, 0)] << QString::number(workers);
        for (const auto& same : asked)
            if (same.second.size() > 1)
                std::printf(
                    "# %d node(s): the runs asked for %s workers all ran %s a node (%s): their rows "
                    "measure the same nodes again and compare nothing\n",
                    nodes, qPrintable(same.second.join(", ")),
                    qPrintable(same.first == "1" ? "one process" : same.first + " workers"),
                    qPrintable(bench.fewerWhy));
    }
    return g_interrupted ? 130 : 0;
}
