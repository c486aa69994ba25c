#include "medianodes.h"

#include <QFile>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "log.h"
#include "nodecontrol.h"
#include "rtmpprobe.h"
#include "steadyclock.h"

namespace {
const int kProbeMs = 2000;
const int kProbeTimeoutMs = 1500;
const int kRtmpProbeTimeoutMs = 3000;
// How long a login given a node counts there before the node reports its play.
const qint64 kGivenMs = 5000;

QByteArray Text(const QString& text) { return text.toUtf8(); }

QString RandomText() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    for (int i = 0; i < 32; ++i) text += QChar(kAlphabet[QRandomGenerator::system()->bounded(62)]);
    return text;
}

// Secrets are compared without an early exit.
bool Same(const QString& a, const QString& b) {
    if (a.size() != b.size() || a.isEmpty()) return false;
    ushort diff = 0;
    for (int i = 0; i < a.size(); ++i) diff |= a[i].unicode() ^ b[i].unicode();
    return diff == 0;
}
// A deployment's node takes control requests on the port after its RTMP port; an origin with workers has
// its inner origin on loopback, on the port after that, and its publishers' server on the next.
quint16 ControlPort(quint16 rtmp) { return quint16(rtmp + 1); }
quint16 InnerPort(quint16 rtmp) { return quint16(rtmp + 2); }
// Its publishers have a server of their own on the port after the inner origin's.
quint16 PublishPort(quint16 rtmp) { return quint16(rtmp + 3); }

// A kept secret: as this run makes them.
bool KeptSecret(const QString& secret) {
    static const QRegularExpression form("^[A-Za-z0-9]{16,64}$");
    return form.match(secret).hasMatch();
}

// An ingest node with workers relays its streams between them through an inner origin.
bool HasInner(const MediaServer::Options& options) { return options.workers > 1 && options.pullFrom.isEmpty(); }

// A state change of a node: in the log and on stderr.
void Tell(int level, const QByteArray& line) {
    LogWrite(level, "%s", line.constData());
    std::fprintf(stderr, "kelvora-services: %s\n", line.constData());
}

// The inner origin of a node started here, as its MediaServer knows it.
QString InnerState(const MediaServer& server) {
    if (server.life() == MediaServer::Life::GivenUp) return "given up";
    return server.innerPid() > 0 && server.life() == MediaServer::Life::Running ? "up" : "down";
}

QByteArray Seconds(qint64 ms) { return QByteArray::number(double(ms) / 1000, 'f', ms % 1000 ? 2 : 0) + " s"; }

bool OnThisMachine(const QString& address) {
    const QHostAddress host(address);
    return host.isLoopback() || QNetworkInterface::allAddresses().contains(host);
}

// The parent and the process group of a process of this machine; false when it is gone.
bool ParentOf(qint64 pid, qint64* parent, qint64* group) {
    const QList<QByteArray> fields = MediaServer::processStat(pid);
    if (fields.size() < 3) return false;
    *parent = fields[1].toLongLong();
    *group = fields[2].toLongLong();
    return true;
}

// The status of an HTTP answer that came whole (the connection closed after it), with its body; 0 for none.
int HttpStatus(bool answered, const QByteArray& answer, QByteArray* body) {
    const int end = answer.indexOf("\r\n\r\n");
    if (!answered || !answer.startsWith("HTTP/1.1 ") || end < 0) return 0;
    *body = answer.mid(end + 4).trimmed();
    return answer.mid(9, 3).toInt();
}
}  // namespace

MediaNodes::MediaNodes(const QString& notifyBase, QObject* parent)
    : QObject(parent), m_notifyBase(notifyBase) {}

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
    node->application = QUrl(node->base).path().mid(1);
    node->ingest = ingest;
    node->play = play;
    node->secret = RandomText();
    m_nodes.append(node);
    return true;
}

bool MediaNodes::startLocal(int count, MediaServer::Options options, QString* error,
                            const QSet<int>& brokenNotify) {
    stop();
    if (count < 1) {
        *error = "at least one media node";
        return false;
    }
    if (startNodes(count, options, error, brokenNotify)) return true;
    // Without nginx no try would do better: the caller says so.
    QString missing;
    if (!MediaServer::installed(options, &missing)) return false;
    m_starting = *error;
    int tries = 1;
    const qint64 since = SteadyMs();
    Tell(LOG_WARMING, "no media node yet (" + Text(*error) + "): trying again every " +
                          Seconds(kStartRetryMs) +
                          "; until one is up, live streams keep their state only, no pictures or sound");
    m_startRetry = new QTimer(this);
    MediaServer::Options again = options;
    again.quietStart = true;
    connect(m_startRetry, &QTimer::timeout, this,
            [this, count, again, brokenNotify, since, tries]() mutable {
                ++tries;
                QString why;
                if (!startNodes(count, again, &why, brokenNotify)) {
                    // One line a cause, not one a try.
                    if (why != m_starting)
                        Tell(LOG_WARMING, "no media node yet, now because " + Text(why) + " (try " +
                                              QByteArray::number(tries) + ")");
                    m_starting = why;
                    return;
                }
                Tell(LOG_NOTE, "media nodes up, " + Seconds(SteadyMs() - since) + " after the start (" +
                                   QByteArray::number(tries) + " tries)");
                m_starting.clear();
                m_startRetry->deleteLater();
                m_startRetry = nullptr;
                emit upLate();
            });
    m_startRetry->start(kStartRetryMs);
    return true;
}

