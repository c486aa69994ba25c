#include "mediaserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log.h"
#include "nodecontrol.h"
#include "nodewatch.h"
#include "privatefile.h"

namespace {
// A node's nginx that lives is waited for this long: on a busy two-core machine its start has taken
// more than 10 s, and a slow node taken for a dead one costs the class its media.
const int kReadyTimeoutMs = 60000;
// A restart that waits longer for its nginx says what it waits for, again this often.
const int kWaitToldMs = 2000;
const int kStopTimeoutMs = 3000;
const int kPortAttempts = 3;

}  // namespace

// The ports of one node, bound here until nginx takes them: its RTMP port on the listen address, and after
// it the control location (+1) and, with an inner origin, the inner origin (+2) on loopback and the
// publishers' server (+3) on the listen address. Held together, none of them can be handed to another
// node or connection between the choice and nginx's bind.
class HeldPorts {
public:
    // `wanted`: the RTMP port to try first (a restart's), 0 for any.
    bool hold(const QHostAddress& listen, bool inner, quint16 wanted) {
        const int count = inner ? 4 : 2;
        for (int attempt = 0; attempt < 50; ++attempt) {
            release();
            const quint16 first = attempt == 0 ? wanted : 0;
            if (attempt == 0 && !wanted) continue;
            if (!m_held[0].listen(listen, first)) continue;
            const quint16 base = m_held[0].serverPort();
            if (int(base) + count - 1 > 65535) continue;
            bool all = true;
            for (int i = 1; i < count && all; ++i)
                all = m_held[i].listen(i == 3 ? listen : QHostAddress(QHostAddress::LocalHost),
                                       quint16(base + i));
            if (all) {
                m_base = base;
                return true;
            }
        }
        release();
        return false;
    }
    quint16 base() const { return m_base; }
    void release() {
        for (QTcpServer& held : m_held) held.close();
        m_base = 0;
    }

private:
    QTcpServer m_held[4];
    quint16 m_base = 0;
};

namespace {
// The inodes of the listening TCP sockets on `port`.
QSet<QByteArray> ListeningInodes(quint16 port) {
    QSet<QByteArray> inodes;
    const QByteArray hex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly)) continue;
        file.readLine();
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // local address, remote address, state (0A: listening), ..., inode
            if (fields.size() > 9 && fields[1].endsWith(':' + hex) && fields[3] == "0A") inodes << fields[9];
        }
    }
    return inodes;
}
}  // namespace

QList<QByteArray> MediaServer::processStat(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

int MediaServer::socketDescriptor(qint64 pid, const QSet<QByteArray>& inodes) {
    if (inodes.isEmpty() || pid <= 0) return -1;
    const QString fds = QString("/proc/%1/fd").arg(pid);
    if (!QFileInfo(fds).isReadable()) return -2;
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char link[64];
        const ssize_t size = ::readlink(QFile::encodeName(fds + '/' + fd).constData(), link, sizeof link);
        const QByteArray target(link, size > 0 ? int(size) : 0);
        if (target.startsWith("socket:[") && inodes.contains(target.mid(8).chopped(1))) return fd.toInt();
    }
    return -1;
}

namespace {
// The descriptor of `pid` that listens on TCP `port`, or -1; -2 when its descriptors cannot be read.
int ListenerFd(qint64 pid, quint16 port) { return MediaServer::socketDescriptor(pid, ListeningInodes(port)); }
}  // namespace

bool MediaServer::listensOn(qint64 pid, const QString& socket) {
    QSet<QByteArray> inodes;
    QFile table("/proc/net/unix");
    if (!table.open(QIODevice::ReadOnly)) return false;
    table.readLine();
    const QByteArray path = QFile::encodeName(socket);
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        // Num RefCount Protocol Flags Type St Inode Path; a listener's flags hold __SO_ACCEPTCON.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 7 && fields[7] == path && fields[3] == "00010000") inodes << fields[6];
    }
    return socketDescriptor(pid, inodes) >= 0;
}

bool MediaServer::listensOn(qint64 pid, quint16 port) {
    const int fd = ListenerFd(pid, port);
    // Where another user's processes are hidden, a listener is all that can be told.
    return fd >= 0 || (fd == -2 && !ListeningInodes(port).isEmpty());
}

bool MediaServer::noDelayOnListener(qint64 pid, quint16 port) {
    const int fd = ListenerFd(pid, port);
    if (fd < 0) {
        errno = fd == -2 ? EACCES : ENOENT;
        return false;
    }
    const int process = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (process < 0) return false;
    const int listener = int(::syscall(SYS_pidfd_getfd, process, fd, 0));
    ::close(process);
    if (listener < 0) return false;
    const int one = 1;
    const bool set = ::setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
    ::close(listener);
    return set;
}

