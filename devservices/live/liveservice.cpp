#include "liveservice.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#include "business_state.h"
#include "businessserver.h"
#include "connectionpace.h"
#include "httpendpoint.h"
#include "livemediaurl.h"
#include "log.h"
#include "logfield.h"
#include "medianodes.h"
#include "mediaserver.h"
#include "nodecontrol.h"
#include "refusallog.h"
#include "signins.h"
#include "steadyclock.h"

KV_REGISTER_DEVSERVICE("live", LiveService);

namespace {
const int kMaxLineBytes = 64 * 1024;
// What a connection may hold before its hello: a hello is a short line, and a door full of strangers holds
// little.
const int kMaxBytesBeforeHello = 4 * 1024;
// And how long it may stay without one: every client says hello as soon as it connects.
const int kHelloWithinMs = 10 * 1000;
// How often logins and grants are held against the business state; what is withdrawn is dropped on the local
// nodes at once, so a withdrawn grant stops its stream within about half a second.
const int kRevalidateMs = 500;
// A drop is sent again this much later: a play a node was admitting just then is not found at first.
const int kDropAgainMs = 1000;
const int kKeyframeAfterPlayMs = 20;
// A client's stop request comes some tens of milliseconds after its publish ended on the node (more on a busy
// machine): a publish that ended and is still granted this much later ended without one.
const int kPublishEndGraceMs = 2000;
// The RTMP flash version the nodes' pulls name themselves with (beside the credential as page URL).
const char kRelayFlashVer[] = "kelvora-relay";

// A positive number in its plain decimal form ("0501" is not class 501: one name, one class), else 0.
qint64 PlainNumber(const QString& text, qint64 max) {
    static const QRegularExpression plain("^[1-9][0-9]{0,17}$");
    if (!plain.match(text).hasMatch()) return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value <= max ? value : 0;
}

// The class a stream id belongs to and, for an on-mic stream, its student; class 0 for any other id.
struct ClassStream {
    int classId = 0;
    qint64 student = 0;
};
ClassStream ParseStream(const QString& stream) {
    static const QRegularExpression form("^release-([0-9]+)(?:-onwheat-([0-9]+))?$");
    const QRegularExpressionMatch match = form.match(stream);
    ClassStream parsed;
    if (!match.hasMatch()) return parsed;
    const int classId = int(PlainNumber(match.captured(1), 0x7fffffff));
    const qint64 student = match.capturedLength(2) ? PlainNumber(match.captured(2), 0x7fffffffffffffffLL) : 0;
    if (classId == 0 || (match.capturedLength(2) && student == 0)) return parsed;
    parsed.classId = classId;
    parsed.student = student;
    return parsed;
}

// Identifiers travel into addresses and logs: bounded, no control characters.
bool ValidText(const QJsonValue& value, int maxLength) {
    if (!value.isString()) return false;
    QString text = value.toString();
    if (text.isEmpty() || text.size() > maxLength) return false;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

QString MakeMediaKey() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString key;
    for (int i = 0; i < 32; ++i) key += QChar(kAlphabet[QRandomGenerator::system()->bounded(62)]);
    return key;
}

// A node's connection number, as nginx-rtmp reports it.
bool ValidClientId(const QString& id) {
    static const QRegularExpression digits("^[0-9]{1,20}$");
    return digits.match(id).hasMatch();
}

// The key is a secret: compared without an early exit.
bool SameKey(const QString& a, const QString& b) {
    if (a.size() != b.size() || a.isEmpty()) return false;
    ushort diff = 0;
    for (int i = 0; i < a.size(); ++i) diff |= a[i].unicode() ^ b[i].unicode();
    return diff == 0;
}

// application/x-www-form-urlencoded, every occurrence kept so that a repeated field can be refused.
QMultiHash<QString, QString> FormFields(const QByteArray& body) {
    QMultiHash<QString, QString> fields;
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty()) continue;
        const int eq = pair.indexOf('=');
        auto decode = [](QByteArray text) {
            text.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
        };
        fields.insert(decode(eq < 0 ? pair : pair.left(eq)),
                      decode(eq < 0 ? QByteArray() : pair.mid(eq + 1)));
    }
    return fields;
}

// The one value of a field, or a null string when it is missing or repeated.
QString OneField(const QMultiHash<QString, QString>& fields, const QString& name) {
    const QStringList values = fields.values(name);
    return values.size() == 1 ? values.first() : QString();
}

// A play's or publish's notification carries its connection's login in "args" where a node has them.
QMultiHash<QString, QString> Credentials(const QMultiHash<QString, QString>& fields) {
    return fields.contains("args") ? FormFields(OneField(fields, "args").toUtf8()) : fields;
}
}  // namespace

LiveService::LiveService() = default;

LiveService::~LiveService() {
    for (QTcpSocket* socket : m_peers.keys()) socket->disconnect(this);
    delete m_nodes;  // stops nginx before anything it could ask goes away
}

