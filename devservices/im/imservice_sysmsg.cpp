/*
 * Stores notices per receiver, pushes each one as it arrives and serves them page by page, newest
 * first. Other areas enter through add(), which appends to the receiver's list; the request
 * handlers work on the caller's list alone. The read flag and the status are separate: marking all
 * as read leaves each status alone, and setting a status does not alter the unread count.
 */
#include "imservice_sysmsg.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "imservice.h"
#include "imservice_args.h"
#include "imservicerequest.h"

namespace {
// The statuses are numbered from 0 in this order; setStatus() accepts any of them whatever the
// present one is.
constexpr int kMaxStatus = 5;  // none, passed, declined, read, deleted, invalid
}  // namespace

void ImSysMsgArea::addRequests(QHash<QString, Handler>& handlers) {
    handlers.insert("sysmsg_query", [this](const ImServiceRequest& r) { query(r); });
    handlers.insert("sysmsg_read_all", [this](const ImServiceRequest& r) { readAll(r); });
    handlers.insert("sysmsg_set_status", [this](const ImServiceRequest& r) { setStatus(r); });
    handlers.insert("sysmsg_delete_all", [this](const ImServiceRequest& r) { deleteAll(r); });
}

void ImSysMsgArea::add(const QString& to, int type, const QString& from, const QString& text,
                       const QJsonObject& attach) {
    Message msg;
    msg.id = m_nextId++;
    // query() pages by time alone with a strict comparison, so a message sharing its time with the
    // last one of a page would be missed on the next page.
    msg.time = imargs::Stamp(&m_lastTime);
    msg.type = type;
    msg.from = from;
    msg.to = to;
    msg.text = text;
    // Kept as compact JSON text, so the client gets a string to parse; an empty attachment becomes
    // "{}".
    msg.attach = QString::fromUtf8(QJsonDocument(attach).toJson(QJsonDocument::Compact));
    QList<Message>& list = m_messages[to];
    // Appending at the end keeps the list oldest first, so the trim at the front drops the oldest
    // message, read or not.
    list.append(msg);
    while (list.size() > kMaxPerAccount) list.removeFirst();
    service().push(to, "sysmsg_receive", QJsonObject{{"msg", toJson(msg)}});
}

// The read flag is not part of the answer; clients see it only through the unread count.
QJsonObject ImSysMsgArea::toJson(const Message& msg) {
    return QJsonObject{{"msg_id", msg.id},       {"time", msg.time},    {"msg_type", msg.type},
                       {"from_accid", msg.from}, {"to_accid", msg.to},  {"msg", msg.text},
                       {"attach", msg.attach},   {"status", msg.status}};
}

int ImSysMsgArea::unread(const QString& owner) const {
    int count = 0;
    for (const Message& msg : m_messages.value(owner))
        if (!msg.read) ++count;
    return count;
}

// With messages at times 10, 20 and 30 and limit 2, last_time 0 gives 30 and 20; passing 20, the
// oldest time received, then gives 10.
void ImSysMsgArea::query(const ImServiceRequest& request) {
    qint64 limit = 0;
    qint64 lastTime = 0;
    if (!imargs::Int(request.args(), "limit", 1, imargs::kMaxTime, &limit) ||
        !imargs::Int(request.args(), "last_time", 0, imargs::kMaxTime, &lastTime, true)) {
        request.fail(414, "limit must be a whole number of at least 1, last_time a time or 0");
        return;
    }
    limit = std::min<qint64>(limit, kPageSize);
    QJsonArray msgs;
    const QList<Message>& list = m_messages[request.account()];
    // The limit counts messages taken, so newer ones that are passed over do not use up the page.
    for (auto it = list.crbegin(); it != list.crend() && msgs.size() < limit; ++it)
        if (lastTime == 0 || it->time < lastTime) msgs.append(toJson(*it));
    request.reply(QJsonObject{{"unread", unread(request.account())}, {"msgs", msgs}});
}

void ImSysMsgArea::readAll(const ImServiceRequest& request) {
    for (Message& msg : m_messages[request.account()]) msg.read = true;
    request.reply(QJsonObject{{"unread", 0}});
}

void ImSysMsgArea::setStatus(const ImServiceRequest& request) {
    qint64 id = 0;
    qint64 status = 0;
    if (!imargs::Int(request.args(), "msg_id", 1, imargs::kMaxTime, &id) ||
        !imargs::Int(request.args(), "status", 0, kMaxStatus, &status)) {
        request.fail(414,
                     QString("msg_id must be a message id, status a whole number 0 to %1").arg(kMaxStatus));
        return;
    }
    // Only the receiver's own messages: the ids are looked up in its list alone.
    for (Message& msg : m_messages[request.account()]) {
        if (msg.id != id) continue;
        // Changes the stored message, as the loop runs over references; nothing is pushed for it.
        msg.status = static_cast<int>(status);
        request.reply(QJsonObject{{"msg_id", id}, {"unread", unread(request.account())}});
        return;
    }
    request.fail(404, "no such system message");
}

void ImSysMsgArea::deleteAll(const ImServiceRequest& request) {
    // The id counter runs on, so a new message does not get the id of a deleted one.
    m_messages.remove(request.account());
    request.reply(QJsonObject{{"unread", 0}});
}

// The friends area finds this one under the name "sysmsg"; under another name its notices would be
// dropped.
KV_REGISTER_IM_AREA("sysmsg", ImSysMsgArea);
