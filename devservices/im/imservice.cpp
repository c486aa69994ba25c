/*
 * Serves JSON requests, one object to a line, over admitted connections. start fills the accounts,
 * keys, areas and handler table before it listens, so no request meets a half-built table. onLine
 * checks each line, deals with login and logout itself and passes other names to the handler an
 * area registered. A login rests on a token that SignIns holds, and a listener there closes the
 * account's sessions when the token ends. Logins end through endLogin, whether by logout,
 * replacement or a closed connection, so the areas hear of it.
 */
#include "imservice.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include "imservicerequest.h"
#include "imservicesession.h"
#include "log.h"
#include "logfield.h"
#include "refusallog.h"
#include "signins.h"

KV_REGISTER_DEVSERVICE("im", ImService);

namespace {
constexpr int kClientTypePC = 4;
constexpr int kKickReasonSameAccount = 1;
constexpr double kMaxRequestId = 9007199254740992.0;  // 2^53: every id a double holds exactly

// Draws from the system's secure generator. bounded excludes its limit, so the index stays within
// the alphabet, which must not be empty.
QString RandomText(const char* alphabet, int length) {
    const int size = static_cast<int>(qstrlen(alphabet));
    QString text;
    for (int i = 0; i < length; ++i) text += QChar(alphabet[QRandomGenerator::system()->bounded(size)]);
    return text;
}
}  // namespace

ImService::ImService(QObject* parent) : DevService(parent) {}

ImService::~ImService() {
    // The listener's lambda captures this object, so it goes first. m_signIns is still null if
    // start failed before reaching it.
    if (m_signIns) m_signIns->removeListener(m_signInListener);
    for (ImServiceSession* session : m_sessions) {
        // Cleared before the delete, so that a session going down cannot call onClosed and change
        // m_sessions under this loop.
        session->onClosed = nullptr;
        session->onLine = nullptr;
        delete session;
    }
    m_sessions.clear();
}

