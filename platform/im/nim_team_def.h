#pragma once

#include <QJsonObject>

#include <functional>
#include <list>
#include <string>

#include "nim_def.h"

namespace nim {

// Something happened in a team the user belongs to.
struct TeamEvent {
    NIMResCode res_code_ = kNIMResSuccess;
    int notification_id_ = 0;  // what happened, in the service's numbering
    std::string team_id_;
    std::list<std::string> ids_;  // the accounts concerned
    std::string attach_;          // JSON text with the details

    static TeamEvent FromJson(const QJsonObject& json);
};

using TeamEventCallback = std::function<void(const TeamEvent&)>;

}  // namespace nim
