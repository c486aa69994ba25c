#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include "connectionadmission.h"
#include "devservice.h"
#include "mediaplaces.h"

class BusinessServer;
class ConnectionPace;
class BusinessState;
class HttpEndpoint;
class MediaNodes;
class QTcpServer;
class QTcpSocket;
struct HttpReply;
struct HttpRequest;

// Local stand-in of the live-streaming service for the stand-in live SDK (platform/live): channels,
// published streams and their players. One JSON object per line over TCP on 127.0.0.1:
//   requests  {"op": hello|login|logout|publish|stopPublish|play|stopPlay, "seq": n, ...}
//   replies   {"op": "reply", "seq": n, "code": 0 or an error code, ...}
//   pushes    {"op": playStopped|streamAdded|streamRemoved, "channel", "stream", "userId"}
//             {"op": "keyframe", "channel", "stream"} to a publisher when the media server admits a player
// A connection first says hello with the application id and signature; everything it held is dropped
// when it closes. Every channel login gets a media key of its own, which the client puts with its user id
// into the media server's addresses; the media server asks this service (on_publish/on_play over HTTP)
// whether that login may publish or play the stream. The media server is one or more local nginx nodes
// started here ("live": {"mediaNodes": N}: an origin and N-1 edges), or an existing RTMP deployment named in
// the seed ("live": {"mediaServer": "rtmp://host:port/app"} for one node, or "mediaNodes": {"ingest": url,
// "play": [url, ...]} with "relayCredential" for several). A publish is sent to the ingest node and a play
// to a play node chosen per login (MediaNodes); the nodes' relay legs pass the notify checks with the
// deployment's relay credential, and only for streams granted here. A notification counts only on its
// node's own path, which carries a secret of this run; behind another secret the same endpoint answers the
// nodes' status and each node's configuration (statusUrl).
//
// Who may do what follows the business server of the same host (without one, no channel login is taken):
// a channel is a class id; its logins are the class's teacher and students while they have a business
// session, each with the token of their sign-in at the user centre (SignIns), and the on-mic sound
// player's fixed identity with the teacher's ticket for the class while the teacher has one. The
// application id and signature of the hello only say which application connects. Stream ids name their
// class ("release-<class>", "release-<class>-onwheat-<student>") and are granted in that class's channel
// only: the teacher's stream to the teacher during a lesson, an on-mic stream to that student while the
// teacher has them in the on-mic queue, and nothing else. A login, grant or lesson that ends has its
// publishes and plays dropped on the nodes at once (their control location); a deployment's node still
// configured to ask again every second (on_update) is answered as of then.
class LiveService : public DevService {
    Q_OBJECT
public:
    LiveService();
    ~LiveService() override;

    QString name() const override { return "live"; }
    bool start(const QJsonObject& seed, QString* error) override;
    QMap<QString, QString> serviceIni() const override;
    void neighboursStarted(const QList<DevService*>& services) override;
    // The media nodes' ports and secrets (MediaNodes::kept).
    QJsonObject keptState() const override;

    // Where the status view and the nodes' configurations are asked for ("<url>/status",
    // "<url>/node-config/<role>"): the notify endpoint with this run's status secret. Set by start().
    QString statusUrl() const;
    // Why the media nodes do not serve yet (their start is tried again); empty when they do or there are none.
    QString mediaNodesStarting() const;

    // The user id under which the on-mic sound player logs in, whoever the student is.
    static constexpr const char* kOnMicPlayerId = "11111111111111111";

