/*
 * Serves a signalling protocol of one JSON object per line over loopback TCP, tracking who
 * publishes and plays which stream in which channel. A connection must pass hello, then log in to
 * a channel, before it can publish or play. Each request gets a reply carrying its seq, while
 * changes to streams are pushed to the other members of the channel. The peer table holds each
 * connection's state and the stream table maps a channel and stream to the publishing socket; the
 * two must change together, so every departure goes through the same clean-up.
 */
#include "liveservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

KV_REGISTER_DEVSERVICE("live", LiveService);

namespace {
const int kMaxLineBytes = 64 * 1024;

// The newline cannot occur in either part, because ValidText refuses control characters, so two
// different pairs never share a key.
QString StreamKey(const QString& channel, const QString& stream) { return channel + '\n' + stream; }

// Identifiers travel into addresses and logs: bounded, no control characters.
bool ValidText(const QJsonValue& value, int maxLength) {
    if (!value.isString()) return false;
    QString text = value.toString();
    // Refusing empty text matters beyond form: an empty channel means not logged in, and an empty
    // published stream means not publishing.
    if (text.isEmpty() || text.size() > maxLength) return false;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}
}  // namespace

LiveService::LiveService() = default;

LiveService::~LiveService() {
    // Cuts the sockets' signals first, so that a late disconnect cannot reach the peer table once
    // it is gone.
    for (QTcpSocket* socket : m_peers.keys()) socket->disconnect(this);
}

bool LiveService::start(const QJsonObject& seed, QString* error) {
    QJsonObject live = seed.value("live").toObject();
    // Read as a double because toInt gives its default for ids above 2,147,483,647, which an
    // unsigned 32-bit id may be.
    m_appId = static_cast<quint32>(live.value("appId").toDouble(0));
    m_appSign = QByteArray::fromHex(live.value("appSign").toString().toLatin1());
    // Without seeded credentials every run makes its own; they reach the client through service.ini.
    if (m_appId == 0) m_appId = QRandomGenerator::system()->bounded(1u, 0x7fffffffu);
    // Anything that does not decode to exactly 32 bytes (64 hex digits) is replaced as a whole;
    // eight 32-bit words fill it.
    if (m_appSign.size() != 32) {
        m_appSign.resize(32);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_appSign.data()), 8);
    }
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &LiveService::onNewConnection);
    // The port under "ports" wins over the one in "live"; with neither, 0 lets the system choose,
    // and serviceIni reports the port really taken.
    int port = seed.value("ports").toObject().value("live").toInt(live.value("port").toInt(0));
    if (!m_server->listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        if (error) *error = "live service cannot listen: " + m_server->errorString();
        return false;
    }
    return true;
}

// Empty until start has succeeded, since the host and port come from the listening server.
QMap<QString, QString> LiveService::serviceIni() const {
    QMap<QString, QString> keys;
    if (!m_server || !m_server->isListening()) return keys;
    keys.insert("LiveServiceHost", m_server->serverAddress().toString());
    keys.insert("LiveServicePort", QString::number(m_server->serverPort()));
    keys.insert("LiveAppId", QString::number(m_appId));
    keys.insert("LiveAppSign", QString::fromLatin1(m_appSign.toHex()));
    return keys;
}

void LiveService::onNewConnection() {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_peers.insert(socket, Peer());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
    }
}