bool MediaNodes::startNodes(int count, const MediaServer::Options& options, QString* error,
                            const QSet<int>& brokenNotify) {
    m_nodes.clear();  // what a try that failed midway left
    for (int i = 0; i < count; ++i) {
        const int index = m_nodes.size();
        const QString secret = RandomText();
        MediaServer::Options mine = options;
        mine.notifyBase = m_notifyBase + "/node/" + QString::number(index) + '/' +
                          (brokenNotify.contains(i) ? RandomText() : secret);
        mine.pullFrom = i == 0 ? QString() : m_nodes.first()->base;
        const int kept = QUrl(m_kept.value("nodes").toArray().at(index)["base"].toString()).port(0);
        // A system service's port is not taken from the file.
        mine.port = quint16(kept >= 1024 && kept <= 65535 - 3 ? kept : 0);
        auto server = std::make_unique<MediaServer>();
        QString why;
        if (!server->start(mine, &why)) {
            if (i == 0) {
                *error = why;
                return false;
            }
            LogWrite(LOG_ERROR, "media node %d (edge) did not start: %s", i, Text(why).constData());
            continue;
        }
        // With edges, players go to the edges and the origin takes the publishes.
        if (!add(server->rtmpBase(), i == 0, i > 0 || count == 1, error)) return false;
        m_nodes.last()->secret = secret;
        m_nodes.last()->options = mine;
        m_nodes.last()->options.quietStart = false;  // its restarts say what they meet
        watchLocal(m_nodes.last(), server.get());
        m_nodes.last()->local = std::move(server);
    }
    if (count > 1 && m_nodes.size() == 1) m_nodes.first()->play = true;
    startProbes();
    return true;
}

bool MediaNodes::useExisting(const QString& ingest, const QStringList& play,
                             const MediaServer::Options& options, QString* error) {
    stop();
    const bool ingestPlays = play.isEmpty() || play.contains(ingest);
    if (!add(ingest, true, ingestPlays, error)) return false;
    for (const QString& base : play)
        if (base != ingest && !add(base, false, true, error)) return false;
    for (const auto& node : m_nodes) {
        node->options = options;
        node->options.pullFrom = node->ingest ? QString() : m_nodes.first()->base;
        node->controlPath = "/" + MediaServer::makeSecret();
        for (const QJsonValue& value : m_kept.value("nodes").toArray()) {
            const QJsonObject kept = value.toObject();
            const QString control = kept.value("control").toString();
            if (kept.value("base").toString() != node->base || !KeptSecret(kept.value("secret").toString()) ||
                !control.startsWith('/') || !KeptSecret(control.mid(1)))
                continue;
            node->secret = kept.value("secret").toString();
            node->controlPath = control.toLatin1();
        }
    }
    startProbes();
    // Each node proves now that it speaks RTMP and that its notifications arrive (a node still configured
    // for an earlier run does not): one that does not is logged and left out until it does.
    for (int i = 0; i < m_nodes.size(); ++i) probeRtmp(i);
    return true;
}

QJsonObject MediaNodes::kept() const {
    QJsonArray nodes;
    for (const auto& node : m_nodes) {
        QJsonObject entry{{"base", node->base}};
        // A local node is configured afresh at every start.
        if (!node->local) {
            entry["secret"] = node->secret;
            entry["control"] = QString::fromLatin1(node->controlPath);
        }
        nodes.append(entry);
    }
    return {{"nodes", nodes}};
}