namespace {
// Files a node holds beside its connections: its logs, listening socket and notification requests.
const rlim_t kFileMargin = 64;

// What the open-file limit allows the node: its connections less the margin.
int Connections(int wanted, rlim_t openFiles) {
    return int(std::max<rlim_t>(
        256, std::min<rlim_t>(rlim_t(wanted), openFiles > kFileMargin ? openFiles - kFileMargin : 0)));
}

int OpenFiles(int connections) { return connections + int(kFileMargin); }

// host:port as nginx's listen takes it.
QString Endpoint(const QString& host, quint16 port) {
    const QString address = host.contains(':') ? '[' + host + ']' : host;
    return address + ':' + QString::number(port);
}

// The start time of a process (clock ticks after boot), 0 when it is not running: with the pid it names
// one process, not a later one that got the same pid.
qulonglong ProcessStart(qint64 pid) {
    const QList<QByteArray> fields = MediaServer::processStat(pid);
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

const char kOwnerFile[] = "/owner";
// What of nginx's output and error log is read for its last line: a node that did not start wrote little.
const qint64 kMaxOutputBytes = 16 << 20;

// nginx's standard output and error, appended to (`flags`: O_TRUNC to start it again): only a file, never
// one a link leads to or a FIFO, which would hold the services up.
int OpenOutput(const QString& dir, int flags) {
    const int out = ::open(QFile::encodeName(dir + "/nginx.out").constData(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | flags, 0600);
    struct stat info {};
    if (out >= 0 && (::fstat(out, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(out);
        return -1;
    }
    return out;
}

// Where the nodes' private folders go: the user's temporary folder, unless its path holds what nginx's
// configuration reads as syntax (white space, quotes, ;, braces, #, $), since the folder's paths are written
// into it as they are.
QString FolderBase() {
    static const QRegularExpression syntax(R"([\s"'\\;{}#$])");
    const QString temp = QDir::tempPath();
    return temp.contains(syntax) ? QStringLiteral("/tmp") : temp;
}

// Private folders left by a media server whose owner ended without removing them (killed): their
// configuration and logs name streams and keys, so they go at the next start.
void RemoveLeftFolders() {
    const QDir temp(FolderBase());
    for (const QFileInfo& entry :
         temp.entryInfoList({"kelvora-media-*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isSymLink() || entry.ownerId() != ::getuid()) continue;
        QByteArray owner;
        QString why;
        const QList<QByteArray> words = ReadFile(entry.filePath() + kOwnerFile, 64, &owner, &why)
                                            ? owner.split(' ')
                                            : QList<QByteArray>();
        bool pid = false, start = false;
        if (words.size() == 2) {
            words[0].toLongLong(&pid);
            words[1].toULongLong(&start);
        }
        bool alive;
        if (pid && start) {
            alive = ProcessStart(words[0].toLongLong()) != 0 &&
                    ProcessStart(words[0].toLongLong()) == words[1].toULongLong();
        } else {
            // Without a whole owner file (an earlier version wrote it in place) it may be one being made just
            // now: only an old one is left behind.
            alive = entry.lastModified().secsTo(QDateTime::currentDateTime()) < 60;
        }
        if (alive) continue;
        if (QDir(entry.filePath()).removeRecursively())
            LogWrite(LOG_NOTE, "media server: removed %s, left by an earlier run",
                     qPrintable(entry.filePath()));
    }
}

// The files a node's process opens, all in its own folder: nginx falls back to compiled-in paths under
// /var for any not named here, which an ordinary user cannot write and other users may read. `name` tells
// the processes of one folder apart.
QString FileLines(const QString& dir, const QString& name) {
    return QString(
               "pid %1/%2.pid;\n"
               "lock_file %1/%2.lock;\n"
               "error_log %1/error.log notice;\n")
        .arg(dir, name);
}

// The RTMP access log: nginx-rtmp's default one is in its "combined" format, whose query carries the
// login's key and the relays' page URL (the credential).
QString RtmpAccessLog(const QString& dir) {
    return QString(
               "    log_format nokeys '$remote_addr [$time_local] $command \"$app\" \"$name\" "
               "$bytes_received $bytes_sent $session_readable_time';\n"
               "    access_log %1/access.log nokeys;\n")
        .arg(dir);
}

// The size of the chunks a node cuts its messages into. nginx-rtmp writes each chunk with a call of its own,
// and each relay between a node's processes wakes its reader per chunk: at 4 KiB a picture took several of
// each at every hop. 16 KiB carries most pictures whole; a message's buffers are shared by all its players.
const int kNodeChunkSize = 16384;

// One RTMP server block: who connects, publishes and plays is asked of `notify`; `relay` holds the
// application's push or pull lines. No on_disconnect: nginx posts one for every connection it ends, each of
// a flood of half-finished handshakes too: the services count places from connects, plays and publishes and
// their ends.
QString RtmpServer(const QString& listen, const QString& notify, const QString& application,
                   const QString& relay) {
    return QString(
               "    server {\n"
               "        listen %1;\n"
               "        chunk_size %5;\n"
               "        timeout 10s;\n"
               "        notify_method post;\n"
               "        on_connect %2/on_connect;\n"
               "        application %3 {\n"
               "            live on;\n"
               "            record off;\n"
               "            notify_method post;\n"
               "            on_publish %2/on_publish;\n"
               "            on_play %2/on_play;\n"
               "            on_publish_done %2/on_publish_done;\n"
               "            on_play_done %2/on_play_done;\n"
               "            drop_idle_publisher 10s;\n"
               "%4"
               "        }\n"
               "    }\n")
        // single pass: nothing inserted is read again
        .arg(listen, notify, application, relay, QString::number(kNodeChunkSize));
}
}  // namespace

QString MediaServer::configuration(const Options& options, const QString& dir, const Ports& ports,
                                   int connections) {
    // One process (master_process off) when the node has one worker: nothing is left behind when it is
    // killed. A connection that has not done its handshake within `timeout` is dropped. Who may publish or
    // play is asked once; a grant or login withdrawn later is dropped through the control location below.
    // The error log stays at notice: nginx's info lines carry each client's query (its key) and the relays'
    // page URL (the credential). The RTMP module takes no `reuseport` on its listen: a node's workers share
    // one socket and the kernel wakes one waiting worker per connection.
    const QString& notify = options.notifyBase;
    const int workers = std::max(1, options.workers);
    QString relay;
    // Over TCP each relay stalls about 40 ms twice as it starts (nginx-rtmp leaves Nagle on and the inner
    // origin delays its ACK), which a player on a worker without the stream waits through.
    const QString inner = ports.innerSocket.isEmpty()
                              ? "rtmp://127.0.0.1:" + QString::number(ports.inner) + "/live"
                              : "rtmp://unix:" + ports.innerSocket + ":/live";
    if (!options.pullFrom.isEmpty())
        relay = QString("            pull %1 pageUrl=%2 flashVer=kelvora-relay;\n")
                    .arg(options.pullFrom, options.relayCredential);
    else if (ports.inner)
        // Each publish goes on to the inner origin; a worker without the stream pulls it from there.
        relay = QString(
                    "            push %1 pageUrl=%2 flashVer=kelvora-relay;\n"
                    "            pull %1 pageUrl=%2 flashVer=kelvora-relay;\n")
                    .arg(inner, options.relayCredential);
    // A worker's pull holds the stream's name in its server: a publisher arriving at that worker afterwards
    // was refused ("Already publishing"), and players usually come first. So publishers are given a server of
    // their own, whose streams are apart from the players' and only pushed on to the inner origin.
    QString publishServer;
    if (ports.publish)
        publishServer = RtmpServer(Endpoint(options.listen, ports.publish), notify, options.application,
                                   QString("            push %1 pageUrl=%2 flashVer=kelvora-relay;\n")
                                       .arg(inner, options.relayCredential));
    // The server blocks are joined in, not put through arg(): a credential may hold '%'.
    const QString head = QString(
                             "load_module %1;\n"
                             "daemon off;\n"
                             "master_process %2;\n"
                             "worker_processes %3;\n"
                             "%4"
                             "worker_rlimit_nofile %5;\n"
                             "events { worker_connections %6; }\n"
                             "rtmp {\n"
                             "%7")
                             .arg(options.rtmpModule, workers > 1 ? "on" : "off", QString::number(workers),
                                  FileLines(dir, "nginx"), QString::number(OpenFiles(connections)),
                                  QString::number(connections), RtmpAccessLog(dir));
    // The live service's control of the node, under a secret path: on loopback for a node started here
    // (other local users reach loopback too). Each worker holds its own sessions: with workers the port is
    // shared out among them by the kernel, and "worker" says which one answers. "master" answers the pid
    // file, which a restart rewrites; "alive/PID" whether that process is there, which tells a master killed
    // alone (its orphaned workers answer on) from wherever the services run.
    const QString control =
        QString(
            "http {\n"
            "    client_body_temp_path %1/http-body;\n"
            "    proxy_temp_path %1/http-proxy;\n"
            "    fastcgi_temp_path %1/http-fastcgi;\n"
            "    uwsgi_temp_path %1/http-uwsgi;\n"
            "    scgi_temp_path %1/http-scgi;\n"
            // The live service keeps one connection per worker for the whole run: nginx would close it
            // after keepalive_time (an hour unless told), with the commands queued behind.
            "    keepalive_timeout 1d;\n"
            "    keepalive_time 1d;\n"
            "    keepalive_requests 1000000000;\n"
            // Only the live service's address is served; anyone else's connection is
            // closed unanswered (444), without an error.log line each, and one address
            // holds few connections.
            "    map $remote_addr $kv_refused { default 1; \"%5\" 0; }\n"
            // Only refusals are logged, without the query or the secret.
            "    map $uri $kv_refused_path { \"~^%4(?<kv_rest>/.*)?$\" \"/SECRET$kv_rest\"; "
            "default $uri; }\n"
            "    log_format nokeys '$time_iso8601 $remote_addr $request_method $kv_refused_path';\n"
            "    access_log %1/refused.log nokeys if=$kv_refused;\n"
            "    limit_conn_zone $binary_remote_addr zone=kv_control:1m;\n"
            "    server {\n"
            "        listen %2%3;\n"
            "        client_header_timeout 5s;\n"
            "        limit_conn kv_control 16;\n"
            "        if ($kv_refused) { return 444; }\n"
            "        location %4/control/ { rtmp_control all; }\n"
            "        location = %4/worker { return 200 \"$pid\"; }\n"
            "        location = %4/master { default_type text/plain; alias %1/nginx.pid; }\n"
            "        location ~ ^%4/alive/([0-9]+)$ { if (!-d /proc/$1) { return 410 \"$pid\"; } "
            "return 200 \"$pid\"; }\n"
            "        location / { return 404; }\n"
            "    }\n"
            "}\n")
            .arg(dir, Endpoint(options.controlListen, ports.control), workers > 1 ? " reuseport" : "",
                 QString::fromLatin1(ports.controlPath), options.controlFrom);
    return head + RtmpServer(Endpoint(options.listen, ports.rtmp), notify, options.application, relay) +
           publishServer + "}\n" + control;
}

QString MediaServer::innerConfiguration(const Options& options, const QString& dir, const Ports& ports) {
    // On its socket alone when it has one: a loopback port would let any local user fill its connections.
    const QString listen = ports.innerSocket.isEmpty() ? "127.0.0.1:" + QString::number(ports.inner)
                                                       : "unix:" + ports.innerSocket;
    return QString(
               "load_module %1;\n"
               "daemon off;\n"
               "master_process off;\n"
               "worker_processes 1;\n"
               "%2"
               "events { worker_connections 1024; }\n"
               "rtmp {\n"
               "%3"
               "    server {\n"
               "        listen %4;\n"
               "        chunk_size %6;\n"
               "        timeout 10s;\n"
               "        notify_method post;\n"
               "        on_connect %5/inner/on_connect;\n"
               "        application live {\n"
               "            live on;\n"
               "            record off;\n"
               "            notify_method post;\n"
               "            on_publish %5/inner/on_publish;\n"
               "            on_play %5/inner/on_play;\n"
               "            drop_idle_publisher 10s;\n"
               "        }\n"
               "    }\n"
               "}\n")
        .arg(options.rtmpModule, FileLines(dir, "inner"), RtmpAccessLog(dir), listen, options.notifyBase,
             QString::number(kNodeChunkSize));
}

namespace {
// Starts nginx with `conf`, its output to `out`. `group`: in a process group of its own (a master with
// workers), which its keeper ends. Everything the child needs is made before fork: between fork and exec
// only async-signal-safe calls.
pid_t Spawn(const QString& nginx, const QString& dir, const QString& conf, int out, rlim_t openFiles,
            bool group) {
    const QByteArray program = QFile::encodeName(nginx);
    std::vector<QByteArray> args = {program,
                                    "-p",
                                    QFile::encodeName(dir + "/"),
                                    "-c",
                                    QFile::encodeName(conf),
                                    "-e",
                                    QFile::encodeName(dir + "/error.log")};
    std::vector<char*> argv;
    for (QByteArray& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent is already gone
        if (group) ::setpgid(0, 0);
        const rlimit raised{openFiles, files.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &raised);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in);
    if (pid > 0 && group) ::setpgid(pid, pid);  // whichever of the two runs first
    return pid;
}

// A process in `group` that waits for end-of-file on a pipe whose only writer is this process, then kills
// the group (itself included): a master's workers do not end with their master, nor does a master killed
// with this process take them along. It forks without exec, so it makes only system calls. It runs only
// once it is in the group: one left in this process's group would kill this process and its group's other
// members of the same user (a master that ended at once and was reaped before the keeper joined took its
// group along). The caller has not reaped the master yet, so its group is there to join.
pid_t StartKeeper(pid_t group, int* writeEnd) {
    int pipe[2], joined[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
    if (::pipe2(joined, O_CLOEXEC) != 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const char in = ::setpgid(0, group) == 0 ? 1 : 0;
        (void)!::write(joined[1], &in, 1);
        if (!in) ::_exit(0);
        if (pipe[0] != 3) ::dup2(pipe[0], 3);
        ::syscall(SYS_close_range, 4u, ~0u, 0u);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        char byte;
        for (;;) {
            const ssize_t got = ::read(3, &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR)) break;
        }
        ::kill(0, SIGKILL);
        ::_exit(0);
    }
    ::close(pipe[0]);
    ::close(joined[1]);
    char in = 0;
    if (pid > 0) {
        ssize_t got;
        do got = ::read(joined[0], &in, 1);
        while (got < 0 && errno == EINTR);
        if (got != 1) in = 0;
    }
    ::close(joined[0]);
    if (pid < 0 || !in) {
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        ::close(pipe[1]);
        return -1;
    }
    *writeEnd = pipe[1];
    return pid;
}

// Waits for `pid` to end, up to `timeoutMs`; true when it has (or is not a child).
bool Reap(pid_t pid, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (timer.elapsed() >= timeoutMs) return false;
        QThread::msleep(20);
    }
}

void Terminate(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!Reap(pid, kStopTimeoutMs)) {
        ::kill(pid, SIGKILL);
        Reap(pid, kStopTimeoutMs);
    }
}
}  // namespace

QByteArray MediaServer::makeSecret() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray secret;
    for (int i = 0; i < 24; ++i) secret += kAlphabet[QRandomGenerator::system()->bounded(62)];
    return secret;
}

MediaServer::MediaServer(QObject* parent) : QObject(parent) {}

MediaServer::~MediaServer() { stop(); }

QString MediaServer::defaultNginx() { return "/usr/sbin/nginx"; }

QString MediaServer::defaultRtmpModule() { return "/usr/lib/nginx/modules/ngx_rtmp_module.so"; }

QString MediaServer::rtmpBase() const {
    if (!m_port) return {};
    const QString host = m_options.listen.contains(':') ? '[' + m_options.listen + ']' : m_options.listen;
    return QString("rtmp://%1:%2/%3").arg(host).arg(m_port).arg(m_options.application);
}

QString MediaServer::publishBase() const {
    if (!m_publishPort) return rtmpBase();
    const QString host = m_options.listen.contains(':') ? '[' + m_options.listen + ']' : m_options.listen;
    return QString("rtmp://%1:%2/%3").arg(host).arg(m_publishPort).arg(m_options.application);
}

QString MediaServer::folder() const { return m_life != Life::Stopped && m_dir ? m_dir->path() : QString(); }

// The cores this process may run on, not the machine's: a service held to two cores (a container, taskset)
// gets two workers.
int MediaServer::defaultWorkers() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int usable =
        sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : QThread::idealThreadCount();
    return std::clamp(usable, 1, 4);
}

bool MediaServer::start(const Options& options, QString* error) {
    stop();
    m_ended.clear();
    m_options = options;
    m_options.workers = std::clamp(options.workers, 1, 64);
    // Started by root, nginx runs its workers as nobody, who cannot enter the node's folder: they would
    // reach their inner origin only on a loopback port any local user can fill. One worker needs none.
    const int warning = options.quietStart ? LOG_DEBUG : LOG_WARMING;
    if (m_options.workers > 1 && m_options.pullFrom.isEmpty() && ::geteuid() == 0) {
        LogWrite(
            warning,
            "media server: run as root, the node keeps one worker process instead of %d (its workers "
            "would meet on a port every local user reaches); run kelvora-services as an ordinary user for "
            "more",
            m_options.workers);
        m_options.workers = 1;
    }
    m_options.controlListen = "127.0.0.1";
    m_options.controlFrom = "127.0.0.1";
    if (!installed(options, error)) return false;
    RemoveLeftFolders();
    if (FolderBase() != QDir::tempPath())
        LogWrite(LOG_NOTE, "media server: %s cannot be named in nginx's configuration, its folder is in %s",
                 qPrintable(QDir::tempPath()), qPrintable(FolderBase()));
    m_dir = std::make_unique<QTemporaryDir>(FolderBase() + "/kelvora-media-XXXXXX");
    // Written aside and renamed in, so that another run of this user never reads it empty or in part.
    if (!m_dir->isValid() ||
        !QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !WritePrivateFile(m_dir->path() + kOwnerFile, QByteArray::number(::getpid()) + ' ' +
                                                          QByteArray::number(ProcessStart(::getpid())))) {
        *error = "cannot make a private directory for nginx";
        m_dir.reset();
        return false;
    }
    // Ports held here are let go just before nginx binds them: another program may take one in between, and
    // nginx then ends at start. Other ports are tried.
    const bool inner = m_options.workers > 1 && m_options.pullFrom.isEmpty();
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        HeldPorts held;
        if (!held.hold(QHostAddress(options.listen), inner, attempt == 0 ? options.port : 0)) {
            *error = "no free ports for a media node on " + options.listen;
            break;
        }
        if (attempt == 0 && options.port && held.base() != options.port)
            LogWrite(warning,
                     "media server: port %d or those after it are taken, the node moves to %d: "
                     "running clients are given the new address when they ask again",
                     int(options.port), int(held.base()));
        // launch() lets the ports go to nginx: the number is taken first.
        const quint16 port = held.base();
        if (launch(held, error)) {
            m_life = Life::Running;
            m_restarts = m_innerRestarts = 0;
            m_servingSince.start();
            m_innerServingSince.start();
            m_watch = new QTimer(this);
            connect(m_watch, &QTimer::timeout, this, &MediaServer::checkAlive);
            m_watch->start(500);
            m_retry = new QTimer(this);
            m_retry->setSingleShot(true);
            connect(m_retry, &QTimer::timeout, this, &MediaServer::restart);
            m_poll = new QTimer(this);
            connect(m_poll, &QTimer::timeout, this, &MediaServer::pollReady);
            LogWrite(LOG_NOTE, "media server: nginx (pid %d, %d worker%s) serves %s%s", int(m_pid),
                     m_options.workers, m_options.workers == 1 ? "" : "s", qPrintable(rtmpBase()),
                     options.pullFrom.isEmpty() ? "" : " and pulls from the origin");
            return true;
        }
        LogWrite(warning, "media server: nginx did not start on port %d (%s)%s", int(port),
                 qPrintable(*error), attempt + 1 < kPortAttempts ? ", trying other ports" : "");
        stop();
    }
    m_dir.reset();
    return false;
}

bool MediaServer::installed(const Options& options, QString* why) {
    if (!QFileInfo(options.nginx).isFile() || !QFileInfo(options.nginx).isExecutable()) {
        *why = "nginx not found (" + options.nginx + ")";
        return false;
    }
    if (!QFileInfo(options.rtmpModule).isFile()) {
        *why = "nginx's RTMP module not found (" + options.rtmpModule + ")";
        return false;
    }
    return true;
}

bool MediaServer::launch(HeldPorts& held, QString* error) {
    if (!spawn(held, error) || !waitReady(error)) return false;
    afterReady();
    return true;
}

bool MediaServer::spawn(HeldPorts& held, QString* error) {
    const QString dir = m_dir->path();
    const bool workers = m_options.workers > 1;
    Ports ports;
    ports.rtmp = held.base();
    ports.control = quint16(ports.rtmp + 1);
    ports.inner = workers && m_options.pullFrom.isEmpty() ? quint16(ports.rtmp + 2) : 0;
    ports.publish = ports.inner ? quint16(ports.rtmp + 3) : 0;
    ports.controlPath = "/" + makeSecret();
    // The workers reach their inner origin by a socket in the folder only this user can enter, and it
    // listens nowhere else: nginx-rtmp takes a connection there for one of its own and reports it to nobody.
    // Started by root, nginx would run its workers as nobody, who cannot enter the folder, and no folder or
    // socket could tell them apart from other processes of nobody (nginx asks no peer's credentials): a node
    // started by root has one worker and no inner origin (start). A relay's address ends the path at its
    // first ':'.
    const QString socket = dir + "/inner.sock";
    if (ports.inner && ::geteuid() != 0 && socket.toLocal8Bit().size() < int(sizeof(sockaddr_un::sun_path)) &&
        !socket.contains(':'))
        ports.innerSocket = socket;
    // Each process is started with its open-file limit raised (worker_rlimit_nofile raises only the
    // workers').
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const int connections = Connections(m_options.connections, files.rlim_max);
    if (connections < m_options.connections)
        LogWrite(LOG_WARMING, "media server: the open-file limit (%llu) allows only %d of %d connections",
                 static_cast<unsigned long long>(files.rlim_max), connections, m_options.connections);
    m_connections = connections;
    const rlim_t openFiles = std::min<rlim_t>(files.rlim_max, rlim_t(OpenFiles(connections)));
    auto write = [&](const QString& name, const QString& text) {
        // Made again at each start: no wait on the disk for it.
        if (WritePrivateFile(dir + "/" + name, text.toUtf8(), false)) return true;
        *error = "cannot write " + dir + "/" + name;
        return false;
    };
    if (!write("nginx.conf", configuration(m_options, dir, ports, connections)) ||
        (ports.inner && !write("inner.conf", innerConfiguration(m_options, dir, ports))))
        return false;

    const int out = OpenOutput(dir, O_TRUNC);
    if (out < 0) {
        *error = "cannot open nginx's output file";
        return false;
    }
    held.release();
    if (ports.inner) m_innerPid = Spawn(m_options.nginx, dir, dir + "/inner.conf", out, 1024 + 64, false);
    m_pid = Spawn(m_options.nginx, dir, dir + "/nginx.conf", out, openFiles, workers);
    if (m_pid > 0 && workers) m_keeperPid = StartKeeper(m_pid, &m_keeperFd);
    ::close(out);
    if (m_pid <= 0 || m_innerPid < 0 || (workers && m_keeperPid <= 0)) {
        if (m_pid < 0) m_pid = 0;
        if (m_innerPid < 0) m_innerPid = 0;
        *error = "cannot start nginx";
        return false;
    }
    m_port = ports.rtmp;
    m_controlPort = ports.control;
    m_innerPort = ports.innerSocket.isEmpty() ? ports.inner : 0;
    m_innerSocket = ports.innerSocket;
    m_publishPort = ports.publish;
    m_controlPath = ports.controlPath;
    return true;
}

void MediaServer::afterReady() {
    // Connections take a listener's TCP_NODELAY. nginx-rtmp never sets it, and its writes then wait for the
    // peer's delayed acknowledgement of the one before: some 40 ms at every connect of a publisher or a
    // relay, and on the players' port for a picture sent behind a sound frame or a chunk not yet
    // acknowledged, often at every picture once a relay stands between. A copy of nginx's listener (its
    // parent may take one) gets it here.
    QList<std::pair<pid_t, quint16>> listeners;
    if (!m_innerOnly) listeners.append({m_pid, m_port});
    if (m_publishPort && !m_innerOnly) listeners.append({m_pid, m_publishPort});
    if (m_innerPort) listeners.append({m_innerPid, m_innerPort});
    for (const auto& [pid, port] : listeners)
        if (!noDelayOnListener(pid, port))
            LogWrite(LOG_NOTE,
                     "media server: Nagle's algorithm stays on for port %d (%s), connects there are slower",
                     int(port), std::strerror(errno));
    if (m_innerOnly) return;
    m_control =
        new NodeControl("127.0.0.1", m_controlPort, m_controlPath, m_options.workers, rtmpBase(), this);
    NodeWatch::Options watch;
    watch.master = m_pid;
    watch.listen = m_options.listen;
    watch.ports = {m_port};
    if (m_publishPort) watch.ports.append(m_publishPort);
    watch.perCaller = NodeWatch::capFor(m_connections, m_options.workers);
    m_watchPorts = std::make_unique<NodeWatch>(watch);
}

bool MediaServer::waitReady(QString* error) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        switch (readyStep(error)) {
            case Ready::Yes:
                return true;
            case Ready::Failed:
                return false;
            case Ready::Waiting:
                break;
        }
        if (timer.elapsed() >= kReadyTimeoutMs) return readyStep(error, true) == Ready::Yes;
        QThread::msleep(50);
    }
}