bool LiveService::start(const QJsonObject& seed, QString* error) {
    QJsonObject live = seed.value("live").toObject();
    m_appId = static_cast<quint32>(live.value("appId").toDouble(0));
    m_appSign = QByteArray::fromHex(live.value("appSign").toString().toLatin1());
    // Without seeded credentials every run makes its own; they reach the client through service.ini.
    if (m_appId == 0) m_appId = QRandomGenerator::system()->bounded(1u, 0x7fffffffu);
    if (m_appSign.size() != 32) {
        m_appSign.resize(32);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_appSign.data()), 8);
    }
    m_server = m_admission.server(this);
    connect(m_server, &QTcpServer::newConnection, this, &LiveService::onNewConnection);
    auto* revalidation = new QTimer(this);
    connect(revalidation, &QTimer::timeout, this, &LiveService::revalidate);
    revalidation->start(kRevalidateMs);
    int port = seed.value("ports").toObject().value("live").toInt(live.value("port").toInt(0));
    if (!ConnectionAdmission::listen(m_server, DevServiceListenAddress(seed), static_cast<quint16>(port))) {
        if (error) *error = "live service cannot listen: " + m_server->errorString();
        return false;
    }
    m_statusSecret = MakeMediaKey();
    m_notify = new HttpEndpoint(
        "liveNotify", 16 * 1024, [this](const HttpRequest& r) { return onMediaNotify(r); }, this);
    // The local nodes run as this process's user and post a disconnect for every connection they end,
    // a flood's too: held to the caller's cap, their burst would shed the disconnects of players, whose
    // places would stay counted. Nothing is done here without a node's secret in the path.
    m_notify->admission().exemptFromCallerCap(ConnectionAdmission::ownUserKey());
    QString why;
    if (!m_notify->listen(static_cast<quint16>(seed.value("ports").toObject().value("liveNotify").toInt(0)), &why,
                          DevServiceListenAddress(seed))) {
        if (error) *error = "live service cannot listen for the media server: " + why;
        return false;
    }
    live["kept"] = DevServiceKept(seed, name());
    return startMediaNodes(live, error);
}

QJsonObject LiveService::keptState() const { return m_nodes ? m_nodes->kept() : QJsonObject(); }

void LiveService::neighboursStarted(const QList<DevService*>& services) {
    for (DevService* service : services)
        if (auto* business = qobject_cast<BusinessServer*>(service)) m_business = business;
    if (!m_business)
        LogWrite(LOG_WARMING, "live: no business server in this host, no channel login is taken");
}

bool LiveService::startMediaNodes(const QJsonObject& live, QString* error) {
    m_nodes = new MediaNodes(m_notify->baseUrl(), this);
    m_nodes->setKept(live.value("kept").toObject());
    connect(m_nodes, &MediaNodes::nodeLost, this, &LiveService::nodeLost);
    connect(m_nodes, &MediaNodes::upLate, this, &DevService::serviceIniChanged);
    MediaServer::Options options;
    options.nginx = live.value("nginx").toString(MediaServer::defaultNginx());
    options.connections = live.value("nodeConnections").toInt(MediaServer::kDefaultConnections);
    // A deployment's nodes as --node-config prints them: the live service reaches each of their workers.
    options.workers = live.value("mediaWorkers").toInt(MediaServer::defaultWorkers());
    const QJsonValue nodes = live.value("mediaNodes");
    const QString existing = live.value("mediaServer").toString();
    if (!existing.isEmpty() || nodes.isObject()) {
        // An existing deployment: configured as --node-config prints, each node reports on its own path.
        QString ingest = existing;
        QStringList play;
        if (nodes.isObject()) {
            ingest = nodes.toObject().value("ingest").toString(existing);
            for (const QJsonValue& node : nodes.toObject().value("play").toArray()) play << node.toString();
        }
        m_relayCredential = live.value("relayCredential").toString();
        if (m_relayCredential.isEmpty()) m_relayCredential = qEnvironmentVariable("KELVORA_RELAY_CREDENTIAL");
        const bool relays = !play.isEmpty() && play != QStringList{ingest};
        if (relays && m_relayCredential.size() < 16) {
            if (error) *error = "media nodes that relay need the deployment's relay credential (16 characters or "
                                "more) in live.relayCredential or KELVORA_RELAY_CREDENTIAL";
            return false;
        }
        options.relayCredential = m_relayCredential;
        // A server named alone is taken as one process unless told otherwise: sending its publishers to the
        // server of a node with workers (three ports on) would fail every publish on an ordinary RTMP server.
        if (!nodes.isObject()) options.workers = live.value("mediaWorkers").toInt(1);
        return m_nodes->useExisting(ingest, play, options, error);
    }
    // Only the nodes started here and this service know it.
    m_relayCredential = MakeMediaKey();
    options.relayCredential = m_relayCredential;
    options.listen = m_notify->address().toString();
    QSet<int> brokenNotify;
    for (const QJsonValue& node : live.value("brokenNotify").toArray()) brokenNotify.insert(node.toInt(-1));
    const int count = nodes.isDouble() ? nodes.toInt() : 1;
    if (count < 1 || count > 64) {
        if (error) *error = "between 1 and 64 media nodes, not " + QString::number(count);
        return false;
    }
    QString why;
    if (m_nodes->startLocal(count, options, &why, brokenNotify)) return true;
    m_noMediaServer = why;
    // The one line a user of kelvora-services sees; the services run on without media.
    const QByteArray line = "kelvora-services: no media server (" + why.toUtf8() +
                            "): live streams keep their state only, no pictures or sound";
    std::fprintf(stderr, "%s\n", line.constData());
    LogWrite(LOG_WARMING, "%s", line.constData());
    return true;
}

