#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "mediaserver.h"

class NodeControl;
class QTimer;

// The media nodes of the live service: one ingest node (the origin) that takes every publish, and the play
// nodes (edges) that relay a stream from it when a player asks. Either started here as nginx children, or an
// existing deployment named by its nodes' RTMP applications.
//
// Each node sends its notifications to a path of its own under the live service's notify endpoint, with a
// random secret of this run in it; only a notification on a node's own path counts as that node's report.
//
// A node is judged by what it does. It is down while it does not take a TCP connection (or its nginx has
// ended), probed every two seconds. It is left out for a while, then probed again at the RTMP level
// (handshake, then a connect whose notification must reach the live service), when it was given players and
// reported none of their plays within a few seconds, or, as an edge, when a play ended before its relay of
// the stream started or the relay did not start within four seconds. A node that comes back answers that
// probe first. Left-out and down nodes are given to nobody: their new players go to the next best play
// node, and the ingest node takes them when none is left.
class MediaNodes : public QObject {
    Q_OBJECT
public:
    // `notifyBase`: the live service's notify endpoint ("http://host:port").
    explicit MediaNodes(const QString& notifyBase, QObject* parent = nullptr);
    ~MediaNodes() override;

    // Starts `count` local nodes: an origin and count-1 edges pulling from it. An edge that does not come up
    // is logged and left out. When the origin does not (no free ports, an nginx that fails), that is said in
    // one line and they are all tried again every kStartRetryMs until they come up, meanwhile there are no
    // nodes and status() says why ("starting"); false with `error` only when nginx is not there. The nodes in
    // `brokenNotify` (tests and benchmarks) send their notifications with a wrong secret, as a node whose
    // notify URL is stale or wrong would.
    bool startLocal(int count, MediaServer::Options options, QString* error,
                    const QSet<int>& brokenNotify = {});
    // An existing deployment. Every address must be rtmp://host[:port]/application; `play` empty means the
    // ingest node also serves the players. Each node is probed at once.
    // `options` says how the nodes are configured (configuration()): the relay credential, connections.
    bool useExisting(const QString& ingest, const QStringList& play, const MediaServer::Options& options,
                     QString* error);
    void stop();

    // What a restart on the same configuration folder takes again, by node: a local node's RTMP port (the
    // clients' addresses and service.ini's LiveMediaServer stay; one taken meanwhile moves, logged), and a
    // deployment's node's notify and control secrets, which its configuration was printed with (so it
    // need not be printed again). setKept before startLocal or useExisting gives them back; a deployment's
    // node takes them only under the same address.
    QJsonObject kept() const;
    void setKept(const QJsonObject& kept) { m_kept = kept; }

    bool isEmpty() const { return m_nodes.isEmpty(); }
    // Why no node serves yet while their start is tried again; empty once one does.
    QString starting() const { return m_starting; }
    int count() const { return m_nodes.size(); }
    // The ingest node's application ("rtmp://host:port/app"): where publishes go and what a client that is
    // given no address uses.
    QString ingest() const;
    // Where the ingest node takes publishers: a local node with workers has a server of its own for them.
    QString publishBase() const;
    // Its publishers are in that server (the second of the node's configuration).
    bool publishesApart(int node) const;
    // The play node for a new player of `stream`: of the nodes that are up, the one with the fewest
    // players, a node already serving the stream first among equals; the ingest node when no play node is
    // up. The node counts `login` among its players until it reports that login's play (or a few seconds
    // pass), so logins that ask at once are spread too.
    QString pickPlay(const QString& stream, const QString& login);
    QString base(int node) const;
    // Pid of a local node, 0 for other nodes.
    qint64 pid(int node) const;
    // "origin", "edge1", "edge2", ... in the order the nodes were named.
    QString role(int node) const;
    bool usable(int node) const;
    // A local node's server, null for other nodes.
    MediaServer* local(int node) const;
    // Drops sessions on the node through its control location: a local node's own, a deployment's node's on
    // the port after its RTMP port, under a secret of this run (configuration()). Null for no such node.
    NodeControl* control(int node);

    // Where node `node` sends its notifications: the endpoint, its own path and secret.
    QString notifyBase(int node) const;
    // The node whose own path `path` is ("/node/<n>/<secret>/on_...", or ".../inner/on_..." from the inner
    // origin of a local node with workers, `inner` then set), with the notification's name ("/on_play") in
    // `call`; the notification counts as a report from it. -1 when the path is no node's.
    int reportedBy(const QString& path, QString* call, bool* inner = nullptr);

    // What the nodes report.
    void playStarted(int node, const QString& clientId, const QString& stream, const QString& login);
    void playEnded(int node, const QString& clientId);
    void relayStarted(int node, const QString& stream);
    void relayEnded(int node, const QString& stream);
    // A probe's connect reached the live service from `node` with this query value; false for any other.
    bool probeArrived(int node, const QString& probe);
    // A notification came on `node`'s path with another secret. True when that is the node's own probe or a
    // node already found stale, which its state then says: nothing else need be logged.
    bool staleNotification(int node);
    int players(int node) const;

    // Each node's state, reason, players and relays.
    QJsonObject status() const;
    // A complete nginx.conf for the node of that role, as the local nodes are configured: its files in
    // nginx's prefix directory. "inner": the inner origin of an origin with workers. Empty with `error` for
    // a role that is no node's.
    QString configuration(const QString& role, QString* error) const;