MediaServer::Ready MediaServer::readyStep(QString* error, bool last, QString* awaited) {
    for (pid_t* pid : {&m_pid, &m_innerPid}) {
        int status = 0;
        if (*pid > 0 && ::waitpid(*pid, &status, WNOHANG) == *pid) {
            *pid = 0;
            *error = "nginx ended at start: " + lastLogLine();
            return Ready::Failed;
        }
    }
    // Each port must be held by its own process: an answer on a port proves nothing when another process
    // (another node's inner origin, say) took it first. An inner origin started again alone is all there is
    // to wait for.
    QList<std::pair<pid_t, quint16>> waiting;
    if (!m_innerOnly) {
        waiting = {{m_pid, m_port}, {m_pid, m_controlPort}};
        if (m_publishPort) waiting.append({m_pid, m_publishPort});
    }
    if (m_innerPort) waiting.append({m_innerPid, m_innerPort});
    for (const auto& [pid, port] : waiting) {
        if (listensOn(pid, port)) continue;
        if (awaited) *awaited = QString("nginx (pid %1) to listen on port %2").arg(pid).arg(port);
        if (last)
            *error = QString("nginx did not listen on port %1 within %2 s: ")
                         .arg(port)
                         .arg(kReadyTimeoutMs / 1000) +
                     lastLogLine();
        return last ? Ready::Failed : Ready::Waiting;
    }
    if (!m_innerSocket.isEmpty() && !listensOn(m_innerPid, m_innerSocket)) {
        if (awaited)
            *awaited =
                QString("its inner origin (pid %1) to listen on %2").arg(m_innerPid).arg(m_innerSocket);
        if (last)
            *error = QString("nginx did not listen on %1 within %2 s: ")
                         .arg(m_innerSocket)
                         .arg(kReadyTimeoutMs / 1000) +
                     lastLogLine();
        return last ? Ready::Failed : Ready::Waiting;
    }
    return Ready::Yes;
}