HttpReply LiveService::onMediaNotify(const HttpRequest& request) {
    // The status view, behind this run's status secret.
    const QString target = QString::fromUtf8(request.path);
    const QString statusPrefix = '/' + m_statusSecret + '/';
    if (target.size() > statusPrefix.size() && SameKey(target.left(statusPrefix.size()), statusPrefix))
        return onStatusRequest(request, target.mid(statusPrefix.size()));
    // Every node reports on its own path, with its secret in it ("<own path>/inner/on_..." from the inner
    // origin of a node with workers, which only its workers' relays use): anything else is no node's report.
    QString path;
    bool inner = false;
    const int node = m_nodes->reportedBy(target, &path, &inner);
    if (node < 0) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        bool numbered = false;
        // The path names the node it claims to come from: the operator knows which to reconfigure.
        static const QRegularExpression claimed("^/node/([0-9]{1,3})/");
        const int index = claimed.match(target).captured(1).toInt(&numbered);
        // The node's own probe with a stale configuration: the node's state says so, in one line.
        if (numbered && m_nodes->staleNotification(index))
            return HttpEndpoint::JsonStatus(404, "no such notification");
        if (now - m_lastForgedLog > 10000) {
            m_lastForgedLog = now;
            QByteArray which = "no media node's own path";
            if (numbered && index < m_nodes->count())
                which = "the path of media node " + m_nodes->base(index).toUtf8() + " (" +
                        m_nodes->role(index).toUtf8() + ") without its secret";
            LogWrite(
                LOG_NOTE,
                "live: a notification on %s was refused: a node runs a configuration of another run of "
                "kelvora-services (print it again with --node-config and restart the node), or it is forged",
                which.constData());
        }
        return HttpEndpoint::JsonStatus(404, "no such notification");
    }
    const bool update = path == "/on_update";
    const bool ended = path == "/on_publish_done" || path == "/on_play_done";
    if (inner && path != "/on_connect" && path != "/on_publish" && path != "/on_play")
        return HttpEndpoint::JsonStatus(404, "no such notification");
    if (path == "/on_connect" || path == "/on_disconnect") return onMediaConnection(node, path, request, inner);
    if (!update && !ended && path != "/on_publish" && path != "/on_play")
        return HttpEndpoint::JsonStatus(404, "no such notification");
    if (request.method != "POST") return HttpEndpoint::JsonStatus(405, "POST only");
    const QMultiHash<QString, QString> fields = FormFields(request.body);
    const QString name = OneField(fields, "name");
    // A relay's own side on an edge: it has no application, which no client's connection can lack.
    const bool edgeRelay = fields.contains("app") && OneField(fields, "app").isEmpty() &&
                           OneField(fields, "flashver") == "ngx-local-relay";
    if (ended) {
        // What a node no longer carries: reports, not questions.
        if (m_nodes && path == "/on_play_done") m_nodes->playEnded(node, OneField(fields, "clientid"));
        if (m_nodes && edgeRelay) m_nodes->relayEnded(node, name);
        if (!edgeRelay) {
            forgetSession(fields, node);
            m_places.ended(OneField(Credentials(fields), "key"), node, OneField(fields, "clientid"));
        }
        return HttpEndpoint::JsonStatus(200, "ok");
    }
    // An update asks again about a publish or play that runs: the same question, answered as of now.
    const QString call = OneField(fields, "call");
    const bool publish = update ? call == "update_publish" : path == "/on_publish";
    if (update && !publish && call != "update_play") return HttpEndpoint::JsonStatus(403, "unknown update");
    // The stream name comes from the media server once; the client's own query arrives after it, so a
    // repeated field is someone trying to name another stream.
    const QMultiHash<QString, QString> credentials = Credentials(fields);
    const QString userId = OneField(credentials, "uid");
    const QString key = OneField(credentials, "key");
    const char* what = publish ? "publish" : "play";
    auto refuse = [&](const char* why) {
        RefusalLog::write(LOG_NOTE, "live: media server's publish or play refused",
                          "%s of \"%s\" by user \"%s\": %s", what, LogField(name, 128).constData(),
                          LogField(userId).constData(), why);
        // The node closes the connection.
        if (update)
            m_places.ended(key, node, OneField(fields, "clientid"));
        else
            m_places.refused(key, node);
        return HttpEndpoint::JsonStatus(403, why);
    };
    if (fields.count("name") > 1 || fields.count("call") > 1 || fields.count("app") > 1 ||
        fields.count("pageurl") > 1 || fields.count("flashver") > 1)
        return refuse("repeated field");
    if (!livemedia::IsSafeStreamId(name.toStdString())) return refuse("bad stream id");

    // Relay legs carry no login: an edge's pull names itself to the origin with the deployment's credential
    // (its page URL). Either is taken only for a stream published with a grant here, and only while it is.
    const bool namedRelay = OneField(fields, "flashver") == kRelayFlashVer;
    if (edgeRelay || namedRelay) {
        if (namedRelay && !SameKey(OneField(fields, "pageurl"), m_relayCredential))
            return refuse("bad relay credential");
        QTcpSocket* owner = m_streams.value(name);
        if (!owner || !mayPublish(m_peers[owner], name)) return refuse("relay of a stream not granted");
        if (inner && !namedRelay) return refuse("inner origin takes relays only");
        // A push's own side plays the stream out of its worker to the inner origin. A pull's own side
        // publishes as it starts playing the stream from its source, and its players start at the next
        // keyframe: asked here, since an inner origin reports nothing of the relays on its own socket.
        if (!update && edgeRelay && publish) {
            if (m_nodes) m_nodes->relayStarted(node, name);
            askKeyframe(m_peers[owner].channel, name);
        }
        return HttpEndpoint::JsonStatus(200, "ok");
    }

    if (inner) return refuse("inner origin takes relays only");
    QTcpSocket* socket = mediaLogin(userId, key);
    if (!socket) return refuse("no such login");
    const Peer& peer = m_peers[socket];
    if (!mayJoin(peer.userId, peer.classId, peer.token)) return refuse("login no longer admitted");
    if (publish) {
        if (m_streams.value(name) != socket || !mayPublish(peer, name))
            return refuse("stream not granted to this login");
    } else if (!mayPlay(peer, name) || !m_streams.contains(name)) {
        return refuse("stream not published in this channel");
    }
    // What to drop when the login or grant goes.
    const QString clientId = OneField(fields, "clientid");
    if (!update && node >= 0 && ValidClientId(clientId)) {
        m_peers[socket].media.append(MediaSession{node, clientId, name, publish});
        m_places.started(peer.mediaKey, peer.userId, node, clientId);
    }
    if (publish && !update) {
        Peer& publisher = m_peers[socket];
        publisher.onNodeSince = QDateTime::currentMSecsSinceEpoch();
        publisher.lostAt = 0;
        publisher.lostTold = false;
        publisher.publishNode = node;
    }
    // Only a new player waits for a keyframe; a deployment's node's once-a-second update is not one.
    if (!publish && !update) {
        if (m_nodes) m_nodes->playStarted(node, OneField(fields, "clientid"), name, peer.mediaKey);
        askKeyframe(peer.channel, name);
    }
    return HttpEndpoint::JsonStatus(200, "ok");
}

