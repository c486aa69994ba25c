/*
 * Takes one-to-one messages from logged-in clients, checks and stamps them, and passes them on to
 * the receiver. A message runs through send(): it is validated, built, kept in the pair's history,
 * answered, noted in both accounts' sessions, and then pushed or held. Held messages wait in
 * m_held until loggedIn() hands them over as one batch. History and held messages live in memory
 * and share the bounds that Kept::add() applies.
 */
#include "imservice_talk.h"

#include <QJsonArray>

#include "imservice.h"
#include "imservice_args.h"
#include "imservice_cardnames.h"
#include "imservice_sessions.h"
#include "imservicerequest.h"
#include "imservicesession.h"

namespace {
constexpr int kTypeText = 0;
constexpr int kTypeImage = 1;
}  // namespace

bool ImTalkArea::start(const QJsonObject& seed, QString*) {
    // Without the name-card area senders are named by their seeded nick.
    for (const QJsonValue& value : seed.value("accounts").toArray()) {
        const QJsonObject entry = value.toObject();
        const qint64 userId = entry.value("userId").toVariant().toLongLong();
        // An id that is missing or not a number reads as 0 and is skipped. The key is the number's
        // decimal text, the form in which accounts are named elsewhere.
        if (userId > 0) m_nicks.insert(QString::number(userId), entry.value("nick").toString());
    }
    return true;
}

// The seeded nicks answer only when no "users" area offers ImCardNames. With one present its
// answer is final, even when the card's name is empty.
QString ImTalkArea::senderNick(const QString& accid) const {
    // The name the sender's card has now: a changed nick reaches the receiver.
    if (auto* cards = dynamic_cast<const ImCardNames*>(service().area("users")))
        return cards->cardName(accid);
    return m_nicks.value(accid);
}

void ImTalkArea::addRequests(QHash<QString, Handler>& handlers) {
    handlers.insert("talk_send", [this](const ImServiceRequest& r) { send(r); });
}

QString ImTalkArea::pairKey(const QString& a, const QString& b) {
    // Both directions share one key because the smaller text goes first: "7" and "12" give "12\n7"
    // either way, since texts and not numbers are compared. The line break keeps "1" with "23"
    // apart from "12" with "3".
    return a < b ? a + '\n' + b : b + '\n' + a;
}

QList<QJsonObject> ImTalkArea::history(const QString& a, const QString& b) const {
    return m_history.value(pairKey(a, b)).messages;
}

void ImTalkArea::send(const ImServiceRequest& request) {
    const QString from = request.account();
    const QJsonObject in = request.args().value("msg").toObject();
    QString to, clientId, body, attach, serverExt, resId;
    qint64 toType = 0, type = 0, needOffline = 1, historySave = 1;
    if (!imargs::Int(in, "to_type", 0, 0, &toType)) {
        request.fail(414, "only one-to-one messages (to_type 0)");
        return;
    }
    if (!imargs::Text(in, "to_accid", imargs::kMaxAccidLength, &to) || to.isEmpty() ||
        !imargs::Text(in, "client_msg_id", 64, &clientId) || clientId.isEmpty() ||
        !imargs::Int(in, "msg_type", kTypeText, kTypeImage, &type) ||
        !imargs::Text(in, "msg_body", kMaxText, &body, true) ||
        !imargs::Text(in, "msg_attach", kMaxAttach, &attach, true) ||
        !imargs::Text(in, "server_ext", kMaxServerExt, &serverExt, true) ||
        !imargs::IsObjectText(serverExt) || !imargs::Text(in, "res_id", 64, &resId, true) ||
        !imargs::Int(in, "need_offline", 0, 1, &needOffline, true, 1) ||
        !imargs::Int(in, "history_save", 0, 1, &historySave, true, 1)) {
        request.fail(414,
                     QString("msg needs to_accid, client_msg_id (at most 64 characters), msg_type 0 or 1, "
                             "msg_body of at most %1 characters, server_ext a JSON object")
                         .arg(kMaxText));
        return;
    }
    if (type == kTypeImage && (attach.isEmpty() || !imargs::IsObjectText(attach))) {
        request.fail(414, "a picture message needs msg_attach, a JSON object");
        return;
    }
    if (to == from) {
        request.fail(414, "not to yourself");
        return;
    }
    if (!service().accountExists(to)) {
        request.fail(404, "no such account");
        return;
    }

    // Only a message that passed all checks gets a time and an id, so a refused one uses up no
    // server id.
    const qint64 time = imargs::Stamp(&m_lastTime);
    const qint64 serverId = m_nextServerId++;
    QJsonObject msg{
        {"to_type", 0}, {"to_accid", to},        {"from_id", from},           {"from_nick", senderNick(from)},
        {"time", time}, {"msg_type", int(type)}, {"client_msg_id", clientId}, {"server_msg_id", serverId}};
    // Only the field that belongs to the type travels on: msg_attach of a text message and
    // msg_body of a picture are dropped here.
    if (type == kTypeText)
        msg.insert("msg_body", body);
    else
        msg.insert("msg_attach", attach);
    if (!resId.isEmpty()) msg.insert("res_id", resId);
    if (!serverExt.isEmpty()) msg.insert("server_ext", serverExt);
    // The settings are passed on only if the client sent them; a default used here is not written
    // into the message.
    if (in.contains("need_offline")) msg.insert("need_offline", int(needOffline));
    if (in.contains("history_save")) msg.insert("history_save", int(historySave));

    // history_save 0 keeps the message out of the history only; the sessions and the delivery
    // below go on as usual.
    if (historySave) m_history[pairKey(from, to)].add(msg, kMaxHistory);
    request.reply(QJsonObject{{"time", time}, {"server_msg_id", serverId}});

    if (auto* sessions = dynamic_cast<ImSessionsArea*>(service().area("sessions"))) {
        sessions->noteMessage(from, to, msg, false);
        sessions->noteMessage(to, from, msg, true);
    }
    // A copy, because talk_id depends on the reader: for the receiver the other account is the
    // sender. The message in the history carries no talk_id.
    QJsonObject delivered = msg;
    delivered.insert("talk_id", from);
    if (!service().sessionsOf(to).isEmpty()) {
        service().push(to, "talk_receive", QJsonObject{{"msg", delivered}});
    } else if (needOffline) {
        // Reached only when the receiver has no session. With need_offline 0 the message is not
        // held, though the sender was already answered with success.
        m_held[to].add(delivered, kMaxHeld);
    }
}

// Adds first and trims after: with a count of 1000, the 1001st message pushes out the first. The
// newest message stays even if it alone exceeds kMaxBytes, since the byte bound stops at one
// message. Adding and subtracting the same measure keeps bytes in step with the list.
void ImTalkArea::Kept::add(const QJsonObject& message, int count) {
    messages.append(message);
    bytes += imargs::HeldBytes(message);
    while (messages.size() > count || (bytes > kMaxBytes && messages.size() > 1))
        bytes -= imargs::HeldBytes(messages.takeFirst());
}

void ImTalkArea::loggedIn(ImServiceSession& session) {
    // take() empties the queue, so the first session to log in gets all held messages and a later
    // login does not get them again.
    const QList<QJsonObject> held = m_held.take(session.account()).messages;
    if (held.isEmpty()) return;
    QJsonArray msgs;
    for (const QJsonObject& msg : held) msgs.append(msg);
    session.push("talk_receive_msgs", QJsonObject{{"msgs", msgs}});
}

KV_REGISTER_IM_AREA("talk", ImTalkArea);
