#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

#include "mediaserver.h"

class QTimer;

// The media nodes of the live service: one ingest node (the origin) that takes every publish, and the play
// nodes (edges) that relay a stream from it when a player asks. Either started here as nginx children on
// loopback, or an existing deployment named by its nodes' RTMP applications. Nodes are probed every two
// seconds: one that does not answer is left out of the choice until it does. What the nodes report of their
// players and relays (on_play, on_play_done, on_publish of a relay) steers which play node a login is given.
class MediaNodes : public QObject {
    Q_OBJECT
public:
    explicit MediaNodes(QObject* parent = nullptr);
    ~MediaNodes() override;

    // Starts `count` local nodes: an origin and count-1 edges pulling from it. False with `error` when the
    // origin does not come up; an edge that does not is logged and left out.
    bool startLocal(int count, MediaServer::Options options, QString* error);
    // An existing deployment. Every address must be rtmp://host[:port]/application; `play` empty means the
    // ingest node also serves the players.
    bool useExisting(const QString& ingest, const QStringList& play, QString* error);
    void stop();

    bool isEmpty() const { return m_nodes.isEmpty(); }
    int count() const { return m_nodes.size(); }
    // The ingest node's application ("rtmp://host:port/app"): where publishes go and what a client that is
    // given no address uses.
    QString ingest() const;
    // The play node for a new player of `stream`: of the nodes that answer and whose relays work, the one
    // with the fewest players, a node already serving the stream first among equals; the ingest node when
    // no play node is usable. The node counts `login` among its players until it reports that login's play
    // (or a few seconds pass), so logins that ask at once are spread too.
    QString pickPlay(const QString& stream, const QString& login);
    QString base(int node) const;
    // Pid of a local node, 0 for other nodes.
    qint64 pid(int node) const;
    // A local node's server, null for other nodes.
    MediaServer* local(int node) const;

    // The node a notification came from: by its notify path ("/node/<n>/...") when it has one, else by the
    // RTMP address the client connected to. -1 when none matches.
    int nodeOf(int pathNode, const QString& tcUrl) const;

    // What the nodes report.
    void playStarted(int node, const QString& clientId, const QString& stream, const QString& login);
    void playEnded(int node, const QString& clientId);
    void relayStarted(int node, const QString& stream);
    void relayEnded(int node, const QString& stream);
    int players(int node) const;

    // Seconds a relay may take to start after a player was admitted on an edge before the edge is marked.
    static constexpr int kRelayStartMs = 4000;
    // How long a node whose relay failed is left out.
    static constexpr int kRelayFailedMs = 30000;

private:
    struct Node {
        QString base, host;
        quint16 port = 0;
        bool ingest = false, play = false;
        bool up = true;
        qint64 relayFailedUntil = 0;
        QHash<QString, QString> players;  // client id -> stream
        QHash<QString, qint64> given;     // login -> until when it counts as a player here
        QSet<QString> relays;             // streams relayed to this node
        std::unique_ptr<MediaServer> local;
    };

    bool add(const QString& base, bool ingest, bool play, QString* error);
    void probe();
    void setUp(int node, bool up);
    bool usable(const Node& node) const;

    QList<std::shared_ptr<Node>> m_nodes;
    QTimer* m_probe = nullptr;
};