QJsonArray LiveService::publishes() const {
    auto time = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate); };
    QJsonArray all;
    for (const Peer& peer : m_peers) {
        if (peer.published.isEmpty()) continue;
        QJsonObject entry{{"class", peer.classId},
                          {"stream", peer.published},
                          {"user", peer.userId},
                          {"granted", time(peer.publishedSince)}};
        const int node = peer.onNodeSince || peer.lostAt ? peer.publishNode : -1;
        if (node >= 0) entry["node"] = m_nodes->base(node) + " (" + m_nodes->role(node) + ")";
        if (peer.onNodeSince)
            entry["publishing"] = time(peer.onNodeSince);
        else if (peer.lostAt)
            entry["lost"] = time(peer.lostAt);  // granted, but its publish on the node ended then
        all.append(entry);
    }
    return all;
}

HttpReply LiveService::onStatusRequest(const HttpRequest& request, const QString& what) {
    if (request.method != "GET") return HttpEndpoint::JsonStatus(405, "GET only");
    if (what == "status") {
        QJsonObject status = m_nodes->status();
        status["notify"] = m_notify->baseUrl();
        // No node to list: the status says why.
        if (!m_noMediaServer.isEmpty()) status["noMediaServer"] = m_noMediaServer;
        status["publishes"] = publishes();
        return {200, "application/json;charset=UTF-8", QJsonDocument(status).toJson(QJsonDocument::Indented)};
    }
    static const QRegularExpression config("^node-config/([a-z0-9]{1,16})$");
    const QRegularExpressionMatch role = config.match(what);
    if (!role.hasMatch()) return HttpEndpoint::JsonStatus(404, "no such request");
    QString error;
    const QString text = m_nodes->configuration(role.captured(1), &error);
    if (text.isEmpty()) return {404, "text/plain;charset=UTF-8", error.toUtf8() + '\n'};
    return {200, "text/plain;charset=UTF-8", text.toUtf8()};
}

QString LiveService::mediaNodesStarting() const { return m_nodes ? m_nodes->starting() : QString(); }

QString LiveService::statusUrl() const { return m_notify ? m_notify->baseUrl() + '/' + m_statusSecret : QString(); }

HttpReply LiveService::onMediaConnection(int node, const QString& path, const HttpRequest& request, bool inner) {
    if (request.method != "POST") return HttpEndpoint::JsonStatus(405, "POST only");
    // The connection's application carries the login (uid and key), or a node's pull its credential.
    const QMultiHash<QString, QString> fields = FormFields(request.body);
    const QString userId = OneField(fields, "uid");
    const QString key = OneField(fields, "key");
    if (path == "/on_disconnect") {
        // A refused connection's disconnect carries no key: only a counted one frees a place.
        if (!key.isEmpty()) m_places.disconnected(key, node, OneField(fields, "clientid"));
        return HttpEndpoint::JsonStatus(200, "ok");
    }
    auto refuse = [&](const char* why) {
        RefusalLog::write(LOG_NOTE, "live: media server's connection refused", "user \"%s\": %s",
                          LogField(userId).constData(), why);
        return HttpEndpoint::JsonStatus(403, why);
    };
    // A probe of the node itself: its connect reached us from the node's own path.
    if (fields.contains("probe"))
        return m_nodes->probeArrived(node, OneField(fields, "probe")) ? HttpEndpoint::JsonStatus(200, "ok")
                                                                      : refuse("unknown probe");
    if (OneField(fields, "flashver") == kRelayFlashVer)
        return SameKey(OneField(fields, "pageurl"), m_relayCredential) ? HttpEndpoint::JsonStatus(200, "ok")
                                                                       : refuse("bad relay credential");
    if (inner) return refuse("inner origin takes relays only");
    // Nobody holds a connection without a login: the media server's connections are for the class.
    if (!mediaLogin(userId, key)) return refuse("no such login");
    // Per user, not per login: a member may open as many live logins as they like.
    if (!m_places.connect(key, userId, node, SteadyMs())) return refuse("too many connections");
    return HttpEndpoint::JsonStatus(200, "ok");
}