// A node started here that ends is started again by its MediaServer, on the same ports where they are free;
// its players, relays and publishes of before are gone (nodeLost tells the live service). Each end, return
// and giving up is one line.
void MediaNodes::watchLocal(const std::shared_ptr<Node>& node, MediaServer* server) {
    std::weak_ptr<Node> watched = node;
    auto find = [this, watched]() -> int {
        auto at = watched.lock();
        return at && at->local ? indexOf(at.get()) : -1;
    };
    connect(server, &MediaServer::lost, this, [this, find](bool inner, const QString& why, int retryMs) {
        const int index = find();
        if (index < 0) return;
        Node& at = *m_nodes[index];
        const int restart = at.local->restarts();
        const QByteArray again = "starting it again in " + Seconds(retryMs) + " (restart " +
                                 QByteArray::number(restart) + " of at most " +
                                 QByteArray::number(MediaServer::kMaxRestarts) + " in a row)";
        QByteArray line = "media node " + Text(at.base) + " (" + Text(role(index)) + "): ";
        if (restart > 1)
            line += QByteArray(inner ? "its inner origin's" : "its nginx's") + " restart did not last (" +
                    Text(why) + "); " + again;
        else if (inner)
            line +=
                "its inner origin ended (" + Text(why) +
                "): players on the node's other workers and its edges get no pictures until it is back; " +
                again + " on the same port";
        else
            line +=
                "its nginx ended (" + Text(why) + "): down, given to nobody; " + again + " on the same ports";
        at.inner = InnerState(*at.local);
        if (!inner)
            setState(index, State::Down,
                     (restart > 1 ? "its nginx ended again: " : "its nginx ended: ") + why, 0, false);
        Tell(LOG_WARMING, line);
    });
    connect(server, &MediaServer::back, this, [this, find](bool inner, qint64 downMs) {
        const int index = find();
        if (index < 0) return;
        Node& at = *m_nodes[index];
        at.inner = InnerState(*at.local);
        QByteArray line = "media node " + Text(at.base) + " (" + Text(role(index)) + "): ";
        if (inner) {
            line += "its inner origin serves again (pid " + QByteArray::number(at.local->innerPid()) + "), " +
                    Seconds(downMs) + " after it ended: the workers push their streams to it again";
        } else {
            // A node moved to other ports (another program took them meanwhile) is known by its new address.
            const QString base = at.local->rtmpBase();
            if (base != at.base) {
                at.base = base;
                at.port = quint16(QUrl(base).port());
            }
            setState(index, State::Up, "restarted", 0, false);
            line += "serves again (pid " + QByteArray::number(at.local->pid()) + ", " + Text(at.base) +
                    "), " + Seconds(downMs) +
                    " after its nginx ended: its publishers and players connect again by "
                    "themselves";
        }
        Tell(LOG_NOTE, line);
    });
    connect(server, &MediaServer::gaveUp, this, [this, find](const QString& why) {
        const int index = find();
        if (index < 0) return;
        Node& at = *m_nodes[index];
        at.inner = InnerState(*at.local);
        setState(index, State::Down, "given up: " + why, 0, false);
        Tell(LOG_ERROR, "media node " + Text(at.base) + " (" + Text(role(index)) + "): given up after " +
                            QByteArray::number(MediaServer::kMaxRestarts) +
                            " restarts in a row that did not last (the last: " + Text(why) +
                            "); it stays down: see its logs in " + Text(at.local->folder()) +
                            ", then restart kelvora-services");
    });
}

void MediaNodes::startProbes() {
    m_probe = new QTimer(this);
    connect(m_probe, &QTimer::timeout, this, &MediaNodes::tick);
    m_probe->start(kProbeMs);
}

void MediaNodes::stop() {
    delete m_probe;
    m_probe = nullptr;
    delete m_startRetry;
    m_startRetry = nullptr;
    m_starting.clear();
    m_nodes.clear();  // a local node's nginx stops with its MediaServer
}

QString MediaNodes::ingest() const {
    for (const auto& node : m_nodes)
        if (node->ingest) return node->base;
    return {};
}

QString MediaNodes::publishBase() const {
    for (const auto& node : m_nodes) {
        if (!node->ingest) continue;
        if (node->local) return node->local->publishBase();
        if (!HasInner(node->options)) return node->base;
        QUrl apart(node->base);
        apart.setPort(PublishPort(node->port));
        return apart.toString();
    }
    return {};
}

bool MediaNodes::publishesApart(int node) const {
    if (node < 0 || node >= m_nodes.size()) return false;
    const Node& at = *m_nodes[node];
    return at.local ? at.local->publishesApart() : at.ingest && HasInner(at.options);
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

NodeControl* MediaNodes::control(int node) {
    if (node < 0 || node >= m_nodes.size()) return nullptr;
    Node& at = *m_nodes[node];
    if (at.local) return at.local->control();
    if (!at.control)
        at.control =
            std::make_unique<NodeControl>(at.host, ControlPort(at.port), at.controlPath,
                                          std::max(1, at.options.workers), at.base + " (" + role(node) + ")");
    return at.control.get();
}

QString MediaNodes::role(int node) const {
    if (node < 0 || node >= m_nodes.size()) return {};
    if (m_nodes[node]->ingest) return "origin";
    int edge = 0;
    for (int i = 0; i <= node; ++i)
        if (!m_nodes[i]->ingest) ++edge;
    return "edge" + QString::number(edge);
}

int MediaNodes::indexOf(const Node* node) const {
    for (int i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].get() == node) return i;
    return -1;
}

bool MediaNodes::usable(int node) const {
    if (node < 0 || node >= m_nodes.size()) return false;
    const Node& at = *m_nodes[node];
    if (at.local && at.local->pid() <= 0) return false;
    return at.state == State::Up;
}

QString MediaNodes::pickPlay(const QString& stream, const QString& login) {
    const qint64 now = SteadyMs();
    int best = -1;
    std::pair<int, int> bestKey{std::numeric_limits<int>::max(), 0};
    for (int i = 0; i < m_nodes.size(); ++i) {
        Node& node = *m_nodes[i];
        node.given.remove(login);
        for (auto it = node.given.begin(); it != node.given.end();)
            it = it.value() < now ? node.given.erase(it) : std::next(it);
        if (node.state == State::Up && node.waitingSince && now - node.waitingSince >= kReportMs)
            leaveOutSilent(i);
        if (!node.play || !usable(i)) continue;
        const bool serving = node.ingest || node.relays.contains(stream);
        const std::pair<int, int> key{node.players.size() + node.given.size(), serving ? 0 : 1};
        if (best < 0 || key < bestKey) {
            best = i;
            bestKey = key;
        }
    }
    if (best < 0) return ingest();
    Node& chosen = *m_nodes[best];
    chosen.given.insert(login, now + kGivenMs);
    if (!chosen.waitingSince) chosen.waitingSince = now;
    return chosen.base;
}