QString MediaServer::lastLogLine() const {
    if (!m_dir) return {};
    // The folder goes with a node that did not start: the line itself is the message, never a pointer to it.
    QByteArray last;
    for (const char* name : {"/nginx.out", "/error.log"}) {
        QByteArray text;
        QString why;
        if (!ReadFile(m_dir->path() + name, kMaxOutputBytes, &text, &why)) continue;
        const QList<QByteArray> lines = text.trimmed().split('\n');
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->contains("[emerg]") || it->contains("[alert]")) return QString::fromUtf8(it->trimmed());
        if (last.isEmpty()) last = lines.last().trimmed().left(300);
    }
    return last.isEmpty() ? "it wrote no message" : QString::fromUtf8(last);
}

void MediaServer::stop() {
    for (QTimer** timer : {&m_watch, &m_retry, &m_poll}) {
        delete *timer;
        *timer = nullptr;
    }
    endProcesses();
    m_port = m_controlPort = m_innerPort = m_publishPort = 0;
    m_innerSocket.clear();
    m_innerOnly = false;
    m_life = Life::Stopped;
}

void MediaServer::endProcesses() {
    m_watchPorts.reset();
    delete m_control;
    m_control = nullptr;
    // The master ends its workers; whatever is left of its group goes with the keeper.
    Terminate(m_pid);
    Terminate(m_innerPid);
    m_pid = m_innerPid = 0;
    if (m_keeperFd >= 0) {
        ::close(m_keeperFd);
        m_keeperFd = -1;
    }
    if (m_keeperPid > 0 && !Reap(m_keeperPid, kStopTimeoutMs)) {
        ::kill(m_keeperPid, SIGKILL);
        Reap(m_keeperPid, kStopTimeoutMs);
    }
    m_keeperPid = 0;
}