bool ImService::start(const QJsonObject& seed, QString* error) {
    m_seed = seed;
    for (const QJsonValue& value : seed.value("accounts").toArray()) {
        // Going through a variant takes the id as a number or as text; a missing or unreadable one
        // becomes 0 and is skipped. It is kept as decimal text, the form in which a login names
        // its account.
        const qint64 userId = value.toObject().value("userId").toVariant().toLongLong();
        if (userId <= 0) {
            qWarning() << "imservice: seed account without a user id skipped";
            continue;
        }
        m_accounts.insert(QString::number(userId));
    }
    // The service's credentials; fresh ones for each run unless the seed fixes them.
    const QJsonObject im = seed.value("im").toObject();
    m_appKey = im.value("appKey").toString();
    m_dbKey = im.value("dbKey").toString();
    if (m_appKey.isEmpty()) m_appKey = RandomText("0123456789abcdef", 32);
    if (m_dbKey.isEmpty()) m_dbKey = RandomText("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 10);

    for (const QString& name : ImServiceArea::areaNames()) {
        std::unique_ptr<ImServiceArea> area(ImServiceArea::create(name, *this));
        QString why;
        if (!area->start(seed, &why)) {
            if (error) *error = "area " + name + ": " + why;
            return false;
        }
        QHash<QString, ImServiceArea::Handler> handlers;
        area->addRequests(handlers);
        for (auto it = handlers.begin(); it != handlers.end(); ++it) {
            // login and logout are reserved: onLine handles both before it looks at the table, so
            // a handler under either name would not be reached.
            if (m_handlers.contains(it.key()) || it.key() == "login" || it.key() == "logout") {
                if (error) *error = "request " + it.key() + " claimed twice";
                return false;
            }
            m_handlers.insert(it.key(), it.value());
        }
        // Moving the pointer leaves the area itself where it was, so handlers bound to it stay
        // good.
        m_areas.emplace_back(name, std::move(area));
    }

    m_signIns = &SignIns::onThisThread();
    // The returned handle is kept for the destructor. Only a sign-in replaced by another leads to
    // a kickout message; other endings just close the sessions.
    m_signInListener = m_signIns->addListener([this](qint64 userId, SignIns::Ending why) {
        signInEnded(userId, why == SignIns::Ending::Replaced);
    });

    m_server = m_admission.server(this);
    connect(m_server, &QTcpServer::newConnection, this, &ImService::onNewConnection);
    const int port = seed.value("ports").toObject().value("im").toInt(0);
    m_address = DevServiceListenAddress(seed);
    // A missing port counts as 0, which lets the system choose. The range is tested before the
    // cast, since 65536 would wrap to 0 and pass for that choice.
    if (port < 0 || port > 65535 || !ConnectionAdmission::listen(m_server, m_address, static_cast<quint16>(port))) {
        if (error) *error = "cannot listen: " + m_server->errorString();
        return false;
    }
    m_port = m_server->serverPort();
    return true;
}

QMap<QString, QString> ImService::serviceIni() const {
    QMap<QString, QString> keys{{"ImHost", m_address.toString()},
                                {"ImPort", QString::number(m_port.load())},
                                {"ImAppKey", m_appKey},
                                {"ImDbKey", m_dbKey}};
    for (const auto& area : m_areas) {
        const auto extra = area.second->serviceIni();
        // insert overwrites, so an area's key of the same name takes the place of one set above or
        // by an earlier area.
        for (auto it = extra.begin(); it != extra.end(); ++it) keys.insert(it.key(), it.value());
    }
    return keys;
}

void ImService::addAccount(const QString& accid) {
    if (!accid.isEmpty()) m_accounts.insert(accid);
}

// Returns a list of its own, because callers end and close sessions while walking it, which can
// take them out of m_sessions. Connections that have not logged in are left out.
QList<ImServiceSession*> ImService::sessionsOf(const QString& accid) const {
    QList<ImServiceSession*> out;
    for (ImServiceSession* session : m_sessions)
        if (session->loggedIn() && session->account() == accid) out << session;
    return out;
}

// With a null `except` all of the account's sessions get the message; an account without sessions
// gets nothing.
void ImService::push(const QString& accid, const QString& name, const QJsonObject& data,
                     const ImServiceSession* except) {
    for (ImServiceSession* session : sessionsOf(accid))
        if (session != except) session->push(name, data);
}

QStringList ImService::watchersOf(const QString& accid) const {
    QStringList watchers;
    // Several areas may name the same watcher; each is listed once, in the order first met, and
    // the account itself is left out.
    for (const auto& area : m_areas)
        for (const QString& watcher : area.second->watchersOf(accid))
            if (watcher != accid && !watchers.contains(watcher)) watchers << watcher;
    return watchers;
}

ImServiceArea* ImService::area(const QString& name) const {
    for (const auto& area : m_areas)
        if (area.first == name) return area.second.get();
    return nullptr;
}

void ImService::dropSessions(const QString& accid) {
    for (ImServiceSession* session : sessionsOf(accid)) session->abort();
}

void ImService::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        QByteArray caller;
        // A refused connection gets no session, so only admitted ones are ever in m_sessions.
        if (!m_admission.admit(socket, &caller)) continue;
        auto* session = new ImServiceSession(socket, m_admission, caller, this);
        session->onLine = [this](ImServiceSession* s, const QByteArray& line, bool tooLong) {
            onLine(s, line, tooLong);
        };
        session->onClosed = [this](ImServiceSession* s) { onClosed(s); };
        m_sessions << session;
    }
}

void ImService::onClosed(ImServiceSession* session) {
    // A session no longer in the list was dealt with before, so a second call changes nothing.
    if (!m_sessions.removeOne(session)) return;
    // Logout, a kickout and an ended sign-in have cleared the login already; this catches a
    // connection that closed while logged in.
    if (session->loggedIn()) endLogin(session);
    session->onLine = nullptr;
    session->onClosed = nullptr;
    // The call comes out of the session's own callback, so it cannot be deleted on the spot.
    session->deleteLater();
}

void ImService::onLine(ImServiceSession* session, const QByteArray& line, bool tooLong) {
    if (tooLong) {
        RefusalLog::write(LOG_WARMING, "imservice: over-long line dropped", "over %d bytes",
                          ImServiceSession::kMaxLineBytes);
        // Id 0 marks a reply to a line whose own id could not be read; request ids start at 1, so
        // the two cannot be confused.
        session->reply(0, 400, QJsonObject(), "line too long");
        return;
    }
    // Blank lines get no answer.
    if (line.trimmed().isEmpty()) return;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (!doc.isObject()) {
        RefusalLog::write(LOG_WARMING, "imservice: malformed line dropped", "%s",
                          parseError.error == QJsonParseError::NoError
                              ? "not an object"
                              : parseError.errorString().toUtf8().constData());
        session->reply(0, 400, QJsonObject(), "malformed line: not a JSON object");
        return;
    }
    const QJsonObject request = doc.object();
    const QJsonValue idValue = request.value("id");
    const double idNumber = idValue.toDouble(-1);
    // The bound is tested before the cast, which keeps the cast within range. Fractions fail the
    // last comparison: 1.5 becomes 1 and differs.
    if (!idValue.isDouble() || idNumber < 1 || idNumber > kMaxRequestId || idNumber != qint64(idNumber)) {
        session->reply(0, 400, QJsonObject(), "request id missing or invalid");
        return;
    }
    const qint64 id = static_cast<qint64>(idNumber);
    const QString name = request.value("req").toString();
    if (name.isEmpty()) {
        session->reply(id, 400, QJsonObject(), "request name missing");
        return;
    }
    const QJsonValue args = request.value("args");
    // Missing args count as an empty object, but an explicit null is refused.
    if (!args.isUndefined() && !args.isObject()) {
        session->reply(id, 400, QJsonObject(), "args must be an object");
        return;
    }
    // Comes before the test for being logged in, as the one request allowed without it.
    if (name == "login") {
        login(session, id, args.toObject());
        return;
    }
    if (!session->loggedIn()) {
        session->reply(id, 403, QJsonObject(), "not logged in");
        return;
    }
    if (name == "logout") {
        logout(session, id);
        return;
    }
    auto handler = m_handlers.constFind(name);
    if (handler == m_handlers.constEnd()) {
        // The name is the client's text, so only its first 64 characters are echoed.
        session->reply(id, 404, QJsonObject(), "unknown request " + name.left(64));
        return;
    }
    (*handler)(ImServiceRequest(session, id, name, args.toObject()));
}