void LiveService::onReadyRead(QTcpSocket* socket) {
    auto it = m_peers.find(socket);
    if (it == m_peers.end()) return;
    it->input.append(socket->readAll());
    int end;
    // The peer is looked up afresh on each turn: if handling a line removed it, the loop must
    // stop, as operator[] would quietly create a new entry. A line over the limit also stops it
    // and is dealt with below.
    while (m_peers.contains(socket) && (end = m_peers[socket].input.indexOf('\n')) >= 0 &&
           end <= kMaxLineBytes) {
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
    int pending = rest.indexOf('\n');
    // Either a whole line is too long or an unfinished one already is: 65,536 bytes without a
    // newline are still kept, one more ends the connection.
    if (pending > kMaxLineBytes || (pending < 0 && rest.size() > kMaxLineBytes)) {
        // Not a client of ours: drop it and everything it held.
        socket->abort();
        // The abort may already have run this through the disconnected signal; the second call
        // then finds no peer and returns.
        onDisconnected(socket);
    }
}

void LiveService::onDisconnected(QTcpSocket* socket) {
    if (!m_peers.contains(socket)) return;
    // Must come before the removal, because it reads the peer's channel and stream to free the
    // stream and tell the others.
    leaveChannel(socket);
    m_peers.remove(socket);
    socket->disconnect(this);
    // Deferred, since this can run inside one of the socket's own signals.
    socket->deleteLater();
}

void LiveService::send(QTcpSocket* socket, const QJsonObject& message) {
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    // Compact JSON escapes newlines within strings, so the one added here is the only one and ends
    // the message.
    socket->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void LiveService::handle(QTcpSocket* socket, const QJsonObject& request) {
    Peer& peer = m_peers[socket];
    const QString op = request.value("op").toString();
    // A request without a seq is answered with -1.
    QJsonObject reply{{"op", "reply"}, {"seq", request.value("seq").toInt(-1)}};
    auto answer = [&](int code) {
        reply["code"] = code;
        send(socket, reply);
    };

    if (op == "hello") {
        QByteArray sign = QByteArray::fromHex(request.value("appSign").toString().toLatin1());
        // A missing appId becomes -1, which no unsigned id equals. Each hello decides anew, so a
        // wrong one after a right one withdraws the authentication.
        peer.authenticated =
            request.value("appId").toDouble(-1) == static_cast<double>(m_appId) && sign == m_appSign;
        return answer(peer.authenticated ? kOk : kAuth);
    }
    if (!peer.authenticated) return answer(kAuth);

    if (op == "login") {
        // Checked before leaving the old channel, so a refused login changes nothing.
        if (!ValidText(request.value("userId"), 128) || !ValidText(request.value("channel"), 64))
            return answer(kBadArgument);
        // Logging in again, even to the same channel, ends the stream being published and forgets
        // those being played.
        leaveChannel(socket);
        peer.userId = request.value("userId").toString();
        peer.userName = request.value("userName").toString().left(256);
        peer.channel = request.value("channel").toString();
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
    if (!ValidText(request.value("stream"), 256)) return answer(kBadArgument);
    const QString stream = request.value("stream").toString();
    const QString key = StreamKey(peer.channel, stream);

    if (op == "publish") {
        QTcpSocket* owner = m_streams.value(key);
        if (owner && owner != socket) return answer(kStreamTaken);
        // A connection publishes one stream at a time: going from "a" to "b" ends "a" first. This
        // follows the check for another owner, so a refused publish leaves "a" running.
        if (!peer.published.isEmpty() && peer.published != stream) stopPublishing(socket);
        // Publishing the same stream again only returns its addresses; the others are not told
        // twice.
        if (owner != socket) {
            peer.published = stream;
            m_streams.insert(key, socket);
            for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
                if (it.key() != socket && it->channel == peer.channel)
                    send(it.key(), QJsonObject{{"op", "streamAdded"},
                                               {"channel", peer.channel},
                                               {"stream", stream},
                                               {"userId", peer.userId}});
        }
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
        // Only a stream published in the caller's own channel is found, as the key contains that
        // channel.
        if (!m_streams.contains(key)) return answer(kStreamNotFound);
        peer.playing.insert(stream);
        return answer(kOk);
    }
    // stopPlay
    return answer(peer.playing.remove(stream) ? kOk : kStreamNotFound);
}

void LiveService::stopPublishing(QTcpSocket* socket) {
    Peer& peer = m_peers[socket];
    if (peer.published.isEmpty()) return;
    // Copied because the member is cleared next, while the key and the notices still need the
    // name.
    const QString stream = peer.published;
    const QString channel = peer.channel;
    peer.published.clear();
    m_streams.remove(StreamKey(channel, stream));
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
        if (it.key() == socket || it->channel != channel) continue;
        // A player hears playStopped before streamRemoved, and its entry is dropped here, so a
        // later stopPlay gets kStreamNotFound.
        if (it->playing.remove(stream))
            send(it.key(), QJsonObject{{"op", "playStopped"}, {"channel", channel}, {"stream", stream}});
        send(it.key(),
             QJsonObject{
                 {"op", "streamRemoved"}, {"channel", channel}, {"stream", stream}, {"userId", peer.userId}});
    }
}

void LiveService::leaveChannel(QTcpSocket* socket) {
    // Has to precede clearing the channel, which is part of the stream's key; otherwise the entry
    // would stay and keep the name taken. It does nothing for a peer that publishes nothing, so a
    // first login may pass through here.
    stopPublishing(socket);
    Peer& peer = m_peers[socket];
    peer.playing.clear();
    peer.channel.clear();
}

QJsonObject LiveService::addresses(const QString& channel, const QString& stream) const {
    QString host = m_server->serverAddress().toString() + ':' + QString::number(m_server->serverPort());
    // Encoding keeps each name within its own path segment: a channel "a/b" becomes "a%2Fb".
    QString path = "/live/" + QString::fromLatin1(QUrl::toPercentEncoding(channel)) + '/' +
                   QString::fromLatin1(QUrl::toPercentEncoding(stream));
    return QJsonObject{{"rtmp", QJsonArray{"rtmp://" + host + path}},
                       {"flv", QJsonArray{"http://" + host + path + ".flv"}},
                       {"hls", QJsonArray{"http://" + host + path + ".m3u8"}}};
}