BusinessState* LiveService::business() const {
    return m_business ? &BusinessState::of(*m_business) : nullptr;
}

bool LiveService::mayJoin(const QString& userId, int classId, const QByteArray& token) const {
    const BusinessState* state = business();
    const BusinessState::ClassRecord* record = state ? state->findClass(classId) : nullptr;
    if (!record) return false;
    const SignIns& signIns = SignIns::onThisThread();
    // The on-mic player shows the ticket the teacher's client made for this class from its sign-in.
    if (userId == kOnMicPlayerId)
        return state->hasSession(record->teacherId) &&
               SignIns::sameSecret(signIns.ticket(record->teacherId, classId), token);
    const qint64 user = PlainNumber(userId, 0x7fffffffffffffffLL);
    return state->role(*record, user) != BusinessState::kRoleNone && state->hasSession(user) &&
           signIns.holds(user, token);
}

bool LiveService::mayPublish(const Peer& peer, const QString& stream) const {
    const ClassStream wanted = ParseStream(stream);
    const BusinessState* state = business();
    if (wanted.classId == 0 || wanted.classId != peer.classId || !state) return false;
    const BusinessState::ClassRecord* record = state->findClass(wanted.classId);
    const qint64 user = PlainNumber(peer.userId, 0x7fffffffffffffffLL);
    if (!record || record->status != 1 || user == 0 || peer.userId == kOnMicPlayerId) return false;
    if (wanted.student == 0) return record->teacherId == user;
    // The teacher's pick travels over IM; here the student must be queued (or on the microphone) while
    // hand-raising is open: taking them off or closing it withdraws the grant.
    if (wanted.student != user || state->role(*record, user) != BusinessState::kRoleStudent ||
        record->rowOfWheat != 1)
        return false;
    if (record->onWheatStudentId == user) return true;
    for (const BusinessState::QueueEntry& entry : record->queue)
        if (entry.studentId == user) return true;
    return false;
}

bool LiveService::mayPlay(const Peer& peer, const QString& stream) const {
    const ClassStream wanted = ParseStream(stream);
    if (wanted.classId == 0 || wanted.classId != peer.classId) return false;
    return peer.userId != kOnMicPlayerId || wanted.student != 0;
}

void LiveService::revalidate() {
    // One look at the business state for all logins of the round, as mayJoin asks it: with a walk over the
    // sessions and the class's members for each login the round grew with the square of the logins.
    const BusinessState* state = business();
    const QSet<qint64> withSession = state ? state->sessionUsers() : QSet<qint64>();
    QHash<int, QSet<qint64>> students;
    const SignIns& signIns = SignIns::onThisThread();
    auto admitted = [&](const Peer& peer) {
        const BusinessState::ClassRecord* record = state ? state->findClass(peer.classId) : nullptr;
        if (!record) return false;
        // The login still shows the token of a sign-in that holds (the on-mic player, the teacher's ticket).
        if (peer.userId == kOnMicPlayerId)
            return withSession.contains(record->teacherId) &&
                   SignIns::sameSecret(signIns.ticket(record->teacherId, peer.classId), peer.token);
        const qint64 user = PlainNumber(peer.userId, 0x7fffffffffffffffLL);
        if (user <= 0 || !withSession.contains(user) || !signIns.holds(user, peer.token)) return false;
        if (record->teacherId == user || record->publicCourseId != 0) return true;
        auto members = students.find(peer.classId);
        if (members == students.end())
            members = students.insert(peer.classId, QSet<qint64>(record->students.begin(), record->students.end()));
        return members->contains(user);
    };
    for (QTcpSocket* socket : m_peers.keys()) {
        auto it = m_peers.find(socket);
        if (it == m_peers.end() || it->channel.isEmpty()) continue;
        if (!admitted(*it)) {
            RefusalLog::writeFor(it->userId.toUtf8(), LOG_NOTE, "live: login withdrawn",
                                 "user \"%s\" in channel %d", LogField(it->userId).constData(), it->classId);
            leaveChannel(socket);
        } else if (!it->published.isEmpty() && !mayPublish(*it, it->published)) {
            RefusalLog::writeFor(it->userId.toUtf8(), LOG_NOTE, "live: publish withdrawn", "\"%s\"",
                                 LogField(it->published, 128).constData());
            stopPublishing(socket);
        }
    }
}

QTcpSocket* LiveService::mediaLogin(const QString& userId, const QString& mediaKey) const {
    if (userId.isEmpty() || mediaKey.isEmpty()) return nullptr;
    QTcpSocket* socket = m_mediaKeys.value(mediaKey);
    auto it = m_peers.constFind(socket);
    if (it == m_peers.constEnd() || !it->authenticated || it->channel.isEmpty() || it->userId != userId ||
        !SameKey(it->mediaKey, mediaKey))
        return nullptr;
    return socket;
}

void LiveService::askKeyframe(const QString& channel, const QString& stream) {
    // Once the media server has read its answer and added the player (it waits for a keyframe to start
    // it): a keyframe that came first would leave the player to wait for the next regular one.
    QTimer::singleShot(kKeyframeAfterPlayMs, this, [this, channel, stream] {
        if (QTcpSocket* owner = m_streams.value(stream))
            send(owner, QJsonObject{{"op", "keyframe"}, {"channel", channel}, {"stream", stream}});
    });
}

