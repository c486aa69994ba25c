/*
 * Reads a pushed team event into typed fields and keeps its details as JSON text.
 */
#include "nim_team_def.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace nim {

TeamEvent TeamEvent::FromJson(const QJsonObject& json) {
    TeamEvent event;
    // An absent code counts as success, not as 0.
    event.res_code_ = static_cast<NIMResCode>(json.value("res_code").toInt(kNIMResSuccess));
    event.notification_id_ = json.value("notification_id").toInt();
    event.team_id_ = json.value("tid").toString().toStdString();
    for (const QJsonValue& id : json.value("ids").toArray())
        if (id.isString()) event.ids_.push_back(id.toString().toStdString());
    // The details arrive as an object and are turned back into text; any other kind of value
    // leaves attach_ empty.
    if (json.value("attach").isObject())
        event.attach_ =
            QJsonDocument(json.value("attach").toObject()).toJson(QJsonDocument::Compact).toStdString();
    return event;
}

}  // namespace nim
