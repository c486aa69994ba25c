/*
 * Stores uploaded files in memory and serves them over HTTP. issueToken() creates a ticket,
 * upload() spends it and files the body under a random name, and the URL in the answer leads to
 * download(). Stored files stay as long as this object, so m_storedBytes only grows, up to
 * kMaxStoredBytes.
 */
#include "nosfileserver.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {
const QByteArray kUploadPath = "/nos/upload";
const QByteArray kFilePrefix = "/nos/";
constexpr int kMaxTickets = 10000;

QByteArray Json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QString RandomHex() {
    // Four words of 32 bits are 16 bytes, so the text has 32 hex digits. It serves both as upload
    // token and as file name.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

// Judges by the first bytes of the content, not by the extension the token was issued for.
QByteArray ContentType(const QByteArray& data) {
    if (data.startsWith("\x89PNG\r\n\x1a\n")) return "image/png";
    if (data.startsWith("\xff\xd8\xff")) return "image/jpeg";
    if (data.startsWith("GIF8")) return "image/gif";
    if (data.startsWith("BM")) return "image/bmp";
    // RIFF is a container for other formats too, so the format name at bytes 8 to 11 must match as
    // well.
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return "image/webp";
    return "application/octet-stream";
}

}  // namespace

NosFileServer::NosFileServer(QObject* parent)
    : QObject(parent),
      m_http(
          "nos", kMaxFileBytes, [this](const HttpRequest& request) { return handle(request); }, this) {}

NosFileServer::~NosFileServer() = default;

bool NosFileServer::listen(quint16 port, QString* error, const QHostAddress& address) {
    if (m_http.listen(port, error, address)) return true;
    if (error) *error = "file store cannot listen: " + *error;
    return false;
}

QString NosFileServer::baseUrl() const { return m_http.baseUrl(); }

QString NosFileServer::uploadUrl() const { return m_http.baseUrl() + QString::fromLatin1(kUploadPath); }

QString NosFileServer::issueToken(const QString& accid, const QString& extension) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Expired tickets are cleared out only here, when a new one is asked for; no timer does it.
    for (auto it = m_tickets.begin(); it != m_tickets.end();)
        it = it->expires <= now ? m_tickets.erase(it) : std::next(it);
    // An empty text means that no token was issued, so the caller has to check for it.
    if (m_tickets.size() >= kMaxTickets) return QString();
    static const QRegularExpression plain("^[A-Za-z0-9]{1,8}$");
    const QString token = RandomHex();
    // An extension that does not fit leaves the file's name without one: "PNG" becomes "png", but
    // ".png" or "tar.gz" is dropped because of the dot.
    m_tickets.insert(token, Ticket{accid, plain.match(extension).hasMatch() ? extension.toLower() : QString(),
                                   now + kTokenLifetimeMs});
    return token;
}

HttpReply NosFileServer::handle(const HttpRequest& request) {
    // Tested before the file prefix, which the upload path also starts with; the other way round
    // an upload would be taken for a download.
    if (request.path == kUploadPath) {
        if (request.method != "POST") return HttpEndpoint::JsonStatus(405, "upload by POST");
        return upload(request.headers.value("x-nos-token"), request.body);
    }
    if (request.path.startsWith(kFilePrefix)) {
        if (request.method != "GET") return HttpEndpoint::JsonStatus(405, "download by GET");
        return download(request.path.mid(kFilePrefix.size()));
    }
    return HttpEndpoint::JsonStatus(404, "no such page");
}

HttpReply NosFileServer::upload(const QByteArray& token, const QByteArray& body) {
    const auto status = HttpEndpoint::JsonStatus;
    auto ticket = m_tickets.find(QString::fromLatin1(token));
    // The expiry is checked again because an expired ticket stays in the table until the next
    // token is issued.
    if (token.isEmpty() || ticket == m_tickets.end() ||
        ticket->expires <= QDateTime::currentMSecsSinceEpoch())
        return status(403, "upload token refused");
    // Copied first, since erasing the ticket invalidates the iterator.
    const QString extension = ticket->extension;
    // The ticket is spent before the space check, so an upload answered with 507 needs a new
    // token.
    m_tickets.erase(ticket);
    if (m_storedBytes + body.size() > kMaxStoredBytes) return status(507, "file store full");
    QString name = RandomHex();
    if (!extension.isEmpty()) name += "." + extension;
    m_files.insert(name.toLatin1(), body);
    m_storedBytes += body.size();
    return HttpReply{200, "application/json",
                     Json({{"status", 200}, {"url", m_http.baseUrl() + QString::fromLatin1(kFilePrefix) + name}})};
}

HttpReply NosFileServer::download(const QByteArray& name) const {
    // The name is only a key into m_files and never a path on disk.
    auto it = m_files.constFind(name);
    if (it == m_files.constEnd()) return HttpEndpoint::JsonStatus(404, "no such file");
    return HttpReply{200, ContentType(it.value()), it.value(), 0, true};
}