QString MediaNodes::notifyBase(int node) const {
    if (node < 0 || node >= m_nodes.size()) return {};
    return m_notifyBase + "/node/" + QString::number(node) + '/' + m_nodes[node]->secret;
}

int MediaNodes::reportedBy(const QString& path, QString* call, bool* inner) {
    static const QRegularExpression form("^/node/([0-9]{1,3})/([A-Za-z0-9]{1,64})(/inner)?(/on_[a-z_]+)$");
    const QRegularExpressionMatch match = form.match(path);
    if (!match.hasMatch()) return -1;
    const int node = match.captured(1).toInt();
    if (node >= m_nodes.size() || !Same(match.captured(2), m_nodes[node]->secret)) return -1;
    const bool fromInner = match.capturedLength(3) > 0;
    if (fromInner && !HasInner(m_nodes[node]->options)) return -1;
    if (inner) *inner = fromInner;
    m_nodes[node]->waitingSince = 0;
    *call = match.captured(4);
    return node;
}

void MediaNodes::playStarted(int node, const QString& clientId, const QString& stream, const QString& login) {
    if (node < 0 || node >= m_nodes.size()) return;
    Node& at = *m_nodes[node];
    at.given.remove(login);
    const bool started = at.ingest || at.relays.contains(stream);
    at.players.insert(clientId, Play{stream, started});
    if (started) return;
    // An edge pulls the stream for its first player: when no relay comes, the edge is left out for a while
    // and its players are given another node on their next play.
    QPointer<MediaNodes> self(this);
    std::weak_ptr<Node> watched = m_nodes[node];
    QTimer::singleShot(kRelayStartMs, this, [self, watched, clientId, stream] {
        auto edge = watched.lock();
        if (!self || !edge) return;
        const auto play = edge->players.constFind(clientId);
        if (play == edge->players.constEnd() || play->stream != stream || play->started) return;
        self->leaveOutForRelay(self->indexOf(edge.get()), stream);
    });
}

void MediaNodes::playEnded(int node, const QString& clientId) {
    if (node < 0 || node >= m_nodes.size()) return;
    const Play play = m_nodes[node]->players.take(clientId);
    // A refused relay ends the edge's plays at once: a play that ends before its stream came is the sign.
    if (!play.stream.isEmpty() && !play.started) leaveOutForRelay(node, play.stream);
}

// Left out at once, and probed: the probe's answer is the one line (a node that passes was only given
// players that never came).
void MediaNodes::leaveOutSilent(int node) {
    setState(node, State::LeftOut, "it was given players and reported none of their plays", kLeftOutMs,
             false);
    probeRtmp(node);
}

void MediaNodes::leaveOutForRelay(int node, const QString& stream) {
    if (node < 0 || node >= m_nodes.size()) return;
    setState(node, State::LeftOut, "its relay of " + stream + " did not start", kRelayFailedMs);
    m_nodes[node]->relayFailed = true;
}

void MediaNodes::relayStarted(int node, const QString& stream) {
    if (node < 0 || node >= m_nodes.size()) return;
    Node& at = *m_nodes[node];
    at.relays.insert(stream);
    for (Play& play : at.players)
        if (play.stream == stream) play.started = true;
    if (at.relayFailed && at.state == State::LeftOut) setState(node, State::Up, "its relay started");
}

void MediaNodes::relayEnded(int node, const QString& stream) {
    if (node >= 0 && node < m_nodes.size()) m_nodes[node]->relays.remove(stream);
}

int MediaNodes::players(int node) const {
    return node >= 0 && node < m_nodes.size() ? m_nodes[node]->players.size() : 0;
}

void MediaNodes::setState(int node, State state, const QString& reason, qint64 forMs, bool tell) {
    Node& at = *m_nodes[node];
    const State was = at.state;
    if (state == State::Up && was == State::Up) return;
    at.state = state;
    at.reason = state == State::Up ? QString() : reason;
    at.until = state == State::LeftOut ? SteadyMs() + forMs : 0;
    at.relayFailed = false;
    at.waitingSince = 0;
    if (state == State::Down) {
        // Its players and relays are gone with it.
        at.players.clear();
        at.relays.clear();
        at.given.clear();
    }
    if (state == State::Down) at.masterPid = 0;  // what answers next is learned afresh, not a restart
    if (state == State::Down && was != State::Down) emit nodeLost(node, reason);
    // One event, one line: a node's later probes only say more of why it is out, and a change whose line is
    // left to what follows (the probe's answer) is told by that.
    const bool told = !at.untold;
    at.untold = !tell;
    if (!tell || (state == was && told) || (state == State::Up && !told)) return;
    QByteArray line = "media node " + Text(at.base) + " (" + Text(role(node)) + "): ";
    if (state == State::Up)
        line += "up again (" + Text(reason) + ")";
    else if (state == State::Down)
        line += "down, given to nobody until it answers (" + Text(reason) + ")";
    else
        line += "left out for " + QByteArray::number(forMs / 1000) + " s, then probed (" + Text(reason) + ")";
    // A node that is out may be one restarted on purpose: what is wrong for good is told as such elsewhere.
    Tell(state == State::Up ? LOG_NOTE : LOG_WARMING, line);
}

