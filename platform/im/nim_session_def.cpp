/*
 * Builds a session record from the service's JSON, field by field, with missing or wrongly typed
 * values falling back to empty text or 0.
 */
#include "nim_session_def.h"

#include "wirevalue.h"

namespace nim {

SessionData SessionData::FromJson(const QJsonObject& json) {
    SessionData session;
    session.id_ = json.value("id").toString().toStdString();
    session.type_ = static_cast<NIMSessionType>(json.value("type").toInt());
    session.unread_count_ = json.value("unread_count").toInt();
    // A missing command becomes 0, which is Add; unnamed numbers are kept as they are by the cast.
    session.command_ = static_cast<NIMSessionCommand>(json.value("command").toInt());
    session.msg_id_ = json.value("msg_id").toString().toStdString();
    session.msg_sender_accid_ = json.value("msg_sender_accid").toString().toStdString();
    session.msg_timetag_ = WireInt64(json.value("msg_timetag"));
    session.msg_type_ = json.value("msg_type").toInt();
    session.msg_content_ = json.value("msg_body").toString().toStdString();
    session.msg_attach_ = json.value("msg_attach").toString().toStdString();
    return session;
}

}  // namespace nim