QMap<QString, QString> LiveService::serviceIni() const {
    QMap<QString, QString> keys;
    if (!m_server || !m_server->isListening()) return keys;
    keys.insert("LiveServiceHost", m_server->serverAddress().toString());
    keys.insert("LiveServicePort", QString::number(m_server->serverPort()));
    keys.insert("LiveAppId", QString::number(m_appId));
    keys.insert("LiveAppSign", QString::fromLatin1(m_appSign.toHex()));
    if (m_notify) keys.insert("LiveMediaNotify", m_notify->baseUrl());
    // The ingest node: what a client that is given no address uses.
    if (m_nodes && !m_nodes->ingest().isEmpty()) keys.insert("LiveMediaServer", m_nodes->ingest());
    return keys;
}

void LiveService::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        QByteArray caller;
        if (!m_admission.admit(socket, &caller)) continue;
        Peer peer;
        peer.pace = new ConnectionPace(socket, m_admission, caller, [this, socket] { onReadyRead(socket); });
        m_peers.insert(socket, peer);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        QTimer::singleShot(kHelloWithinMs, socket, [this, socket] {
            auto it = m_peers.find(socket);
            if (it == m_peers.end() || it->authenticated) return;
            RefusalLog::write(LOG_NOTE, "live: connection dropped", "no hello within %d s",
                              kHelloWithinMs / 1000);
            socket->abort();
            onDisconnected(socket);
        });
    }
}

void LiveService::onReadyRead(QTcpSocket* socket) {
    // Whole lines first, as the pace allows; more is read only once they are done and the pace lets it.
    for (;;) {
        auto it = m_peers.find(socket);
        if (it == m_peers.end()) return;
        ConnectionPace* const pace = it->pace;
        int end;
        while (m_peers.contains(socket) && (end = m_peers[socket].input.indexOf('\n')) >= 0 &&
               end <= kMaxLineBytes && pace->take(end)) {
            QByteArray line = m_peers[socket].input.left(end);
            m_peers[socket].input.remove(0, end + 1);
            if (line.trimmed().isEmpty()) continue;
            QJsonDocument doc = QJsonDocument::fromJson(line);
            if (!doc.isObject()) {
                send(socket, QJsonObject{{"op", "error"}, {"code", kBadRequest}});
                continue;
            }
            handle(socket, doc.object());
        }
        if (!m_peers.contains(socket)) return;
        const QByteArray& rest = m_peers[socket].input;
        const int bound = m_peers[socket].authenticated ? kMaxLineBytes : kMaxBytesBeforeHello;
        int pending = rest.indexOf('\n');
        if (pending > bound || (pending < 0 && rest.size() > bound)) {
            RefusalLog::write(
                LOG_NOTE, "live: connection dropped", "%s",
                m_peers[socket].authenticated ? "a line over 64 KiB" : "over 4 KiB before its hello");
            // Not a client of ours: drop it and everything it held.
            socket->abort();
            onDisconnected(socket);
            return;
        }
        const QByteArray incoming = pace->read();
        if (incoming.isEmpty()) return;
        m_peers[socket].input += incoming;
    }
}

void LiveService::onDisconnected(QTcpSocket* socket) {
    if (!m_peers.contains(socket)) return;
    stopPublishing(socket, true);
    leaveChannel(socket);
    m_peers.remove(socket);
    socket->disconnect(this);
    socket->deleteLater();
}