    static constexpr int kStartRetryMs = 5000;
    // How long a relay may take to start after a player was admitted on an edge before the edge is marked.
    static constexpr int kRelayStartMs = 4000;
    // How long a node whose relay failed is left out.
    static constexpr int kRelayFailedMs = 30000;
    // How long a node given players may stay silent, and how long it is then left out before a probe.
    static constexpr int kReportMs = 2000;
    static constexpr int kLeftOutMs = 10000;
    // At most one line per node in this time for the control requests it refused.
    static constexpr int kRefusedLogMs = 60000;

    // Tests put their own in place of the RTMP probe: `done` gets whether the node took the TCP connection
    // and why it fell short, empty when the probe went the whole way.
    using ProbeDone = std::function<void(bool connected, const QString& failure)>;
    using Prober = std::function<void(int node, ProbeDone done)>;
    void setProber(Prober prober) { m_prober = std::move(prober); }

signals:
    // What node `node` carried is gone (it went down, ended or was restarted), for `cause`: its publishes
    // and plays of before are no more.
    void nodeLost(int node, const QString& cause);
    // The nodes came up on a later try of their start: the ingest address is there now.
    void upLate();

private:
    enum class State { Up, Down, LeftOut };
    struct Play {
        QString stream;
        bool started = false;  // its stream was on the node (the origin's, or a relay ran) since it began
    };
    struct Node {
        QString base, host, application;
        quint16 port = 0;
        bool ingest = false, play = false;
        QString secret;
        State state = State::Up;
        QString reason;
        bool untold = false;           // its state's change was left to what follows to tell
        qint64 until = 0;              // left out until
        bool relayFailed = false;      // left out for its relay: a relay that starts takes it back
        qint64 waitingSince = 0;       // the first player given since its last report
        QString probe;                 // the query value of the RTMP probe under way, empty when none
        QHash<QString, Play> players;  // client id -> play
        QHash<QString, qint64> given;  // login -> until when it counts as a player here
        QSet<QString> relays;          // streams relayed to this node
        std::unique_ptr<MediaServer> local;
        QByteArray controlPath;                // a deployment's node's, "/<secret>"
        std::unique_ptr<NodeControl> control;  // a deployment's node's, made when first needed
        MediaServer::Options options;          // how a local node was started, or would be configured
        // Its inner origin, with workers: "up", "down", or "not on this machine" (it listens on the node's
        // loopback, which the live service reaches only on the same machine).
        QString inner;
        bool innerProbing = false;
        // A deployment's node with workers: "up", "gone" (its workers orphaned), "not checked: ...", or
        // empty before its control location first answered.
        QString master;
        // A deployment's node: the pid in its pid file, which a restart changes; 0 before it answered.
        qint64 masterPid = 0;
        bool lifeChecking = false;
        // Restarted since the last probe: its players and relays of before are gone, and the RTMP probe
        // under way says what the new one is.
        bool restarted = false;
        // A notification on its path with another secret came during its probe: its configuration is stale,
        // until a probe passes.
        bool staleSecret = false;
        // Control requests its control location refused: not logged yet (the first few addresses, since
        // when), and in all.
        struct Refused {
            QMap<QString, int> byAddress;
            int pending = 0;
            QString since;
            qint64 loggedAt = 0;
            qint64 total = 0;
        } refused;
    };

    // startLocal's nodes, once: false with `error` when the origin did not come up (no node is left then).
    bool startNodes(int count, const MediaServer::Options& options, QString* error,
                    const QSet<int>& brokenNotify);
    bool add(const QString& base, bool ingest, bool play, QString* error);
    void startProbes();
    void tick();
    // `tell` false: the change is not logged, what follows it tells (and an Up after it is not told either).
    void setState(int node, State state, const QString& reason, qint64 forMs = 0, bool tell = true);
    void leaveOutSilent(int node);
    void watchLocal(const std::shared_ptr<Node>& node, MediaServer* server);
    void leaveOutForRelay(int node, const QString& stream);
    void probeRtmp(int node);
    void probeInner(int node);
    // A deployment's node: asks its control location for its pid file (a new pid: it was restarted) and,
    // with workers, whether that master is still there.
    void checkLife(int node);
    void restarted(int node, qint64 pid);
    // The RTMP probe went the whole way.
    void probePassed(int node);
    // A node started here: counts what its control location refused and logs it at a bounded rate.
    void readRefused(int node);
    // Whether `node` takes a TCP connection on host:port within the probe time; with a `request`, whether it
    // answers it and closes, and the answer. `then` is not called for a node stopped meanwhile.
    void probeTcp(const std::shared_ptr<Node>& node, const QString& host, quint16 port,
                  std::function<void(int node, bool answered, const QByteArray& answer)> then,
                  const QByteArray& request = {});
    void probeEnded(const std::shared_ptr<Node>& node, const QString& nonce, bool connected,
                    const QString& failure);
    int indexOf(const Node* node) const;

    QString m_notifyBase;
    QJsonObject m_kept;
    QList<std::shared_ptr<Node>> m_nodes;
    QTimer* m_probe = nullptr;
    QTimer* m_startRetry = nullptr;  // while the local nodes could not start
    QString m_starting;              // why they could not, at the last try
    Prober m_prober;
};
