/*
 * Fills a SysMessage from one JSON object without rejecting anything; text keys that are absent or
 * not strings give empty text.
 */
#include "nim_sysmsg_def.h"

#include "wirevalue.h"

namespace nim {

SysMessage SysMessage::FromJson(const QJsonObject& json) {
    SysMessage msg;
    msg.timetag_ = WireInt64(json.value("time"));
    // An absent type reads as 0, which is kNIMSysMsgTypeTeamApply and not the member's default;
    // the cast also keeps numbers the enum does not list.
    msg.type_ = static_cast<NIMSysMsgType>(json.value("msg_type").toInt());
    msg.receiver_accid_ = json.value("to_accid").toString().toStdString();
    msg.sender_accid_ = json.value("from_accid").toString().toStdString();
    msg.content_ = json.value("msg").toString().toStdString();
    msg.attach_ = json.value("attach").toString().toStdString();
    msg.id_ = WireInt64(json.value("msg_id"));
    msg.status_ = static_cast<NIMSysMsgStatus>(json.value("status").toInt());
    return msg;
}

}  // namespace nim