void LiveService::send(QTcpSocket* socket, const QJsonObject& message) {
    const auto it = m_peers.constFind(socket);
    if (it == m_peers.constEnd()) return;
    it->pace->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void LiveService::handle(QTcpSocket* socket, const QJsonObject& request) {
    Peer& peer = m_peers[socket];
    const QString op = request.value("op").toString();
    QJsonObject reply{{"op", "reply"}, {"seq", request.value("seq").toInt(-1)}};
    auto answer = [&](int code) {
        reply["code"] = code;
        send(socket, reply);
    };

    if (op == "hello") {
        QByteArray sign = QByteArray::fromHex(request.value("appSign").toString().toLatin1());
        peer.authenticated =
            request.value("appId").toDouble(-1) == static_cast<double>(m_appId) && sign == m_appSign;
        return answer(peer.authenticated ? kOk : kAuth);
    }
    if (!peer.authenticated) return answer(kAuth);

    if (op == "login") {
        if (!ValidText(request.value("userId"), 128) || !ValidText(request.value("channel"), 64))
            return answer(kBadArgument);
        leaveChannel(socket);
        const QString userId = request.value("userId").toString();
        const QString channel = request.value("channel").toString();
        const QByteArray token = request.value("token").toString().toUtf8();
        const int classId = int(PlainNumber(channel, 0x7fffffff));
        if (!mayJoin(userId, classId, token)) {
            RefusalLog::write(LOG_NOTE, "live: login refused",
                              "user \"%s\" in channel \"%s\": not a signed-in member with a session",
                              LogField(userId).constData(), LogField(channel).constData());
            return answer(kAuth);
        }
        peer.userId = userId;
        peer.token = token;
        peer.userName = request.value("userName").toString().left(256);
        peer.channel = channel;
        peer.classId = classId;
        peer.mediaKey = MakeMediaKey();
        m_mediaKeys.insert(peer.mediaKey, socket);
        reply["mediaKey"] = peer.mediaKey;
        return answer(kOk);
    }
    if (op == "logout") {
        if (peer.channel.isEmpty()) return answer(kNotLoggedIn);
        leaveChannel(socket);
        return answer(kOk);
    }
    if (op != "publish" && op != "stopPublish" && op != "play" && op != "stopPlay")
        return answer(kBadRequest);

    if (peer.channel.isEmpty()) return answer(kNotLoggedIn);
    // Stream ids end up in the media server's paths: nothing but the safe form is taken.
    const QString stream = request.value("stream").toString();
    if (!request.value("stream").isString() || !livemedia::IsSafeStreamId(stream.toStdString()))
        return answer(kBadArgument);

    if (op == "publish") {
        if (!mayPublish(peer, stream)) {
            RefusalLog::write(LOG_NOTE, "live: publish refused", "\"%s\" by user \"%s\": not granted",
                              LogField(stream, 128).constData(), LogField(peer.userId).constData());
            return answer(kAuth);
        }
        QTcpSocket* owner = m_streams.value(stream);
        if (owner && owner != socket) return answer(kStreamTaken);
        if (!peer.published.isEmpty() && peer.published != stream) stopPublishing(socket);
        if (owner != socket) {
            peer.published = stream;
            peer.publishedSince = QDateTime::currentMSecsSinceEpoch();
            peer.onNodeSince = peer.lostAt = 0;
            peer.lostTold = false;
            m_streams.insert(stream, socket);
            for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
                if (it.key() != socket && it->channel == peer.channel)
                    send(it.key(), QJsonObject{{"op", "streamAdded"},
                                               {"channel", peer.channel},
                                               {"stream", stream},
                                               {"userId", peer.userId}});
        }
        if (m_nodes && !m_nodes->isEmpty()) reply["media"] = m_nodes->publishBase();
        QJsonObject urls = addresses(peer.channel, stream);
        for (auto it = urls.begin(); it != urls.end(); ++it) reply[it.key()] = it.value();
        return answer(kOk);
    }
    if (op == "stopPublish") {
        if (peer.published != stream) return answer(kStreamNotFound);
        stopPublishing(socket);
        return answer(kOk);
    }
    if (op == "play") {
        if (!mayPlay(peer, stream)) return answer(kAuth);
        if (!m_streams.contains(stream)) return answer(kStreamNotFound);
        peer.playing.insert(stream);
        if (m_nodes && !m_nodes->isEmpty()) reply["media"] = m_nodes->pickPlay(stream, peer.mediaKey);
        return answer(kOk);
    }
    // stopPlay
    return answer(peer.playing.remove(stream) ? kOk : kStreamNotFound);
}

void LiveService::stopPublishing(QTcpSocket* socket, bool lost) {
    Peer& peer = m_peers[socket];
    if (peer.published.isEmpty()) return;
    const QString stream = peer.published;
    const QString channel = peer.channel;
    if (!lost && peer.onNodeSince && !peer.lostTold) {
        peer.stoppedStream = stream;
        peer.stoppedAt = QDateTime::currentMSecsSinceEpoch();
    }
    if (lost && (peer.onNodeSince || peer.lostAt) && !peer.lostTold) {
        tellEnded(peer, "its publisher's live link dropped");
    } else if (peer.lostTold) {
        // Its end on the node was told: this is its grant ending too (its client gave up publishing again).
        RefusalLog::writeFor(peer.userId.toUtf8(), LOG_NOTE, "live: publish ended after its stream",
                             "%s of class %d by user %s (%s), %lld s after its stream ended",
                             LogField(stream, 128).constData(), peer.classId,
                             LogField(peer.userId).constData(), lost ? "its live link dropped" : "stopped",
                             (QDateTime::currentMSecsSinceEpoch() - peer.lostAt) / 1000);
    }
    peer.lostAt = peer.onNodeSince = 0;
    peer.lostTold = false;
    peer.published.clear();
    m_streams.remove(stream);
    QList<MediaSession> publishes;
    for (auto it = peer.media.begin(); it != peer.media.end();) {
        if (it->publish && it->stream == stream) {
            publishes << *it;
            it = peer.media.erase(it);
        } else {
            ++it;
        }
    }
    dropSessions(publishes);
    dropPlayers(stream);
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
        if (it.key() == socket || it->channel != channel) continue;
        if (it->playing.remove(stream))
            send(it.key(),
                 QJsonObject{{"op", "playStopped"}, {"channel", channel}, {"stream", stream}, {"lost", lost}});
        send(it.key(),
             QJsonObject{
                 {"op", "streamRemoved"}, {"channel", channel}, {"stream", stream}, {"userId", peer.userId}});
    }
}

void LiveService::leaveChannel(QTcpSocket* socket) {
    // Where every channel login ends (logout, a new login, a closed link, a withdrawn grant): its media key
    // opens nothing more and the places it held on the media nodes are given back.
    stopPublishing(socket);
    Peer& peer = m_peers[socket];
    dropSessions(peer.media);
    peer.media.clear();
    peer.playing.clear();
    peer.channel.clear();
    peer.classId = 0;
    peer.token.clear();
    m_mediaKeys.remove(peer.mediaKey);
    m_places.loginEnded(peer.mediaKey);
    peer.mediaKey.clear();
}

QJsonObject LiveService::addresses(const QString& channel, const QString& stream) const {
    const QString ingest = m_nodes ? m_nodes->ingest() : QString();
    if (!ingest.isEmpty()) {
        // Only rtmp is served by the local nginx; flv and hls name where a deployment's HTTP side would.
        const QUrl base(ingest);
        const QString http = "http://" + base.host() + base.path() + '/' + stream;
        return QJsonObject{{"rtmp", QJsonArray{ingest + '/' + stream}},
                           {"flv", QJsonArray{http + ".flv"}},
                           {"hls", QJsonArray{http + ".m3u8"}}};
    }
    QString host = m_server->serverAddress().toString() + ':' + QString::number(m_server->serverPort());
    QString path = "/live/" + QString::fromLatin1(QUrl::toPercentEncoding(channel)) + '/' +
                   QString::fromLatin1(QUrl::toPercentEncoding(stream));
    return QJsonObject{{"rtmp", QJsonArray{"rtmp://" + host + path}},
                       {"flv", QJsonArray{"http://" + host + path + ".flv"}},
                       {"hls", QJsonArray{"http://" + host + path + ".m3u8"}}};
}

