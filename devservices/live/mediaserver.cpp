#include "mediaserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QDateTime>

#include <algorithm>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log.h"

namespace {
const int kReadyTimeoutMs = 10000;
const int kStopTimeoutMs = 3000;
const int kPortAttempts = 3;

quint16 FreePort(const QHostAddress& address) {
    QTcpServer probe;
    if (!probe.listen(address, 0)) return 0;
    return probe.serverPort();
}

// Files a node holds beside its connections: its logs, listening socket and notification requests.
const rlim_t kFileMargin = 64;

// What the open-file limit allows the node: its connections less the margin.
int Connections(int wanted, rlim_t openFiles) {
    return int(std::max<rlim_t>(256, std::min<rlim_t>(rlim_t(wanted), openFiles > kFileMargin ? openFiles - kFileMargin : 0)));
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
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

const char kOwnerFile[] = "/owner";

// Private folders left by a media server whose owner ended without removing them (killed): their
// configuration and logs name streams and keys, so they go at the next start.
void RemoveLeftFolders() {
    const QDir temp(QDir::tempPath());
    for (const QFileInfo& entry : temp.entryInfoList({"kelvora-media-*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isSymLink() || entry.ownerId() != ::getuid()) continue;
        QFile owner(entry.filePath() + kOwnerFile);
        bool alive;
        if (owner.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> words = owner.readAll().trimmed().split(' ');
            alive = words.size() == 2 && ProcessStart(words[0].toLongLong()) != 0 &&
                    ProcessStart(words[0].toLongLong()) == words[1].toULongLong();
        } else {
            // Without an owner file it may be one being made just now.
            alive = entry.lastModified().secsTo(QDateTime::currentDateTime()) < 60;
        }
        if (alive) continue;
        if (QDir(entry.filePath()).removeRecursively())
            LogWrite(LOG_NOTE, "media server: removed %s, left by an earlier run", qPrintable(entry.filePath()));
    }
}
}  // namespace

QString MediaServer::configuration(const Options& options, const QString& dir, quint16 port, int connections) {
    // One process (master_process off): nothing is left behind when it is killed. A connection that has
    // not done its handshake within `timeout` is dropped; a publish or play is asked about again every
    // second (on_update), and an answer other than 2xx, or none, drops it. The error log stays at notice:
    // nginx's info lines carry each client's query (its key) and the relays' page URL (the credential).
    const QString& notify = options.notifyBase;
    QString relay;
    if (!options.pullFrom.isEmpty())
        relay = QString("            pull %1 pageUrl=%2 flashVer=kelvora-relay;\n")
                    .arg(options.pullFrom, options.relayCredential);
    return QString(
               "load_module %1;\n"
               "daemon off;\n"
               "master_process off;\n"
               "worker_processes 1;\n"
               "pid %2/nginx.pid;\n"
               "lock_file %2/nginx.lock;\n"
               "error_log %2/error.log notice;\n"
               "worker_rlimit_nofile %7;\n"
               "events { worker_connections %5; }\n"
               "rtmp {\n"
               // The query carries the login's key: it stays out of the log.
               "    log_format nokeys '$remote_addr [$time_local] $command \"$app\" \"$name\" "
               "$bytes_received $bytes_sent $session_readable_time';\n"
               "    access_log %2/access.log nokeys;\n"
               "    server {\n"
               "        listen %3;\n"
               "        chunk_size 4096;\n"
               "        timeout 10s;\n"
               "        notify_method post;\n"
               "        on_connect %4/on_connect;\n"
               "        on_disconnect %4/on_disconnect;\n"
               "        application %8 {\n"
               "            live on;\n"
               "            record off;\n"
               "            notify_method post;\n"
               "            on_publish %4/on_publish;\n"
               "            on_play %4/on_play;\n"
               "            on_publish_done %4/on_publish_done;\n"
               "            on_play_done %4/on_play_done;\n"
               "            on_update %4/on_update;\n"
               "            notify_update_timeout 1s;\n"
               "            notify_update_strict on;\n"
               "            drop_idle_publisher 10s;\n"
               "%6"
               "        }\n"
               "    }\n"
               "}\n")
        .arg(options.rtmpModule, dir, Endpoint(options.listen, port), notify, QString::number(connections), relay,
             QString::number(OpenFiles(connections)), options.application);
}

MediaServer::MediaServer(QObject* parent) : QObject(parent) {}

MediaServer::~MediaServer() { stop(); }

QString MediaServer::defaultNginx() { return "/usr/sbin/nginx"; }

QString MediaServer::defaultRtmpModule() { return "/usr/lib/nginx/modules/ngx_rtmp_module.so"; }

QString MediaServer::rtmpBase() const {
    if (m_pid <= 0) return {};
    const QString host = m_options.listen.contains(':') ? '[' + m_options.listen + ']' : m_options.listen;
    return QString("rtmp://%1:%2/%3").arg(host).arg(m_port).arg(m_options.application);
}

bool MediaServer::start(const Options& options, QString* error) {
    stop();
    m_options = options;
    const QString& nginx = options.nginx;
    const QString& rtmpModule = options.rtmpModule;
    if (!QFileInfo(nginx).isFile() || !QFileInfo(nginx).isExecutable()) {
        *error = "nginx not found (" + nginx + ")";
        return false;
    }
    if (!QFileInfo(rtmpModule).isFile()) {
        *error = "nginx's RTMP module not found (" + rtmpModule + ")";
        return false;
    }
    RemoveLeftFolders();
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kelvora-media-XXXXXX");
    QFile owner(m_dir->path() + kOwnerFile);
    if (!m_dir->isValid() ||
        !QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !owner.open(QIODevice::WriteOnly) ||
        owner.write(QByteArray::number(::getpid()) + ' ' + QByteArray::number(ProcessStart(::getpid()))) < 0) {
        *error = "cannot make a private directory for nginx";
        m_dir.reset();
        return false;
    }
    // The free port may be taken between the probe and nginx's bind: try another.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        const quint16 port = FreePort(QHostAddress(options.listen));
        if (port && launch(port, error) && waitReady(port, error)) {
            m_port = port;
            m_watch = new QTimer(this);
            connect(m_watch, &QTimer::timeout, this, &MediaServer::checkAlive);
            m_watch->start(1000);
            LogWrite(LOG_NOTE, "media server: nginx (pid %d) serves %s%s", int(m_pid), qPrintable(rtmpBase()),
                     options.pullFrom.isEmpty() ? "" : " and pulls from the origin");
            return true;
        }
        stop();
    }
    m_dir.reset();
    return false;
}

bool MediaServer::launch(quint16 port, QString* error) {
    const QString dir = m_dir->path();
    // nginx runs as one process, so worker_rlimit_nofile does not apply: the child raises its own limit.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const int connections = Connections(m_options.connections, files.rlim_max);
    if (connections < m_options.connections)
        LogWrite(LOG_WARMING, "media server: the open-file limit (%llu) allows only %d of %d connections",
                 static_cast<unsigned long long>(files.rlim_max), connections, m_options.connections);
    const rlim_t openFiles = std::min<rlim_t>(files.rlim_max, rlim_t(OpenFiles(connections)));
    QFile conf(dir + "/nginx.conf");
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        conf.write(configuration(m_options, dir, port, connections).toUtf8()) < 0) {
        *error = "cannot write " + conf.fileName();
        return false;
    }
    conf.close();

    // Everything the child needs is made before fork: between fork and exec only async-signal-safe calls.
    const QByteArray program = QFile::encodeName(m_options.nginx);
    std::vector<QByteArray> args = {program,
                                    "-p",
                                    QFile::encodeName(dir + "/"),
                                    "-c",
                                    QFile::encodeName(dir + "/nginx.conf"),
                                    "-e",
                                    QFile::encodeName(dir + "/error.log")};
    std::vector<char*> argv;
    for (QByteArray& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int out = ::open(QFile::encodeName(dir + "/nginx.out").constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
        if (out >= 0) ::close(out);
        if (in >= 0) ::close(in);
        *error = "cannot open nginx's output file";
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent is already gone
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
    ::close(out);
    ::close(in);
    if (pid < 0) {
        *error = "cannot start nginx";
        return false;
    }
    m_pid = pid;
    return true;
}

bool MediaServer::waitReady(quint16 port, QString* error) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kReadyTimeoutMs) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = 0;
            *error = "nginx ended at start: " + lastLogLine();
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(m_options.listen), port);
        if (probe.waitForConnected(200)) return true;
        QThread::msleep(50);
    }
    *error = "nginx did not listen within 10 s: " + lastLogLine();
    return false;
}

QString MediaServer::lastLogLine() const {
    if (!m_dir) return {};
    for (const char* name : {"/nginx.out", "/error.log"}) {
        QFile f(m_dir->path() + name);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->contains("[emerg]") || it->contains("[alert]")) return QString::fromUtf8(it->trimmed());
    }
    return "see its error log";
}

bool MediaServer::reap(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno == ECHILD)) return true;
        if (timer.elapsed() >= timeoutMs) return false;
        QThread::msleep(20);
    }
}

void MediaServer::stop() {
    if (m_watch) {
        delete m_watch;
        m_watch = nullptr;
    }
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        if (!reap(kStopTimeoutMs)) {
            ::kill(m_pid, SIGKILL);
            reap(kStopTimeoutMs);
        }
        m_pid = 0;
    }
    m_port = 0;
}

void MediaServer::checkAlive() {
    int status = 0;
    if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != m_pid) return;
    LogWrite(LOG_ERROR, "media server: nginx ended (%s); pictures and sound are not relayed",
             lastLogLine().toUtf8().constData());
    m_pid = 0;
    m_port = 0;
    m_watch->stop();
    m_watch->deleteLater();
    m_watch = nullptr;
}