void MediaServer::checkAlive() {
    if (m_life != Life::Running) return;
    bool ended[2] = {false, false};
    int status = 0, index = 0;
    for (pid_t* pid : {&m_pid, &m_innerPid}) {
        if (*pid > 0 && ::waitpid(*pid, &status, WNOHANG) == *pid) {
            *pid = 0;
            ended[index] = true;
        }
        ++index;
    }
    if (!ended[0] && !ended[1]) return rotateLogs();
    // A process killed wrote nothing about it: its last log line would only mislead.
    const QString why =
        WIFSIGNALED(status)
            ? QString("killed by signal %1, %2").arg(WTERMSIG(status)).arg(::strsignal(WTERMSIG(status)))
            : QString("exit status %1; its last log line: %2").arg(WEXITSTATUS(status)).arg(lastLogLine());
    failed(!ended[0], why);
}

// One restart at a time. A restart that ends or does not come up counts as one that did not last; so does a
// node that ends within kLastsMs of coming up. Only an inner origin that ended while its node served is
// started again alone, counted apart (the node's nginx did not end): when that fails, the whole node is.
void MediaServer::failed(bool inner, const QString& why) {
    m_poll->stop();
    const bool wasRunning = m_life == Life::Running;
    m_innerOnly = inner && wasRunning;
    int& restarts = m_innerOnly ? m_innerRestarts : m_restarts;
    bool served = false;
    if (wasRunning) {
        m_downSince.start();
        const qint64 servedMs = (m_innerOnly ? m_innerServingSince : m_servingSince).elapsed();
        if (servedMs >= kLastsMs) restarts = 0;
        served = servedMs >= kServedMs;
    }
    m_ended = why;
    if (m_innerOnly) {
        Terminate(m_innerPid);
        m_innerPid = 0;
    } else {
        endProcesses();
    }
    if (++restarts > kMaxRestarts) {
        endProcesses();
        m_life = Life::GivenUp;
        emit gaveUp(why);
        return;
    }
    m_life = Life::Restarting;
    // Only a node that fails as it comes up is waited for longer each time: one that served a while and was
    // killed (by an operator, the OOM killer) starts again at once, its nginx listening within a second, and
    // the class gets its pictures back. Both count towards giving up.
    int retryMs = kFirstBackOffMs;
    if (!served)
        for (int i = 1; i < restarts; ++i) retryMs *= 3;
    m_retry->start(retryMs);
    emit lost(m_innerOnly, why, retryMs);
}