void LiveService::sendDrop(int node, const QString& stream, const QString& clientId, bool publisher) {
    NodeControl* control = m_nodes ? m_nodes->control(node) : nullptr;
    if (!control) return;
    // The node's own application: a deployment's node may name it otherwise than "live".
    const QString application = QUrl(m_nodes->base(node)).path().mid(1);
    const QByteArray command = QByteArray(publisher ? "drop/publisher" : "drop/subscriber") + "?app=" +
                               QUrl::toPercentEncoding(application) + "&name=" + QUrl::toPercentEncoding(stream) +
                               (clientId.isEmpty() ? QByteArray() : "&clientid=" + QUrl::toPercentEncoding(clientId));
    control->send(command);
    // Publishers are given the node's second server; one that came to the first is dropped there.
    if (publisher && m_nodes->publishesApart(node)) control->send(command + "&srv=1");
}

void LiveService::dropSessions(const QList<MediaSession>& sessions) {
    if (sessions.isEmpty()) return;
    auto drop = [this, sessions] {
        for (const MediaSession& session : sessions)
            sendDrop(session.node, session.stream, session.clientId, session.publish);
    };
    drop();
    QTimer::singleShot(kDropAgainMs, this, drop);
}

void LiveService::dropPlayers(const QString& stream) {
    // Not once it is published again: its new players are granted.
    auto drop = [this, stream] {
        if (!m_nodes || m_streams.contains(stream)) return;
        for (int node = 0; node < m_nodes->count(); ++node) sendDrop(node, stream, {}, false);
    };
    drop();
    QTimer::singleShot(kDropAgainMs, this, drop);
}

void LiveService::forgetSession(const QMultiHash<QString, QString>& fields, int node) {
    const QMultiHash<QString, QString> credentials = Credentials(fields);
    QTcpSocket* socket = mediaLogin(OneField(credentials, "uid"), OneField(credentials, "key"));
    if (!socket) return;
    const QString clientId = OneField(fields, "clientid");
    Peer& peer = m_peers[socket];
    for (auto it = peer.media.begin(); it != peer.media.end(); ++it)
        if (it->node == node && it->clientId == clientId) {
            // A publish that ends on its node while it is still granted: its client's stop request is on its
            // way, or its publisher's connection failed.
            if (it->publish && it->stream == peer.published) {
                const qint64 lostAt = QDateTime::currentMSecsSinceEpoch();
                peer.lostAt = lostAt;
                peer.publishNode = node;
                peer.onNodeSince = 0;
                QPointer<QTcpSocket> publisher(socket);
                QTimer::singleShot(kPublishEndGraceMs, this, [this, publisher, stream = it->stream, lostAt] {
                    auto still = m_peers.find(publisher.data());
                    if (!publisher || still == m_peers.end() || still->published != stream ||
                        still->lostAt != lostAt)
                        return;
                    tellEnded(*still,
                              "its publisher's connection to the node ended without a stop request (its "
                              "client, machine or network failed)");
                });
            }
            peer.media.erase(it);
            return;
        }
}

void LiveService::tellEnded(Peer& peer, const QByteArray& cause) {
    if (peer.lostTold || peer.published.isEmpty()) return;
    peer.lostTold = true;
    logEnded(peer, peer.published, cause);
}

void LiveService::logEnded(const Peer& peer, const QString& stream, const QByteArray& cause) {
    const int node = peer.publishNode;
    const QByteArray where =
        m_nodes && node >= 0 && node < m_nodes->count()
            ? " on media node " + m_nodes->base(node).toUtf8() + " (" + m_nodes->role(node).toUtf8() + ")"
            : QByteArray();
    RefusalLog::writeFor(peer.userId.toUtf8(), LOG_WARMING, "live: stream ended",
                         "%s of class %d%s: %s; its players get nothing until user %s publishes it again",
                         LogField(stream, 128).constData(), peer.classId, where.constData(),
                         cause.constData(), LogField(peer.userId).constData());
}

void LiveService::nodeLost(int node, const QString& cause) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_places.nodeLost(node);
    for (Peer& peer : m_peers) {
        // The node's client ids start again when it does: a session of before must not drop a new one.
        peer.media.erase(std::remove_if(peer.media.begin(), peer.media.end(),
                                        [node](const MediaSession& session) { return session.node == node; }),
                         peer.media.end());
        if (peer.publishNode == node && !peer.stoppedStream.isEmpty()) {
            if (now - peer.stoppedAt < kPublishEndGraceMs)
                logEnded(peer, peer.stoppedStream, "its node went away (" + cause.toUtf8() + ")");
            peer.stoppedStream.clear();
        }
        if (peer.published.isEmpty() || peer.publishNode != node || peer.lostTold) continue;
        if (!peer.onNodeSince && !peer.lostAt) continue;
        peer.onNodeSince = 0;
        if (!peer.lostAt) peer.lostAt = now;
        tellEnded(peer, "its node went away (" + cause.toUtf8() + ")");
    }
}
