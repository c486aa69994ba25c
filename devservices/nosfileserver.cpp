/*
 * Serves files over HTTP on the loopback address, holding them in memory. A token from
 * issueToken() admits one upload, whose reply names the URL the file is then downloaded from. Each
 * connection carries one request: onNewConnection() gives the socket a buffer in m_pending,
 * onReadyRead() fills it until header and body are whole, handle() picks upload() or download(),
 * and send() writes the reply and closes. A socket with no entry in m_pending has been answered or
 * is going away. listen() must succeed before the URLs name the real port.
 */
#include "nosfileserver.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
const QByteArray kUploadPath = "/nos/upload";
const QByteArray kFilePrefix = "/nos/";
constexpr int kMaxHeaderBytes = 16 * 1024;
constexpr int kIdleMs = 30000;
constexpr int kMaxTickets = 10000;

QByteArray Json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Four 32-bit words from the system's generator give 16 bytes, so 32 hex digits. Upload tokens and
// stored file names both rely on these being hard to guess and not repeating.
QString RandomHex() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

// Judges by the leading bytes, not by the name's extension. A WebP file has "RIFF" at bytes 0 to
// 3, a size at 4 to 7 and "WEBP" at 8 to 11, hence the second comparison at offset 8.
QByteArray ContentType(const QByteArray& data) {
    if (data.startsWith("\x89PNG\r\n\x1a\n")) return "image/png";
    if (data.startsWith("\xff\xd8\xff")) return "image/jpeg";
    if (data.startsWith("GIF8")) return "image/gif";
    if (data.startsWith("BM")) return "image/bmp";
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return "image/webp";
    return "application/octet-stream";
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 507:
            return "Insufficient Storage";
        default:
            return "Error";
    }
}
}  // namespace

NosFileServer::NosFileServer(QObject* parent) : QObject(parent) {}

NosFileServer::~NosFileServer() = default;

bool NosFileServer::listen(quint16 port, QString* error) {
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &NosFileServer::onNewConnection);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        if (error) *error = "file store cannot listen: " + m_server->errorString();
        return false;
    }
    // With `port` 0 the system picks a free port, so the number is read back from the server
    // rather than taken from the argument.
    m_port = m_server->serverPort();
    return true;
}

QString NosFileServer::baseUrl() const { return QString("http://127.0.0.1:%1").arg(m_port.load()); }

QString NosFileServer::uploadUrl() const { return baseUrl() + QString::fromLatin1(kUploadPath); }

// Sweeps out expired tickets first, so that they do not count towards the limit; an empty string
// means the store is still full of live ones. upload() changes m_tickets too and neither takes a
// lock, so both must run on one thread.
QString NosFileServer::issueToken(const QString& accid, const QString& extension) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_tickets.begin(); it != m_tickets.end();)
        it = it->expires <= now ? m_tickets.erase(it) : std::next(it);
    if (m_tickets.size() >= kMaxTickets) return QString();
    static const QRegularExpression plain("^[A-Za-z0-9]{1,8}$");
    const QString token = RandomHex();
    // An extension that does not fit is dropped, not refused: "JPG" is kept as "jpg", while
    // "tar.gz" has a dot and leaves the file without one.
    m_tickets.insert(token, Ticket{accid, plain.match(extension).hasMatch() ? extension.toLower() : QString(),
                                   now + kTokenLifetimeMs});
    return token;
}

void NosFileServer::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_pending.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        // Runs once from the moment of connecting and is not restarted by arriving data, so it
        // bounds the whole exchange to 30 seconds. The socket is the timer's context, so the timer
        // goes away with it.
        QTimer::singleShot(kIdleMs, socket, [this, socket] {
            m_pending.remove(socket);
            socket->abort();
            socket->deleteLater();
        });
    }
}