void MediaServer::restart() {
    QString error;
    const QString dir = m_dir->path();
    if (m_innerOnly) {
        // A killed inner origin leaves its socket, which nginx would not bind again.
        QFile::remove(dir + "/inner.sock");
        const int out = OpenOutput(dir, 0);
        m_innerPid = out < 0 ? -1 : Spawn(m_options.nginx, dir, dir + "/inner.conf", out, 1024 + 64, false);
        if (out >= 0) ::close(out);
        if (m_innerPid <= 0) {
            m_innerPid = 0;
            return failed(true, "cannot start its inner origin");
        }
    } else {
        const quint16 wanted = m_port;
        HeldPorts held;
        if (!held.hold(QHostAddress(m_options.listen), m_options.workers > 1 && m_options.pullFrom.isEmpty(),
                       wanted))
            return failed(false, "no free ports for a media node on " + m_options.listen);
        if (held.base() != wanted)
            LogWrite(LOG_WARMING,
                     "media server: port %d or those after it are taken, the node moves to %d: "
                     "running clients are given the new address when they ask again",
                     int(wanted), int(held.base()));
        QFile::remove(dir + "/inner.sock");
        if (!spawn(held, &error)) return failed(false, error);
    }
    m_readySince.start();
    m_waitToldAt = 0;
    m_poll->start(50);
}

