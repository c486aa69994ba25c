#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include <sys/types.h>

class QTemporaryDir;
class QTimer;

// The local media server: nginx with its RTMP module, run as a child of this process on a free port of
// its listen address (loopback unless told otherwise). Its configuration, logs and temporary files stay in a private directory (0700) that goes with it.
// It never outlives this process: the child is killed when the thread that started it ends (parent-death
// signal set between fork and exec) and nginx runs as one process, without workers that could stay behind.
// Who may publish or play is asked of `notifyBase` + "/on_publish" and "/on_play" over HTTP, and again every
// second of a publish or play at "/on_update". A private directory that a killed run left behind (its owner
// process is gone) is removed at the next start.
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
        // Connections the node holds; its open-file limit is raised to match, up to the hard limit.
        int connections = kDefaultConnections;
        // An edge's origin ("rtmp://host:port/app"), empty for an origin.
        QString pullFrom;
        QString relayCredential;
        // The address it listens on and its RTMP application.
        QString listen = "127.0.0.1";
        QString application = "live";
    };
    // Enough for 4,000 players and their relays, with room for stalled connections.
    static constexpr int kDefaultConnections = 8192;

    explicit MediaServer(QObject* parent = nullptr);
    ~MediaServer() override;

    // False with a one-line `error` when nginx or its RTMP module is missing or nginx does not come up.
    bool start(const Options& options, QString* error);
    void stop();

    // "rtmp://<listen>:<port>/<application>", empty while not running.
    QString rtmpBase() const;
    pid_t pid() const { return m_pid; }

    // The node's nginx.conf: its files in `dir` (relative to nginx's prefix when not absolute), listening
    // on `port`. A node of one's own is configured with the same text.
    static QString configuration(const Options& options, const QString& dir, quint16 port, int connections);

    static QString defaultNginx();
    static QString defaultRtmpModule();

private:
    bool launch(quint16 port, QString* error);
    bool waitReady(quint16 port, QString* error);
    bool reap(int timeoutMs);
    QString lastLogLine() const;
    void checkAlive();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    QTimer* m_watch = nullptr;
    pid_t m_pid = 0;
    quint16 m_port = 0;
};
