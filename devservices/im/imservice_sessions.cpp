/*
 * Keeps the list of recent conversations for each account and tells the owner when a message
 * changes it. noteMessage() rebuilds one entry from the message, carries the unread count over and
 * pushes the result, while the two requests read the list or drop an entry from it. All of them
 * share one nested map, and the total of unread messages is summed from it on demand, so it cannot
 * drift from the entries.
 */
#include "imservice_sessions.h"

#include <QJsonArray>

#include <algorithm>

#include "imservice.h"
#include "imservice_args.h"
#include "imservicerequest.h"

namespace {
constexpr int kCommandAdd = 0;
constexpr int kCommandUpdate = 2;
}  // namespace

void ImSessionsArea::addRequests(QHash<QString, Handler>& handlers) {
    handlers.insert("session_query_all", [this](const ImServiceRequest& r) { queryAll(r); });
    handlers.insert("session_delete", [this](const ImServiceRequest& r) { remove(r); });
}

// Records the message for one side only; the other account's list needs a call of its own with
// owner and peer swapped.
void ImSessionsArea::noteMessage(const QString& owner, const QString& peer, const QJsonObject& msg,
                                 bool incoming) {
    QHash<QString, QJsonObject>& sessions = m_sessions[owner];
    // Has to be read before operator[] below creates the entry, or every session would count as
    // known.
    const bool known = sessions.contains(peer);
    QJsonObject& session = sessions[peer];
    // With 2 unread, an incoming message makes it 3 and an outgoing one leaves it at 2.
    const int unread = session.value("unread_count").toInt() + (incoming ? 1 : 0);
    session = QJsonObject{{"id", peer},
                          {"type", 0},
                          {"unread_count", unread},
                          {"command", known ? kCommandUpdate : kCommandAdd},
                          {"msg_id", msg.value("client_msg_id")},
                          {"msg_sender_accid", msg.value("from_id")},
                          {"msg_timetag", msg.value("time")},
                          {"msg_type", msg.value("msg_type")},
                          {"msg_body", msg.value("msg_body").toString()},
                          {"msg_attach", msg.value("msg_attach").toString()}};
    service().push(owner, "session_changed",
                   QJsonObject{{"session", session}, {"total_unread", totalUnread(owner)}});
}

int ImSessionsArea::totalUnread(const QString& owner) const {
    int total = 0;
    for (const QJsonObject& session : m_sessions.value(owner)) total += session.value("unread_count").toInt();
    return total;
}

void ImSessionsArea::queryAll(const ImServiceRequest& request) {
    QList<QJsonObject> sessions = m_sessions.value(request.account()).values();
    // Newest first; sessions with equal times come in no fixed order.
    std::sort(sessions.begin(), sessions.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("msg_timetag").toDouble() > b.value("msg_timetag").toDouble();
    });
    QJsonArray list;
    for (const QJsonObject& session : sessions) list.append(session);
    request.reply(QJsonObject{{"total_unread", totalUnread(request.account())}, {"sessions", list}});
}

void ImSessionsArea::remove(const ImServiceRequest& request) {
    qint64 type = 0;
    QString id;
    if (!imargs::Int(request.args(), "type", 0, 0, &type) ||
        !imargs::Text(request.args(), "id", imargs::kMaxAccidLength, &id) || id.isEmpty()) {
        request.fail(414, "type must be 0 (one-to-one), id an account id");
        return;
    }
    // An id without a session changes nothing. After a removal, the next incoming message starts a
    // new session with command 0 and an unread count of 1.
    m_sessions[request.account()].remove(id);
    request.reply(QJsonObject{{"total_unread", totalUnread(request.account())}});
}

KV_REGISTER_IM_AREA("sessions", ImSessionsArea);