void MediaServer::pollReady() {
    QString error, awaited;
    const qint64 waited = m_readySince.elapsed();
    const Ready ready = readyStep(&error, waited >= kReadyTimeoutMs, &awaited);
    if (ready == Ready::Waiting) {
        // A restart whose nginx listens is declared at its next poll; a wait past that says what it is for.
        if (waited - m_waitToldAt >= kWaitToldMs) {
            m_waitToldAt = waited;
            LogWrite(LOG_WARMING, "media server: restarted %.1f s ago, still waiting for %s",
                     double(waited) / 1000, qPrintable(awaited));
        }
        return;
    }
    m_poll->stop();
    // What ended decides: the inner origin alone while its node serves on.
    if (ready == Ready::Failed) return failed(m_innerOnly && m_pid > 0, error);
    afterReady();
    m_life = Life::Running;
    if (!m_innerOnly) m_servingSince.start();
    m_innerServingSince.start();
    m_ended.clear();
    emit back(m_innerOnly, m_downSince.elapsed());
}

// nginx keeps writing to a renamed log until SIGUSR1 makes it open the file again; its inner origin writes to
// the same files.
void MediaServer::rotateLogs() {
    if (!m_dir || m_options.logLimit <= 0) return;
    const int kept = std::max(1, m_options.logsKept);
    bool rotated = false;
    for (const char* name : {"/access.log", "/error.log"}) {
        const QString path = m_dir->path() + name;
        if (QFileInfo(path).size() <= m_options.logLimit) continue;
        auto numbered = [&path](int n) { return QFile::encodeName(path + '.' + QString::number(n)); };
        for (int n = kept; n > 1; --n) ::rename(numbered(n - 1).constData(), numbered(n).constData());
        rotated = ::rename(QFile::encodeName(path).constData(), numbered(1).constData()) == 0 || rotated;
    }
    if (!rotated) return;
    for (pid_t pid : {m_pid, m_innerPid})
        if (pid > 0) ::kill(pid, SIGUSR1);
}
