#pragma once

#include <QJsonObject>

#include <string>

namespace nim {

// A yes/no setting that can also be left to the SDK's default.
enum BoolStatus : int {
    BS_NOT_INIT = -1,
    BS_FALSE = 0,
    BS_TRUE = 1,
};

// Per-message settings. A setting left at its default is left out of the message.
struct MessageSetting {
    // JSON text of an object that travels with the message untouched ("server_ext").
    std::string server_ext_;
    // Whether a receiver who is offline gets the message at the next login ("need_offline"; default yes).
    BoolStatus need_offline_ = BS_NOT_INIT;
    // Whether the service keeps the message in the history ("history_save"; default yes).
    BoolStatus history_save_ = BS_NOT_INIT;

    // Adds the set settings to a message.
    void ToJson(QJsonObject& message) const;
    // The settings found in a message.
    static MessageSetting FromJson(const QJsonObject& message);
};

}  // namespace nim
