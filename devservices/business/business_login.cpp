// Business server: login and logout, with the offline notice to an account's earlier login elsewhere. The
// login carries no password: it is taken only with the token of the account's current sign-in at the user
// centre, and a logout ends that sign-in, with every session made under it here and at the other services.
#include <QStringList>

#include <algorithm>

#include "Agreement.pb.h"
#include "accountname.h"
#include "business_state.h"
#include "businessconnection.h"
#include "businessserver.h"
#include "log.h"
#include "logfield.h"
#include "refusallog.h"
#include "signins.h"

namespace {
// Codes of VerifyResponseMsgV2.error_des.
constexpr int kVersionTooLow = 10001;
constexpr int kLoginFailed = 10011;
constexpr int kAccountError = 10013;

// Dotted numbers compared piece by piece; a version that does not read as one is too old.
bool VersionBelow(const std::string& version, const QString& minimum) {
    if (minimum.isEmpty()) return false;
    const QStringList have = QString::fromStdString(version).trimmed().split('.');
    const QStringList want = minimum.split('.');
    for (int i = 0; i < std::max(have.size(), want.size()); ++i) {
        bool ok = true;
        const int a = i < have.size() ? have[i].toInt(&ok) : 0;
        if (!ok) return true;
        const int b = i < want.size() ? want[i].toInt() : 0;
        if (a != b) return a < b;
    }
    return false;
}

void OnLogin(BusinessServer& server, BusinessConnection& connection, const LoginRequestMsgV2& request) {
    BusinessState& state = BusinessState::of(server);
    if (request.login_type() == 1) {
        // Logging out is not answered: the client is quitting or switching accounts.
        // The session ends before its sign-in does, so that the connection leaving is not told it was
        // replaced; the sign-in's other sessions end with it.
        const qint64 user = state.sessionUser(connection);
        state.logout(connection);
        if (user) SignIns::onThisThread().signOut(user, QByteArray::fromStdString(request.token()));
        return;
    }
    const QByteArray name = QByteArray::fromStdString(request.account());
    const BusinessState::Account* account =
        HasControlCharacter(name) ? nullptr : state.account(QString::fromUtf8(name.constData(), name.size()));
    int error = 0;
    if (request.login_type() != 0 || request.user_unique_key() != connection.signature().toStdString())
        error = kLoginFailed;
    else if (!account || request.userid() != account->userId)
        error = kAccountError;
    else if (VersionBelow(request.client_version(), state.minClientVersion()))
        error = kVersionTooLow;
    else if (!SignIns::onThisThread().holds(account->userId, QByteArray::fromStdString(request.token()))) {
        RefusalLog::write(LOG_WARMING, "business: login without its sign-in's token", "account \"%s\"",
                          LogField(name).constData());
        error = kLoginFailed;
    }

    VerifyResponseMsgV2 reply;
    if (error != 0) {
        RefusalLog::write(LOG_DEBUG, "business: login refused", "connection %d, code %d", connection.id(),
                          error);
        reply.set_result(2);
        reply.set_error_des(error);
        server.reply(connection, reply);
        return;
    }
    for (BusinessConnection* earlier : state.login(connection, account->userId)) state.tellReplaced(*earlier);
    reply.set_result(1);
    server.reply(connection, reply);
}
}  // namespace

KV_REGISTER_BUSINESS_HANDLER(LoginRequestMsgV2, OnLogin);