void MediaNodes::probeRtmp(int node) {
    Node& at = *m_nodes[node];
    if (!at.probe.isEmpty()) return;
    const QString nonce = RandomText();
    at.probe = nonce;
    std::weak_ptr<Node> watched = m_nodes[node];
    QPointer<MediaNodes> self(this);
    if (m_prober) {
        m_prober(node, [self, watched, nonce](bool connected, const QString& failure) {
            if (self) self->probeEnded(watched.lock(), nonce, connected, failure);
        });
        return;
    }
    // A connect that was answered without its notification reaching us: the node asks someone else.
    auto holder = std::make_shared<QPointer<RtmpProbe>>();
    *holder = new RtmpProbe(
        at.host, at.port, at.application, "probe=" + nonce, kRtmpProbeTimeoutMs,
        [self, watched, nonce, holder](bool connected, const QString& failure) {
            if (*holder) (*holder)->deleteLater();
            if (self)
                self->probeEnded(
                    watched.lock(), nonce, connected,
                    failure.isEmpty() ? "its notifications do not reach the live service" : failure);
        },
        this);
}

void MediaNodes::probeEnded(const std::shared_ptr<Node>& node, const QString& nonce, bool connected,
                            const QString& failure) {
    if (!node || node->probe != nonce) return;  // it arrived, or a newer probe runs
    node->probe.clear();
    const int index = indexOf(node.get());
    if (index < 0) return;
    if (failure.isEmpty()) {
        probePassed(index);
        return;
    }
    QString why = node->staleSecret
                      ? "its notifications come with another secret: it runs a configuration of "
                        "another run of kelvora-services (print it again with --node-config and "
                        "restart the node)"
                      : failure;
    if (node->restarted) why = "restarted, " + why;
    node->restarted = false;  // stale stays until a probe passes: its every notification is refused
    if (!connected) {
        setState(index, State::Down, "it does not take a TCP connection (" + why + ")");
        return;
    }
    setState(index, State::LeftOut, why, kLeftOutMs);
    // What it reported before can no longer be trusted to end: its reports do not arrive.
    node->players.clear();
    node->relays.clear();
    node->given.clear();
}

bool MediaNodes::probeArrived(int node, const QString& probe) {
    if (node < 0 || node >= m_nodes.size()) return false;
    Node& at = *m_nodes[node];
    if (at.probe.isEmpty() || !Same(probe, at.probe)) return false;
    at.probe.clear();
    probePassed(node);
    return true;
}

void MediaNodes::probePassed(int node) {
    Node& at = *m_nodes[node];
    at.staleSecret = false;
    const bool restarted = std::exchange(at.restarted, false);
    if (at.state != State::Up) {
        setState(node, State::Up, "it passed an RTMP probe");
    } else if (restarted) {
        Tell(LOG_NOTE, "media node " + Text(at.base) + " (" + Text(role(node)) + "): restarted (pid " +
                           QByteArray::number(at.masterPid) +
                           "), it passed an RTMP probe: its players and relays of before are gone");
    }
}

bool MediaNodes::staleNotification(int node) {
    if (node < 0 || node >= m_nodes.size()) return false;
    Node& at = *m_nodes[node];
    if (at.probe.isEmpty() && !at.staleSecret) return false;
    at.staleSecret = true;
    return true;
}

void MediaNodes::tick() {
    const qint64 now = SteadyMs();
    for (int i = 0; i < m_nodes.size(); ++i) {
        const std::shared_ptr<Node>& node = m_nodes[i];
        if (node->state == State::Up && node->waitingSince && now - node->waitingSince >= kReportMs) {
            leaveOutSilent(i);
        } else if (node->state == State::LeftOut && now >= node->until) {
            probeRtmp(i);
        }
        if (HasInner(node->options)) probeInner(i);
        // A node started here is there while its nginx runs (its MediaServer tells when it ends): a TCP probe
        // would only fill its access log.
        if (node->local) {
            readRefused(i);
            continue;
        }
        checkLife(i);
        probeTcp(node, node->host, node->port, [this](int index, bool answered, const QByteArray&) {
            Node& at = *m_nodes[index];
            if (!answered && at.state != State::Down)
                setState(index, State::Down, "it does not take a TCP connection");
            else if (at.state == State::Down)
                probeRtmp(index);  // a connection proves too little: it must speak RTMP and report
        });
    }
}

