#pragma once

// The media nodes (nginx children) a kelvora-services process started, found through /proc.
#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <algorithm>

#include <unistd.h>

inline QByteArray CommandLine(qint64 pid) {
    QFile cmdline(QString("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
}

// Processes whose parent is `parent` and whose program is nginx (a node's workers are "nginx" too).
inline QList<qint64> NginxProcesses(qint64 parent) {
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const int open = text.indexOf('('), close = text.lastIndexOf(')');
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (text.mid(open + 1, close - open - 1) == "nginx" && rest.size() > 1 &&
            rest[1].toLongLong() == parent)
            found << pid;
    }
    return found;
}

// The media nodes' nginx children of `parent`: one per node (the single process, or the master of its
// workers), without the inner origins of nodes with workers.
inline QList<qint64> NginxChildren(qint64 parent) {
    QList<qint64> found;
    for (qint64 pid : NginxProcesses(parent))
        if (!CommandLine(pid).contains("/inner.conf")) found << pid;
    return found;
}

// nginx's private directory, from its command line ("-p DIR/").
inline QString NginxDir(qint64 nginx) {
    // A master names itself "nginx: master process <its command line>", one string.
    const QList<QByteArray> args = CommandLine(nginx).replace('\0', ' ').simplified().split(' ');
    const int prefix = args.indexOf("-p");
    return prefix >= 0 && prefix + 1 < args.size() ? QString::fromLocal8Bit(args[prefix + 1]) : QString();
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A media node a process started: its pid, private directory and RTMP application; with workers, its
// inner origin's application and the workers' pids.
struct NginxNode {
    qint64 pid = 0;
    QString dir, base, inner;
    QString publish;  // a node with workers: its publishers' own server
    QString notify;  // where it reports: the live service's endpoint and the node's own path
    bool edge = false;
    QList<qint64> workers;
    qint64 innerPid = 0;
    // Every process of the node: its one process, or its master, workers and inner origin.
    QList<qint64> processes() const {
        QList<qint64> all = QList<qint64>{pid} + workers;
        if (innerPid) all << innerPid;
        return all;
    }
};

inline QList<NginxNode> NginxNodes(qint64 parent) {
    QList<NginxNode> nodes;
    static const QRegularExpression listen("listen 127\\.0\\.0\\.1:(\\d+);");
    for (qint64 pid : NginxChildren(parent)) {
        NginxNode node;
        node.pid = pid;
        node.dir = NginxDir(pid);
        const QString conf = QString::fromUtf8(ReadAll(node.dir + "/nginx.conf"));
        node.base = "rtmp://127.0.0.1:" + listen.match(conf).captured(1) + "/live";
        // The RTMP servers come before the http block: the players', then the publishers' when apart.
        QRegularExpressionMatchIterator servers = listen.globalMatch(conf.left(conf.indexOf("http {")));
        if (servers.hasNext()) servers.next();
        if (servers.hasNext()) node.publish = "rtmp://127.0.0.1:" + servers.next().captured(1) + "/live";
        static const QRegularExpression onPlay("on_play (\\S+)/on_play;");
        node.notify = onPlay.match(conf).captured(1);
        // An origin with workers pulls too, but from its own inner origin, to which it also pushes.
        node.edge = conf.contains(" pull ") && !conf.contains(" push ");
        const QString inner = QString::fromUtf8(ReadAll(node.dir + "/inner.conf"));
        // Only where it listens on loopback: on its socket in the folder it is the node's user's alone.
        const QRegularExpressionMatch innerPort = listen.match(inner);
        if (innerPort.hasMatch()) node.inner = "rtmp://127.0.0.1:" + innerPort.captured(1) + "/live";
        node.workers = NginxProcesses(pid);
        for (qint64 other : NginxProcesses(parent))
            if (other != pid && NginxDir(other) == node.dir) node.innerPid = other;
        nodes << node;
    }
    return nodes;
}

// The processes that serve a node's players, read from the running node: its workers, or its one process.
inline int NginxWorkerCount(const NginxNode& node) { return std::max(1, int(node.workers.size())); }

// What a node runs, read from its processes.
inline QString NginxNodeShape(const NginxNode& node) {
    if (node.workers.isEmpty()) return "1 process, its own worker";
    return QString("%1 processes: a master and %2 workers%3")
        .arg(node.processes().size())
        .arg(node.workers.size())
        .arg(node.innerPid ? " and its inner origin" : "");
}

inline bool RunsAsRoot(qint64 pid) {
    for (const QByteArray& line : ReadAll(QString("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("Uid:")) return line.mid(4).simplified().split(' ').value(1) == "0";
    return false;
}

// Why a node of kelvora-services `services` may run fewer workers than it was asked for.
inline QString FewerWorkersWhy(qint64 services) {
    return RunsAsRoot(services)
               ? "started by root, kelvora-services keeps a node that pulls from none to one process"
               : "kelvora-services' log says why";
}

// The inodes of the sockets process `pid` holds open.
inline QSet<QByteArray> SocketInodes(qint64 pid) {
    QSet<QByteArray> sockets;
    const QString fds = QString("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t size = ::readlink(QFile::encodeName(fds + "/" + fd).constData(), target, sizeof target - 1);
        const QByteArray name(target, size > 0 ? int(size) : 0);
        if (name.startsWith("socket:[")) sockets << name.mid(8, name.size() - 9);
    }
    return sockets;
}

// How many connections process `pid` has taken on its Unix socket `path`.
inline int UnixConnections(qint64 pid, const QString& path) {
    const QSet<QByteArray> sockets = SocketInodes(pid);
    int count = 0;
    for (const QByteArray& line : ReadAll("/proc/net/unix").split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Num RefCount Protocol Flags Type St Inode Path; St 03: connected
        if (fields.size() > 7 && fields[5] == "03" && sockets.contains(fields[6]) &&
            QString::fromLocal8Bit(fields[7]) == path)
            ++count;
    }
    return count;
}

// The established TCP connections process `pid` holds open, as (local port, remote port).
inline QList<QPair<int, int>> TcpConnections(qint64 pid) {
    const QSet<QByteArray> sockets = SocketInodes(pid);
    QList<QPair<int, int>> connections;
    auto port = [](const QByteArray& address) { return address.mid(address.lastIndexOf(':') + 1).toInt(nullptr, 16); };
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        for (const QByteArray& line : ReadAll(table).split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode; 01: established
            if (fields.size() < 10 || fields[3] != "01" || !sockets.contains(fields[9])) continue;
            connections << qMakePair(port(fields[1]), port(fields[2]));
        }
    }
    return connections;
}

// The remote ports of the TCP connections process `pid` holds open: which node a client plays from.
inline QList<int> RemotePorts(qint64 pid) {
    QList<int> ports;
    for (const auto& connection : TcpConnections(pid)) ports << connection.second;
    return ports;
}
