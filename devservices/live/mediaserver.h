#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>

#include <memory>

#include <sys/types.h>

class HeldPorts;
class NodeControl;
class NodeWatch;
class QTemporaryDir;
class QTimer;

// The local media server: nginx with its RTMP module, run as a child of this process on a free port of
// its listen address (loopback unless told otherwise). Its configuration, logs and temporary files stay in a
// private directory (0700) that goes with it. It never outlives this process: the child is killed when the
// thread that started it ends (parent-death signal set between fork and exec). With several workers nginx
// runs a master and its worker processes in a process group of their own, watched by a keeper process that
// ends the whole group when this process goes, however it ends (its pipe from this process reads
// end-of-file). Who may publish or play is asked of `notifyBase` + "/on_publish" and "/on_play" over HTTP;
// what the live service withdraws later it drops through the node's control location (control()). A private
// directory that a killed run left behind (its owner process is gone) is removed at the next start.
//
// A node that ends by itself is started again (its inner origin alone when only that ended), on the same
// ports where they are free, after a back-off that triples with each restart that did not come up or ended
// within seconds (one that served a while starts again after the first back-off); after
// kMaxRestarts such restarts in a row it is given up and left down. Its access.log and error.log are rotated
// by size (nginx reopens them on SIGUSR1), a few kept.
//
// nginx-rtmp's workers do not share streams here (its auto-push sockets are never accepted from when the
// module is loaded dynamically, as Debian's is), so a node with workers relays between them itself: an inner
// origin (one more nginx process, on a socket in the node's folder, or a loopback port of its own where the
// workers cannot enter the folder) takes each publish from the worker that got it and feeds the other
// workers when a player of theirs asks.
//
// Several of them make one deployment: an origin that takes the publishes, and edges that pull a stream
// from the origin when a player asks for it there. The edges' pulls name themselves to the origin with the
// deployment's relay credential (as the RTMP page URL), which only the nodes and the live service know.
class MediaServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString nginx = defaultNginx();
        QString rtmpModule = defaultRtmpModule();
        QString notifyBase;
        // Connections each of the node's processes holds; its open-file limit is raised to match, up to the
        // hard limit.
        int connections = kDefaultConnections;
        // An edge's origin ("rtmp://host:port/app"), empty for an origin.
        QString pullFrom;
        QString relayCredential;
        // The address it listens on and its RTMP application.
        QString listen = "127.0.0.1";
        QString application = "live";
        // Worker processes of the node, each with `connections`.
        int workers = 1;
        // Where its control location listens: loopback for a node started here, the node's own address for
        // a deployment's node (whose path then holds the secret only the live service knows).
        QString controlListen = "127.0.0.1";
        // The one address its control location serves: the live service's, as the node sees it.
        QString controlFrom = "127.0.0.1";
        // The RTMP port to take if it is free with the three after it (a restart's), 0 for any.
        quint16 port = 0;
        // A log of the node's that grows past this is rotated: name.1, name.2, ... up to `logsKept`.
        qint64 logLimit = kLogLimit;
        int logsKept = 3;
        // A start tried again while no node is up: what it meets is told by its caller, once a cause, so
        // its own lines of a failed start go to the debug level.
        bool quietStart = false;
    };
    // The ports and paths one run of a node uses beside its RTMP port.
    struct Ports {
        quint16 rtmp = 0, control = 0, inner = 0;  // inner: 0 without an inner origin
        quint16 publish = 0;                       // with an inner origin: the publishers' own server
        QByteArray controlPath;                    // "/<secret>"
        // With an inner origin, a socket in the node's own folder its workers reach it by, empty for its
        // loopback port alone.
        QString innerSocket;
    };
    // Enough for 4,000 players and their relays, with room for stalled connections.
    static constexpr int kDefaultConnections = 8192;
    static constexpr qint64 kLogLimit = 16 * 1024 * 1024;
    // Restarts in a row that did not last (the node ended again within kLastsMs, or did not come up) before
    // the node is given up; the back-off before each, tripling from the first, but the first's again for a
    // node that served kServedMs before it ended.
    static constexpr int kMaxRestarts = 5;
    static constexpr int kFirstBackOffMs = 250;
    static constexpr int kServedMs = 5000;
    static constexpr int kLastsMs = 60000;
    enum class Life { Running, Restarting, GivenUp, Stopped };

    explicit MediaServer(QObject* parent = nullptr);
    ~MediaServer() override;

    // False with a one-line `error` when nginx or its RTMP module is missing or nginx does not come up.
    bool start(const Options& options, QString* error);
    void stop();

    // "rtmp://<listen>:<port>/<application>", empty while stopped: a node being started again keeps its
    // address, which a publisher asking meanwhile is given (and retries at).
    QString rtmpBase() const;
    // Where publishers go: with workers a server of its own (see configuration()), else rtmpBase().
    QString publishBase() const;
    bool publishesApart() const { return m_publishPort != 0; }
    pid_t pid() const { return m_pid; }
    // Why it ended by itself (its last log line), empty while it runs.
    QString endedWith() const { return m_ended; }
    Life life() const { return m_life; }
    // Restarts in a row that did not last of what is restarted (the node, or its inner origin alone), the one
    // under way included.
    int restarts() const { return m_innerOnly ? m_innerRestarts : m_restarts; }
    // Its inner origin, 0 without one; its port 0 and its socket empty where it does not listen there.
    pid_t innerPid() const { return m_innerPid; }
    quint16 innerPort() const { return m_innerPort; }
    QString innerSocket() const { return m_innerSocket; }
    // Its private folder ("refused.log": the control requests it refused), empty while stopped.
    QString folder() const;

    // Drops sessions on the node (every worker), null while not running.
    NodeControl* control() const { return m_control; }

    // The node's nginx.conf: its files in `dir` (relative to nginx's prefix when not absolute), on `ports`.
    // A node of one's own is configured with the same text.
    static QString configuration(const Options& options, const QString& dir, const Ports& ports,
                                 int connections);
    // The inner origin of a node with workers (`ports.inner`): one process on `ports.innerSocket`, or on
    // loopback without one, that only the workers' relays may use (the live service takes nothing else that
    // asks at "<notify>/inner").
    static QString innerConfiguration(const Options& options, const QString& dir, const Ports& ports);
    // A node's control secret, as its path takes it.
    static QByteArray makeSecret();

    // Whether process `pid` holds a listening socket on `port`, or on the Unix socket at `socket`.
    static bool listensOn(qint64 pid, quint16 port);
    static bool listensOn(qint64 pid, const QString& socket);
    // Sets TCP_NODELAY on the socket process `pid` (a child of this one, or of its user) listens with on
    // `port`, which the connections it accepts then take; false with errno when it cannot.
    static bool noDelayOnListener(qint64 pid, quint16 port);
    // The descriptor with which process `pid` holds a socket of one of `inodes` (as /proc/net/tcp names
    // them), -1 when it holds none, -2 when its descriptors cannot be read.
    static int socketDescriptor(qint64 pid, const QSet<QByteArray>& inodes);
    // The fields of /proc/<pid>/stat after the command name (the state first), empty when it is gone.
    static QList<QByteArray> processStat(qint64 pid);

    static QString defaultNginx();
    // Whether the nginx program and RTMP module that `options` name are there: without them no start
    // succeeds, however often tried. `why` gets what is missing.
    static bool installed(const Options& options, QString* why);
    static QString defaultRtmpModule();
    // The machine's cores, up to 4.
    static int defaultWorkers();