void MediaNodes::probeTcp(const std::shared_ptr<Node>& node, const QString& host, quint16 port,
                          std::function<void(int node, bool answered, const QByteArray& answer)> then,
                          const QByteArray& request) {
    auto* socket = new QTcpSocket(this);
    std::weak_ptr<Node> watched = node;
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    auto answer = std::make_shared<QByteArray>();
    auto done = [this, socket, timeout, watched, then, answer](bool answered) {
        timeout->stop();
        socket->disconnect(this);
        timeout->disconnect(this);
        socket->abort();
        socket->deleteLater();
        auto at = watched.lock();
        const int index = at ? indexOf(at.get()) : -1;
        if (index >= 0) then(index, answered, *answer);  // a node stopped meanwhile is no one's to judge
    };
    connect(socket, &QTcpSocket::connected, this, [done, socket, request] {
        if (request.isEmpty())
            done(true);
        else
            socket->write(request);
    });
    connect(socket, &QTcpSocket::readyRead, this, [done, socket, answer] {
        *answer += socket->readAll();
        if (answer->size() > 4096) done(false);  // no answer of ours is that long
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [done, socket, request, answer] {
        *answer += socket->readAll();
        done(!request.isEmpty() && socket->error() == QAbstractSocket::RemoteHostClosedError);
    });
    connect(timeout, &QTimer::timeout, this, [done] { done(false); });
    timeout->start(kProbeTimeoutMs);
    socket->connectToHost(host, port);
}

// The inner origin of a node with workers carries every stream between its workers (and so to the edges):
// its loss is logged once, with what to do, and its return too. nginx's pushes to it start again by
// themselves once it listens, so the publishers need not publish again.
void MediaNodes::probeInner(int node) {
    Node& at = *m_nodes[node];
    quint16 port = InnerPort(at.port);
    auto report = [this](int index, const QString& state) {
        Node& at = *m_nodes[index];
        const QString was = at.inner;
        at.inner = state;
        if (was == state || (was.isEmpty() && state == "up")) return;
        if (state == "not on this machine") {
            LogWrite(LOG_NOTE,
                     "media node %s (%s): its inner origin is on another machine's loopback: see its "
                     "error.log there",
                     Text(at.base).constData(), Text(role(index)).constData());
            return;
        }
        QByteArray line = "media node " + Text(at.base) + " (" + Text(role(index)) +
                          "): its inner origin on 127.0.0.1:" + QByteArray::number(InnerPort(at.port)) + " ";
        if (state == "up")
            line += "is back: the workers' streams are pushed to it again";
        else
            line +=
                "does not listen: players on the node's other workers and its edges get no pictures; "
                "start it (nginx -p DIR/ -c DIR/inner.conf -e DIR/error.log)";
        // A planned restart of the node takes it down too: a warning, which its return follows.
        Tell(state == "up" ? LOG_NOTE : LOG_WARMING, line);
    };
    if (at.local) {
        // Its MediaServer watches the process and tells its end and return (watchLocal).
        at.inner = InnerState(*at.local);
        return;
    } else if (!OnThisMachine(at.host)) {
        report(node, "not on this machine");
        return;
    }
    if (at.innerProbing) return;
    at.innerProbing = true;
    probeTcp(m_nodes[node], "127.0.0.1", port, [this, report](int index, bool answered, const QByteArray&) {
        m_nodes[index]->innerProbing = false;
        report(index, answered ? "up" : "down");
    });
}

// A restarted node rewrites its pid file: its players and relays of before are gone, and its new
// configuration is probed. A master killed alone leaves its workers serving and holding the node's ports, so
// that the node cannot be started again, and nothing respawns a worker that ends; its pid file stays. Its
// workers answer, wherever the node runs, whether that pid is still a process.
void MediaNodes::checkLife(int node) {
    if (m_nodes[node]->lifeChecking) return;
    m_nodes[node]->lifeChecking = true;
    // Each step's `then` runs only on an answer; without one the node's own probes tell.
    using Then = std::function<void(int index, int status, const QByteArray& body)>;
    auto ask = [this](int index, const QByteArray& what, Then then) {
        Node& at = *m_nodes[index];
        const QByteArray request = "GET " + at.controlPath + what + " HTTP/1.1\r\nHost: " + Text(at.host) +
                                   "\r\nConnection: close\r\n\r\n";
        probeTcp(
            m_nodes[index], at.host, ControlPort(at.port),
            [this, then](int index, bool answered, const QByteArray& answer) {
                QByteArray body;
                const int status = HttpStatus(answered, answer, &body);
                m_nodes[index]->lifeChecking = false;
                if (status == 200 || status == 410) {
                    m_nodes[index]->lifeChecking = true;
                    then(index, status, body);
                }
            },
            request);
    };
    auto judge = [this](int index, const QString& master, qint64 group) {
        Node& at = *m_nodes[index];
        at.lifeChecking = false;
        const QByteArray line =
            "media node " + Text(at.base) + " (" + Text(role(index)) + "): its nginx master ";
        if (master == "gone" && at.master != "gone") {
            const QByteArray pgid = QByteArray::number(group ? group : at.masterPid);
            Tell(LOG_ERROR, line + "is gone; its workers (process group " + pgid +
                                (group ? "" : " on its machine, when started with setsid") +
                                ") still serve and hold its ports, so it cannot be started again: end them "
                                "(kill -- -" +
                                pgid + ") and start the node again");
        } else if (master == "up" && at.master == "gone") {
            Tell(LOG_NOTE, line + "is back");
        }
        at.master = master;
    };
    ask(node, "/master", [this, ask, judge](int index, int status, const QByteArray& body) {
        Node& at = *m_nodes[index];
        const qint64 pid = status == 200 ? body.toLongLong() : 0;
        if (pid <= 0) return void(at.lifeChecking = false);
        if (at.masterPid && pid != at.masterPid) restarted(index, pid);
        at.masterPid = pid;
        if (at.options.workers <= 1) return void(at.lifeChecking = false);
        ask(index, "/alive/" + QByteArray::number(pid),
            [this, ask, judge](int index, int status, const QByteArray& worker) {
                if (status == 200) return judge(index, "up", 0);
                // Workers that cannot see every process (no /proc, or other users' hidden) cannot tell.
                ask(index, "/alive/1", [this, judge, worker](int index, int status, const QByteArray&) {
                    qint64 parent = 0, group = 0;
                    if (!OnThisMachine(m_nodes[index]->host) ||
                        !ParentOf(worker.toLongLong(), &parent, &group))
                        group = 0;
                    judge(index, status == 200 ? "gone" : "not checked: its workers cannot see its processes",
                          group);
                });
            });
    });
}

void MediaNodes::restarted(int node, qint64 pid) {
    Node& at = *m_nodes[node];
    if (at.state != State::Down) emit nodeLost(node, "it was restarted");
    at.masterPid = pid;
    at.players.clear();
    at.relays.clear();
    at.given.clear();
    at.waitingSince = 0;
    at.master.clear();
    if (at.state == State::Down) return;  // its return is probed and told as such
    at.restarted = true;
    probeRtmp(node);
}

// nginx appends to the file; emptied here, it stays small. A line it writes between the read and the
// truncation is lost: this is a count, not a record.
void MediaNodes::readRefused(int node) {
    Node& at = *m_nodes[node];
    Node::Refused& refused = at.refused;
    QFile file(at.local->folder() + "/refused.log");
    if (!at.local->folder().isEmpty() && file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) &&
        file.size() > 0) {
        // Each line: time, address, method, path.
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() < 3) continue;
            ++refused.total;
            if (!refused.pending++) refused.since = QString::fromLatin1(fields[0].left(32));
            const QHostAddress address(QString::fromLatin1(fields[1]));
            const QString from = address.isNull() ? "?" : address.toString();
            if (refused.byAddress.size() < 4 || refused.byAddress.contains(from)) ++refused.byAddress[from];
        }
        file.resize(0);
    }
    if (!refused.pending || SteadyMs() - refused.loggedAt < kRefusedLogMs) return;
    QByteArray line = "media node " + Text(at.base) + " (" + Text(role(node)) +
                      "): " + QByteArray::number(refused.pending) + " control request" +
                      (refused.pending == 1 ? "" : "s") + " refused since " + Text(refused.since) + ", from";
    int listed = 0;
    for (auto it = refused.byAddress.cbegin(); it != refused.byAddress.cend(); ++it) {
        line += (listed ? ", " : " ") + Text(it.key()) + " (" + QByteArray::number(it.value()) + ")";
        listed += it.value();
    }
    if (listed < refused.pending)
        line += " and " + QByteArray::number(refused.pending - listed) + " from others";
    LogWrite(LOG_WARMING,
             "%s: its control port serves the live service alone; find who sends them (at most one such line "
             "a minute)",
             line.constData());
    refused.byAddress.clear();
    refused.pending = 0;
    refused.loggedAt = SteadyMs();
}