void NosFileServer::onReadyRead(QTcpSocket* socket) {
    auto it = m_pending.find(socket);
    if (it == m_pending.end()) {
        socket->readAll();  // answered already
        return;
    }
    QByteArray& buffer = it.value();
    buffer += socket->readAll();
    // Removing the entry destroys what `buffer` refers to, so callers must return straight after
    // fail() and not touch the buffer again.
    auto fail = [&](int status, const char* why) {
        m_pending.remove(socket);
        send(socket, Reply{status, "application/json", Json({{"status", status}, {"msg", why}})});
    };
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > kMaxHeaderBytes) fail(400, "request header too long");
        return;
    }
    // The header may arrive complete in one read, past the check above, so its length is checked
    // here as well.
    if (headerEnd > kMaxHeaderBytes) return fail(400, "request header too long");

    QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[1].startsWith('/') ||
        !requestLine[2].startsWith("HTTP/1."))
        return fail(400, "bad request line");
    qint64 contentLength = -1;
    QByteArray token;
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        if (colon <= 0) return fail(400, "bad header line");
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            contentLength = value.toLongLong(&ok);
            // toLongLong() accepts a leading plus sign, which a Content-Length may not have.
            if (!ok || contentLength < 0 || value.startsWith('+')) return fail(400, "bad Content-Length");
            if (contentLength > kMaxFileBytes) return fail(413, "file too large");
        } else if (name == "transfer-encoding") {
            return fail(411, "Transfer-Encoding is not accepted; send a Content-Length");
        } else if (name == "x-nos-token") {
            token = value;
        } else if (name == "expect" && value.toLower() == "100-continue" &&
                   !socket->property("kvContinued").toBool()) {
            // The header is parsed again from the start at each read until the body is complete;
            // this property keeps the interim reply from being sent more than once.
            socket->setProperty("kvContinued", true);
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
    }
    const QByteArray method = requestLine[0];
    if (method == "POST" && contentLength < 0) return fail(411, "Content-Length required");
    const qint64 bodyLength = std::max<qint64>(contentLength, 0);
    // With headerEnd at 200 and a Content-Length of 1000, the request is whole at 1204 bytes: 200,
    // the 4 of the blank line, and the body.
    if (buffer.size() - (headerEnd + 4) < bodyLength) return;  // more to come
    // The body is copied out before the entry, and the buffer with it, is removed.
    const QByteArray body = buffer.mid(headerEnd + 4, static_cast<int>(bodyLength));
    m_pending.remove(socket);
    const QByteArray target = requestLine[1];
    const int question = target.indexOf('?');
    send(socket, handle(method, question < 0 ? target : target.left(question), token, body));
}

NosFileServer::Reply NosFileServer::handle(const QByteArray& method, const QByteArray& path,
                                           const QByteArray& token, const QByteArray& body) {
    auto status = [](int code, const char* why) {
        return Reply{code, "application/json", Json({{"status", code}, {"msg", why}})};
    };
    // Has to come before the prefix test: the upload path starts with "/nos/" too and would be
    // taken for a file called "upload".
    if (path == kUploadPath) {
        if (method != "POST") return status(405, "upload by POST");
        return upload(token, body);
    }
    if (path.startsWith(kFilePrefix)) {
        if (method != "GET") return status(405, "download by GET");
        return download(path.mid(kFilePrefix.size()));
    }
    return status(404, "no such page");
}

NosFileServer::Reply NosFileServer::upload(const QByteArray& token, const QByteArray& body) {
    auto status = [](int code, const char* why) {
        return Reply{code, "application/json", Json({{"status", code}, {"msg", why}})};
    };
    auto ticket = m_tickets.find(QString::fromLatin1(token));
    if (token.isEmpty() || ticket == m_tickets.end() ||
        ticket->expires <= QDateTime::currentMSecsSinceEpoch())
        return status(403, "upload token refused");
    const QString extension = ticket->extension;
    // The ticket is spent before the space check, so an upload answered with 507 needs a new token
    // as well. The extension was copied above because erasing invalidates `ticket`.
    m_tickets.erase(ticket);
    if (m_storedBytes + body.size() > kMaxStoredBytes) return status(507, "file store full");
    QString name = RandomHex();
    if (!extension.isEmpty()) name += "." + extension;
    m_files.insert(name.toLatin1(), body);
    m_storedBytes += body.size();
    return Reply{200, "application/json",
                 Json({{"status", 200}, {"url", baseUrl() + QString::fromLatin1(kFilePrefix) + name}})};
}

NosFileServer::Reply NosFileServer::download(const QByteArray& name) const {
    auto it = m_files.constFind(name);
    if (it == m_files.constEnd())
        return Reply{404, "application/json", Json({{"status", 404}, {"msg", "no such file"}})};
    return Reply{200, ContentType(it.value()), it.value()};
}

void NosFileServer::send(QTcpSocket* socket, const Reply& reply) {
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " " +
                            ReasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType +
                            "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                            "\r\nConnection: close\r\n\r\n";
    socket->write(head + reply.body);
    // Closes only after the pending bytes are written; the disconnected handler then deletes the
    // socket.
    socket->disconnectFromHost();
}
