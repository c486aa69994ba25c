#include "medianodes.h"

#include <QDateTime>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <limits>
#include <utility>

#include "log.h"

namespace {
const int kProbeMs = 2000;
const int kProbeTimeoutMs = 1500;
// How long a login given a node counts there before the node reports its play.
const qint64 kGivenMs = 5000;

qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

QByteArray Text(const QString& text) { return text.toUtf8(); }
}  // namespace

MediaNodes::MediaNodes(QObject* parent) : QObject(parent) {}

MediaNodes::~MediaNodes() { stop(); }

bool MediaNodes::add(const QString& base, bool ingest, bool play, QString* error) {
    const QUrl url(base);
    if (url.scheme() != "rtmp" || url.host().isEmpty() || url.path().size() < 2 || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty()) {
        *error = "a media node must be rtmp://host[:port]/application, not " + base;
        return false;
    }
    auto node = std::make_shared<Node>();
    node->base = base;
    while (node->base.endsWith('/')) node->base.chop(1);
    node->host = url.host();
    node->port = quint16(url.port(1935));
    node->ingest = ingest;
    node->play = play;
    m_nodes.append(node);
    return true;
}

bool MediaNodes::startLocal(int count, MediaServer::Options options, QString* error) {
    stop();
    if (count < 1) {
        *error = "at least one media node";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        MediaServer::Options mine = options;
        // Each node says which it is in its notify paths: the edge's own relay carries no address of it.
        mine.notifyBase = options.notifyBase + "/node/" + QString::number(i);
        mine.pullFrom = i == 0 ? QString() : m_nodes.first()->base;
        auto server = std::make_unique<MediaServer>();
        QString why;
        if (!server->start(mine, &why)) {
            if (i == 0) {
                *error = why;
                stop();
                return false;
            }
            LogWrite(LOG_ERROR, "media node %d (edge) did not start: %s", i, Text(why).constData());
            continue;
        }
        // With edges, players go to the edges and the origin takes the publishes.
        if (!add(server->rtmpBase(), i == 0, i > 0 || count == 1, error)) return false;
        m_nodes.last()->local = std::move(server);
    }
    if (count > 1 && m_nodes.size() == 1) m_nodes.first()->play = true;
    m_probe = new QTimer(this);
    connect(m_probe, &QTimer::timeout, this, &MediaNodes::probe);
    m_probe->start(kProbeMs);
    return true;
}

bool MediaNodes::useExisting(const QString& ingest, const QStringList& play, QString* error) {
    stop();
    const bool ingestPlays = play.isEmpty() || play.contains(ingest);
    if (!add(ingest, true, ingestPlays, error)) return false;
    for (const QString& base : play)
        if (base != ingest && !add(base, false, true, error)) return false;
    // Each node is asked once now: a node that does not answer is logged and left out until it does.
    probe();
    m_probe = new QTimer(this);
    connect(m_probe, &QTimer::timeout, this, &MediaNodes::probe);
    m_probe->start(kProbeMs);
    return true;
}

void MediaNodes::stop() {
    delete m_probe;
    m_probe = nullptr;
    m_nodes.clear();  // a local node's nginx stops with its MediaServer
}

QString MediaNodes::ingest() const {
    for (const auto& node : m_nodes)
        if (node->ingest) return node->base;
    return {};
}

QString MediaNodes::base(int node) const {
    return node >= 0 && node < m_nodes.size() ? m_nodes[node]->base : QString();
}

qint64 MediaNodes::pid(int node) const {
    return node >= 0 && node < m_nodes.size() && m_nodes[node]->local ? m_nodes[node]->local->pid() : 0;
}

MediaServer* MediaNodes::local(int node) const {
    return node >= 0 && node < m_nodes.size() ? m_nodes[node]->local.get() : nullptr;
}

bool MediaNodes::usable(const Node& node) const {
    if (node.local && node.local->pid() <= 0) return false;
    return node.up && node.relayFailedUntil <= Now();
}