QJsonObject MediaNodes::status() const {
    const qint64 now = SteadyMs();
    QJsonArray nodes;
    for (int i = 0; i < m_nodes.size(); ++i) {
        const Node& node = *m_nodes[i];
        QJsonObject entry{{"node", node.base},
                          {"role", role(i)},
                          {"ingest", node.ingest},
                          {"play", node.play},
                          {"state", node.state == State::Up     ? "up"
                                    : node.state == State::Down ? "down"
                                                                : "left out"},
                          {"players", node.players.size()}};
        if (!node.reason.isEmpty()) entry["reason"] = node.reason;
        if (node.state == State::LeftOut)
            entry["probedIn"] = double(std::max<qint64>(0, node.until - now) / 1000);
        QJsonObject streams;
        for (const Play& play : node.players) streams[play.stream] = streams[play.stream].toInt() + 1;
        entry["streams"] = streams;
        QStringList relays = node.relays.values();
        relays.sort();
        entry["relays"] = QJsonArray::fromStringList(relays);
        const qint64 pid = node.local ? node.local->pid() : node.masterPid;
        if (pid > 0) entry["pid"] = double(pid);
        if (node.local) entry["controlRefused"] = double(node.refused.total);
        if (!node.master.isEmpty() && node.state != State::Down) entry["master"] = node.master;
        entry["workers"] = std::max(1, node.options.workers);
        if (node.local && (node.local->innerPort() || !node.local->innerSocket().isEmpty())) {
            QJsonObject inner{{"state", InnerState(*node.local)}};
            if (node.local->innerSocket().isEmpty())
                inner["port"] = node.local->innerPort();
            else
                inner["socket"] = node.local->innerSocket();
            if (node.local->innerPid() > 0) inner["pid"] = double(node.local->innerPid());
            entry["inner"] = inner;
        } else if (!node.inner.isEmpty() && !node.local) {
            entry["inner"] = QJsonObject{{"port", InnerPort(node.port)}, {"state", node.inner}};
        }
        nodes.append(entry);
    }
    QJsonObject all{{"nodes", nodes}};
    if (!m_starting.isEmpty())
        all["starting"] = "no media node yet (" + m_starting + "): trying again every " +
                          QString::fromUtf8(Seconds(kStartRetryMs));
    return all;
}