signals:
    // A process of the node ended by itself, or a restart failed, for `why` (how it ended); it is started
    // again in `retryMs`, its inner origin alone when `inner`.
    void lost(bool inner, const QString& why, int retryMs);
    // It serves again after a restart, `downMs` after it was found ended.
    void back(bool inner, qint64 downMs);
    // It kept failing: left down.
    void gaveUp(const QString& why);

private:
    enum class Ready { Waiting, Yes, Failed };
    bool launch(HeldPorts& held, QString* error);
    // Spawns the node's processes from configuration files written for `held`.
    bool spawn(HeldPorts& held, QString* error);
    bool waitReady(QString* error);
    // One look at the node's processes: Failed when one ended, or (`last`) when a port is still not held.
    // `awaited` gets what a wait is for.
    Ready readyStep(QString* error, bool last = false, QString* awaited = nullptr);
    void pollReady();
    void afterReady();
    QString lastLogLine() const;
    void checkAlive();
    // Ends what is left of the node but keeps its folder and its ports' numbers for a restart.
    void endProcesses();
    void failed(bool inner, const QString& why);
    void restart();
    void rotateLogs();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    QTimer* m_watch = nullptr;
    NodeControl* m_control = nullptr;
    std::unique_ptr<NodeWatch> m_watchPorts;  // its public ports, while nginx serves
    int m_connections = 0;                    // each of nginx's processes holds
    pid_t m_pid = 0;        // nginx, its master with workers
    pid_t m_innerPid = 0;   // the inner origin of a node with workers
    pid_t m_keeperPid = 0;  // ends the master's process group
    int m_keeperFd = -1;    // its pipe: closed, the group ends
    quint16 m_port = 0;
    quint16 m_controlPort = 0, m_innerPort = 0, m_publishPort = 0;
    QByteArray m_controlPath;
    QString m_innerSocket;
    QString m_ended;
    Life m_life = Life::Stopped;
    int m_restarts = 0;
    int m_innerRestarts = 0;       // of its inner origin alone, while the node served
    bool m_innerOnly = false;      // the restart under way is the inner origin's alone
    QElapsedTimer m_servingSince;  // since it last came up
    QElapsedTimer m_innerServingSince;  // since its inner origin last came up
    QElapsedTimer m_downSince;     // since it was found ended
    QElapsedTimer m_readySince;    // the restart's wait for its ports
    qint64 m_waitToldAt = 0;       // the restart's wait was last told at this point of it (ms)
    QTimer* m_retry = nullptr;     // the next restart
    QTimer* m_poll = nullptr;      // a restart's wait for its ports
};
