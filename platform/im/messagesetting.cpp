/*
 * Moves the per-message settings in and out of a message's JSON, where a missing key stands for
 * the default in both directions.
 */
#include "messagesetting.h"

namespace nim {
namespace {
BoolStatus StatusFromJson(const QJsonValue& value) {
    // A JSON true or false isn't a number and so reads as not set; among numbers 0 is no, while 1,
    // 2 or -1 is yes.
    if (!value.isDouble()) return BS_NOT_INIT;
    return value.toInt() == 0 ? BS_FALSE : BS_TRUE;
}
}  // namespace

void MessageSetting::ToJson(QJsonObject& message) const {
    if (!server_ext_.empty()) message.insert("server_ext", QString::fromStdString(server_ext_));
    if (need_offline_ != BS_NOT_INIT) message.insert("need_offline", static_cast<int>(need_offline_));
    if (history_save_ != BS_NOT_INIT) message.insert("history_save", static_cast<int>(history_save_));
}

MessageSetting MessageSetting::FromJson(const QJsonObject& message) {
    MessageSetting setting;
    setting.server_ext_ = message.value("server_ext").toString().toStdString();
    setting.need_offline_ = StatusFromJson(message.value("need_offline"));
    setting.history_save_ = StatusFromJson(message.value("history_save"));
    return setting;
}

}  // namespace nim