// An operator runs a printed node with nginx in a folder of its own: `--node-config ROLE > DIR/nginx.conf`,
// then `nginx -p DIR/ -c DIR/nginx.conf -e DIR/error.log`. An origin with workers needs its inner origin
// beside it, printed as role "inner" into DIR/inner.conf and run the same way with that file (first: until
// it listens, the workers' relays fail).
QString MediaNodes::configuration(const QString& role, QString* error) const {
    QStringList roles;
    for (int i = 0; i < m_nodes.size(); ++i) {
        const Node& node = *m_nodes[i];
        roles << this->role(i);
        if (HasInner(node.options)) roles << "inner";
        const bool inner = role == "inner" && HasInner(node.options);
        if (this->role(i) != role && !inner) continue;
        MediaServer::Options options = node.options;
        options.notifyBase = notifyBase(i);
        options.listen = node.host;
        options.application = node.application;
        // Its control location on its own address, for the live service to drop what it withdraws.
        options.controlListen = node.host;
        options.controlFrom = QUrl(m_notifyBase).host();
        MediaServer::Ports ports;
        ports.rtmp = node.port;
        ports.control = ControlPort(node.port);
        ports.controlPath = node.controlPath;
        const int workers = std::max(1, options.workers);
        if (HasInner(options)) {
            ports.inner = InnerPort(node.port);
            ports.publish = PublishPort(node.port);
        }
        const QString run =
            "#   setsid nginx -p DIR/ -c DIR/%1 -e DIR/error.log\n"
            "# and take a new configuration by ending its process group (kill -TERM -- -PGID) and "
            "starting it again, not with SIGHUP.\n";
        const QString named = "media node " + this->role(i) + " (" + node.base + ") of this run of kelvora-services";
        if (inner)
            return "# The inner origin of " + named + ":\n# its workers relay each stream through it, on 127.0.0.1:" +
                   QString::number(ports.inner) +
                   ". It holds the run's notify secret:\n"
                   "# keep it for the node's owner alone. Any local user reaches that port and could fill its "
                   "connections: where\n# others log in, let only the node's user reach it, e.g.\n"
                   "#   iptables -A OUTPUT -o lo -p tcp --syn --dport " +
                   QString::number(ports.inner) +
                   " -m owner ! --uid-owner NODEUSER -j REJECT --reject-with tcp-reset\n"
                   "# Write it to DIR/inner.conf beside the node's nginx.conf and run it, before the node, with\n" +
                   run.arg("inner.conf") + MediaServer::innerConfiguration(options, ".", ports);
        QString header =
            "# M" + named.mid(1) + ".\n# It holds the run's notify and control secrets" +
            (node.ingest && !ports.inner ? QString() : QString(" and the relay credential")) +
            ": keep it for the node's owner alone.\n# Its control port (" + QString::number(ports.control) +
            ") serves " + options.controlFrom +
            " alone (the live service's address: change it in the map $kv_refused below if\n# the node "
            "sees the services from another one); what it refuses goes to DIR/refused.log,\n# which "
            "nginx only appends to: empty it now and then (: > DIR/refused.log). nginx cannot bound one "
            "address's RTMP\n# "
            "connections: let the firewall do it, e.g. 64 per address (one machine may carry several "
            "users; raise it for a\n# school behind one NAT address):\n#   iptables -A INPUT -p tcp "
            "--syn --dport " +
            QString::number(node.port) +
            " -m connlimit --connlimit-above 64 --connlimit-mask 32 -j REJECT --reject-with tcp-reset\n"
            "#   nft add rule inet filter input tcp dport " +
            QString::number(node.port) +
            " ct state new meter kv_rtmp { ip saddr ct count over 64 } reject with tcp reset\n"
            "# Its logs grow while it runs: rotate access.log, error.log and refused.log by renaming them, "
            "then "
            "make nginx\n# open them again: kill -USR1 $(cat DIR/nginx.pid)" +
            (ports.inner ? QString(" (and $(cat DIR/inner.pid), which writes to the same files)")
                         : QString()) +
            ";\n# logrotate does it with a postrotate of that command, or copies and truncates them "
            "(copytruncate).\n"
            "# Run it with\n" +
            run.arg("nginx.conf");
        if (workers > 1)
            header += "# (a master and " + QString::number(workers) + " workers)" +
                      (ports.inner ? ", beside its inner origin on 127.0.0.1:" + QString::number(ports.inner) +
                                         ", which\n# `kelvora-services --node-config inner` prints into "
                                         "DIR/inner.conf: start that first, in the same DIR.\n# Publishers are given its "
                                         "second server, on port " + QString::number(ports.publish)
                                   : QString()) +
                      ".\n";
        return header + MediaServer::configuration(options, ".", ports, options.connections);
    }
    *error = "no media node \"" + role + "\" here (" +
             (roles.isEmpty() ? QString("none") : roles.join(", ")) + ")";
    return {};
}