QString MediaNodes::pickPlay(const QString& stream, const QString& login) {
    const qint64 now = Now();
    Node* best = nullptr;
    std::pair<int, int> bestKey{std::numeric_limits<int>::max(), 0};
    for (const auto& node : m_nodes) {
        node->given.remove(login);
        for (auto it = node->given.begin(); it != node->given.end();)
            it = it.value() < now ? node->given.erase(it) : std::next(it);
        if (!node->play || !usable(*node)) continue;
        const bool serving = node->ingest || node->relays.contains(stream);
        const std::pair<int, int> key{node->players.size() + node->given.size(), serving ? 0 : 1};
        if (!best || key < bestKey) {
            best = node.get();
            bestKey = key;
        }
    }
    if (!best) return ingest();
    best->given.insert(login, now + kGivenMs);
    return best->base;
}

int MediaNodes::nodeOf(int pathNode, const QString& tcUrl) const {
    if (pathNode >= 0) return pathNode < m_nodes.size() ? pathNode : -1;
    const QUrl url(tcUrl);
    for (int i = 0; i < m_nodes.size(); ++i) {
        const QUrl base(m_nodes[i]->base);
        if (url.host() == base.host() && url.port(1935) == base.port(1935) && url.path() == base.path())
            return i;
    }
    return -1;
}

void MediaNodes::playStarted(int node, const QString& clientId, const QString& stream, const QString& login) {
    if (node < 0 || node >= m_nodes.size()) return;
    Node& at = *m_nodes[node];
    at.given.remove(login);
    at.players.insert(clientId, stream);
    if (at.ingest || at.relays.contains(stream)) return;
    // An edge pulls the stream for its first player: when no relay comes, the edge is left out for a while
    // and its players are given another node on their next play.
    QPointer<MediaNodes> self(this);
    std::weak_ptr<Node> watched = m_nodes[node];
    QTimer::singleShot(kRelayStartMs, this, [self, watched, clientId, stream] {
        auto edge = watched.lock();
        if (!self || !edge || edge->relays.contains(stream) || edge->players.value(clientId) != stream) return;
        edge->relayFailedUntil = Now() + kRelayFailedMs;
        LogWrite(LOG_ERROR, "media node %s: its relay of %s did not start; its players go to other nodes",
                 Text(edge->base).constData(), Text(stream).constData());
    });
}

void MediaNodes::playEnded(int node, const QString& clientId) {
    if (node >= 0 && node < m_nodes.size()) m_nodes[node]->players.remove(clientId);
}

void MediaNodes::relayStarted(int node, const QString& stream) {
    if (node < 0 || node >= m_nodes.size()) return;
    m_nodes[node]->relays.insert(stream);
    m_nodes[node]->relayFailedUntil = 0;
}

void MediaNodes::relayEnded(int node, const QString& stream) {
    if (node >= 0 && node < m_nodes.size()) m_nodes[node]->relays.remove(stream);
}

int MediaNodes::players(int node) const {
    return node >= 0 && node < m_nodes.size() ? m_nodes[node]->players.size() : 0;
}

void MediaNodes::setUp(int node, bool up) {
    Node& at = *m_nodes[node];
    if (at.up == up) return;
    at.up = up;
    if (up) {
        LogWrite(LOG_NOTE, "media node %s answers again", Text(at.base).constData());
    } else {
        // Its players and relays are gone with it.
        at.players.clear();
        at.relays.clear();
        LogWrite(LOG_ERROR, "media node %s does not answer; left out until it does", Text(at.base).constData());
    }
}

void MediaNodes::probe() {
    for (int i = 0; i < m_nodes.size(); ++i) {
        const std::shared_ptr<Node>& node = m_nodes[i];
        // A node started here is up while its nginx runs: probing it would only fill its access log.
        if (node->local) {
            setUp(i, node->local->pid() > 0);
            continue;
        }
        auto* socket = new QTcpSocket(this);
        std::weak_ptr<Node> watched = node;
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        auto done = [this, socket, timeout, watched](bool answered) {
            timeout->stop();
            socket->disconnect(this);
            timeout->disconnect(this);
            socket->abort();
            socket->deleteLater();
            auto at = watched.lock();
            if (!at) return;
            for (int n = 0; n < m_nodes.size(); ++n)
                if (m_nodes[n] == at) setUp(n, answered);
        };
        connect(socket, &QTcpSocket::connected, this, [done] { done(true); });
        connect(socket, &QTcpSocket::errorOccurred, this, [done] { done(false); });
        connect(timeout, &QTimer::timeout, this, [done] { done(false); });
        timeout->start(kProbeTimeoutMs);
        socket->connectToHost(node->host, node->port);
    }
}