    // Error codes of the protocol (the stand-in SDK hands them to the application as they are).
    enum Code {
        kOk = 0,
        kNotLoggedIn = 1002,
        kBadArgument = 1003,
        kStreamNotFound = 1004,
        kStreamTaken = 1005,
        kAuth = 1006,
        kBadRequest = 1007,
    };

private:
    // A publish or play a node admitted for a login: what is dropped when the login or grant goes.
    struct MediaSession {
        int node = -1;
        QString clientId;
        QString stream;
        bool publish = false;
    };
    struct Peer {
        ConnectionPace* pace = nullptr;  // the socket's child
        QByteArray input;
        bool authenticated = false;
        QString userId;
        QString userName;
        QByteArray token;  // of the current channel login: never logged
        QString channel;   // empty while in no channel
        int classId = 0;   // the channel's class
        QString mediaKey;  // of the current channel login
        QString published;
        qint64 publishedSince = 0;  // granted at
        qint64 onNodeSince = 0;     // publishing on a node since, 0 while not
        qint64 lostAt = 0;          // its publish on a node ended while granted, 0 if not
        bool lostTold = false;      // that end was logged
        int publishNode = -1;
        // Stopped while on its node, maybe by a client that found the node gone before the services did:
        // that node's end within the grace is still told.
        QString stoppedStream;
        qint64 stoppedAt = 0;
        QSet<QString> playing;
        QList<MediaSession> media;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void onDisconnected(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const QJsonObject& request);
    void send(QTcpSocket* socket, const QJsonObject& message);
    void leaveChannel(QTcpSocket* socket);
    // `lost`: the publisher's link dropped rather than it stopping; players hear which.
    void stopPublishing(QTcpSocket* socket, bool lost = false);
    QJsonObject addresses(const QString& channel, const QString& stream) const;
    // What the business state allows just now.
    BusinessState* business() const;
    // A member with a business session whose login shows the token of their sign-in (or, for the on-mic
    // player, the teacher's ticket for the class).
    bool mayJoin(const QString& userId, int classId, const QByteArray& token) const;
    bool mayPublish(const Peer& peer, const QString& stream) const;
    bool mayPlay(const Peer& peer, const QString& stream) const;
    // Withdraws logins and publishes the business state no longer allows.
    void revalidate();
    void startMediaServer(const QJsonObject& live);
    bool startMediaNodes(const QJsonObject& live, QString* error);
    HttpReply onMediaNotify(const HttpRequest& request);
    // on_connect (and on_disconnect, from a node configured by an earlier run): who holds the media nodes'
    // connections.
    HttpReply onMediaConnection(int node, const QString& path, const HttpRequest& request, bool inner);
    HttpReply onStatusRequest(const HttpRequest& request, const QString& what);
    // Each class's publish: who, on which node, since when.
    QJsonArray publishes() const;
    // Tells the nodes to drop these sessions, now and once more a little later.
    void dropSessions(const QList<MediaSession>& sessions);
    // Drops every player of `stream` on every node, unless it is published again by then.
    void dropPlayers(const QString& stream);
    // Tells `node` to drop the publisher or players of `stream` (only that client's, when given).
    void sendDrop(int node, const QString& stream, const QString& clientId, bool publisher);
    // A publish or play a node reports ended.
    void forgetSession(const QMultiHash<QString, QString>& fields, int node);
    // The one line for a class's publish that ended on its node while granted, for `cause`.
    void tellEnded(Peer& peer, const QByteArray& cause);
    void logEnded(const Peer& peer, const QString& stream, const QByteArray& cause);
    // What `node` carried is gone (MediaNodes::nodeLost).
    void nodeLost(int node, const QString& cause);
    // The peer whose channel login holds this user id and media key, or null.
    QTcpSocket* mediaLogin(const QString& userId, const QString& mediaKey) const;
    // Asks the stream's publisher for a keyframe, so a player that joins mid-group starts at once.
    void askKeyframe(const QString& channel, const QString& stream);

    QTcpServer* m_server = nullptr;
    ConnectionAdmission m_admission{"live", "live: connection refused"};
    quint32 m_appId = 0;
    QByteArray m_appSign;
    QHash<QTcpSocket*, Peer> m_peers;
    // stream -> publisher: one name space, as on the media server
    QHash<QString, QTcpSocket*> m_streams;
    QHash<QString, QTcpSocket*> m_mediaKeys;  // of the channel logins
    MediaPlaces m_places;
    QPointer<BusinessServer> m_business;
    HttpEndpoint* m_notify = nullptr;
    MediaNodes* m_nodes = nullptr;  // empty without a media server
    QString m_relayCredential;
    QString m_statusSecret;
    // Why the services run without a media server, for the status view; empty with one.
    QString m_noMediaServer;
    qint64 m_lastForgedLog = 0;
};