void ImService::login(ImServiceSession* session, qint64 id, const QJsonObject& args) {
    if (session->loggedIn()) {
        session->reply(id, 417, QJsonObject(), "already logged in");
        return;
    }
    const QJsonValue appKey = args.value("app_key");
    const QJsonValue account = args.value("account");
    const QJsonValue password = args.value("password");
    const QJsonValue clientType = args.value("client_type");
    // A missing client type is allowed and later counts as kClientTypePC; one that is given must
    // be a number from 0 to 1024.
    if (!appKey.isString() || !account.isString() || !password.isString() ||
        !(clientType.isUndefined() ||
          (clientType.isDouble() && clientType.toDouble() >= 0 && clientType.toDouble() <= 1024))) {
        session->reply(id, 414, QJsonObject(), "login needs app_key, account and password texts");
        return;
    }
    if (appKey.toString() != m_appKey) {
        session->reply(id, 403, QJsonObject(), "application key refused");
        return;
    }
    // The password is the token of the account's sign-in at the user centre of this host.
    if (!m_accounts.contains(account.toString()) ||
        !SignIns::onThisThread().holds(account.toString().toLongLong(), password.toString().toUtf8())) {
        RefusalLog::write(LOG_NOTE, "imservice: login refused", "account \"%s\"",
                          LogField(account.toString()).constData());
        // An unknown account and a token that does not match get the same answer.
        session->reply(id, 302, QJsonObject(), "wrong account or password");
        return;
    }
    const QString accid = account.toString();
    const int type = clientType.isUndefined() ? kClientTypePC : clientType.toInt();
    // One connection per account: the newest wins.
    for (ImServiceSession* older : sessionsOf(accid)) {
        // The message carries the newcomer's client type, not the older session's own. It is
        // pushed before the close, and endLogin comes before it too, so that onClosed finds no
        // login left to end.
        older->push("kickout", QJsonObject{{"client_type", type}, {"reason", kKickReasonSameAccount}});
        endLogin(older);
        older->close();
    }
    // Set only after the older sessions are logged out, so the areas do not see two logins of one
    // account at once.
    session->setLogin(accid, type);
    session->reply(id, 200, QJsonObject{{"account", accid}});
    // The areas are told after the reply, so whatever they push from here is handed to the session
    // behind the login's answer.
    for (const auto& area : m_areas) area.second->loggedIn(*session);
}

void ImService::logout(ImServiceSession* session, qint64 id) {
    // Answered first, while the session is still open and logged in.
    session->reply(id, 200);
    session->setLoggingOut();
    endLogin(session);
    session->close();
}

void ImService::signInEnded(qint64 userId, bool replaced) {
    // Every login of the account now open was made with the token that has just ended.
    for (ImServiceSession* session : sessionsOf(QString::number(userId))) {
        // The client is told why only when another sign-in took over; otherwise the connection
        // closes without a message.
        if (replaced)
            session->push("kickout",
                          QJsonObject{{"client_type", kClientTypePC}, {"reason", kKickReasonSameAccount}});
        endLogin(session);
        session->close();
    }
}

void ImService::endLogin(ImServiceSession* session) {
    // The areas are told while the session still names its account. Once that is cleared,
    // sessionsOf passes the session over, and further requests on it other than login are refused.
    for (const auto& area : m_areas) area.second->loggedOut(*session);
    session->clearLogin();
}
