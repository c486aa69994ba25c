#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

#include "connectionadmission.h"
#include "devservice.h"
#include "imservicearea.h"

class QTcpServer;
class SignIns;
class ImServiceSession;

// The local IM service that platform/im talks to: newline-delimited JSON over TCP on 127.0.0.1.
//   request  {"id": n (1 .. 2^53), "req": "<name>", "args": {...}}
//   reply    {"id": n, "code": 200 | error, "data": {...}, "error": "<text>"}   (id 0: the line was unusable)
//   push     {"push": "<name>", "data": {...}}
// "login" {app_key, account, password, client_type} must come first: 200, 302 unknown account or a password
// that is not the token of the account's current sign-in (SignIns), 403 wrong application key, 414 bad
// arguments, 417 already logged in. A second login of an
// account pushes "kickout" {client_type, reason 1} to the older connection and closes it. "logout" {type}
// answers 200 and closes. Every other request needs a login (else 403) and goes to the area that
// claimed its name (else 404). Malformed lines get code 400 and the connection goes on.
// The areas (imservice_users.cpp, imservice_<area>.cpp) register themselves with KV_REGISTER_IM_AREA.
class ImService : public DevService {
    Q_OBJECT
public:
    explicit ImService(QObject* parent = nullptr);
    ~ImService() override;

    QString name() const override { return "im"; }
    // Seed: "accounts" (IM account = userId in decimal), optional "im" {appKey, dbKey} (random values when
    // absent) and "ports" {"im": n}.
    bool start(const QJsonObject& seed, QString* error) override;
    // ImHost, ImPort, ImAppKey, ImDbKey and the areas' keys.
    QMap<QString, QString> serviceIni() const override;

    // For the areas, on the service's thread.
    const QJsonObject& seed() const { return m_seed; }
    bool accountExists(const QString& accid) const { return m_accounts.contains(accid); }
    // An account registered later (as the business server does for a new user).
    void addAccount(const QString& accid);
    QList<ImServiceSession*> sessionsOf(const QString& accid) const;
    void push(const QString& accid, const QString& name, const QJsonObject& data,
              const ImServiceSession* except = nullptr);
    QStringList watchersOf(const QString& accid) const;
    ImServiceArea* area(const QString& name) const;

    // Test control, on the service's thread: the account's connections fail as the network would.
    void dropSessions(const QString& accid);

private:
    void onNewConnection();
    void onLine(ImServiceSession* session, const QByteArray& line, bool tooLong);
    void onClosed(ImServiceSession* session);
    void login(ImServiceSession* session, qint64 id, const QJsonObject& args);
    void logout(ImServiceSession* session, qint64 id);
    void endLogin(ImServiceSession* session);
    // The logins made under an account's sign-in end with it.
    void signInEnded(qint64 userId, bool replaced);

    QTcpServer* m_server = nullptr;
    ConnectionAdmission m_admission{"im", "imservice: connection refused"};
    std::atomic<quint16> m_port{0};
    QHostAddress m_address{QHostAddress::LocalHost};  // set at start, before the port
    QJsonObject m_seed;
    QSet<QString> m_accounts;
    QString m_appKey;
    QString m_dbKey;
    QList<ImServiceSession*> m_sessions;
    QHash<QString, ImServiceArea::Handler> m_handlers;
    std::vector<std::pair<QString, std::unique_ptr<ImServiceArea>>> m_areas;
    SignIns* m_signIns = nullptr;  // of the thread the service started on
    int m_signInListener = 0;
};
