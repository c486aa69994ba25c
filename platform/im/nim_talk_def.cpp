/*
 * Converts between the JSON forms and the structs for pictures and messages. IMImage goes both
 * ways, so the keys in its two methods must stay the same. IMMessage is only read here; outgoing
 * messages are assembled as JSON directly and never pass through the struct.
 */
#include "nim_talk_def.h"

#include <QJsonDocument>

#include "wirevalue.h"

namespace nim {

std::string IMImage::ToJsonString() const {
    // The size becomes a double, exact for whole numbers up to 2 to the power of 53.
    const QJsonObject json{{"md5", QString::fromStdString(md5_)},
                           {"size", static_cast<double>(size_)},
                           {"url", QString::fromStdString(url_)},
                           {"name", QString::fromStdString(display_name_)},
                           {"ext", QString::fromStdString(file_extension_)},
                           {"w", width_},
                           {"h", height_}};
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

bool IMImage::FromJsonString(const std::string& text, IMImage* out) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    // On false nothing has been written, so the caller's object keeps its old values. A null out
    // is refused here too.
    if (!out || !doc.isObject()) return false;
    const QJsonObject json = doc.object();
    // From here each field is overwritten, and a missing key is no failure: {"w":640} returns true
    // with width_ 640, height_ 0 and an empty url_.
    out->md5_ = json.value("md5").toString().toStdString();
    out->size_ = WireInt64(json.value("size"));
    out->url_ = json.value("url").toString().toStdString();
    out->display_name_ = json.value("name").toString().toStdString();
    out->file_extension_ = json.value("ext").toString().toStdString();
    out->width_ = json.value("w").toInt();
    out->height_ = json.value("h").toInt();
    return true;
}

// Accepts any object. An absent "msg_type" gives 0, a text message, and the enum casts keep
// numbers that have no name, so a switch over type_ needs a default.
IMMessage IMMessage::FromJson(const QJsonObject& json) {
    IMMessage msg;
    msg.session_type_ = static_cast<NIMSessionType>(json.value("to_type").toInt());
    msg.receiver_accid_ = json.value("to_accid").toString().toStdString();
    // Chat messages carry the sender as "from_id", whereas system messages use "from_accid".
    msg.sender_accid_ = json.value("from_id").toString().toStdString();
    msg.timetag_ = WireInt64(json.value("time"));
    msg.content_ = json.value("msg_body").toString().toStdString();
    msg.type_ = static_cast<NIMMessageType>(json.value("msg_type").toInt());
    // Left as text; for a picture, IMImage::FromJsonString takes it apart.
    msg.attach_ = json.value("msg_attach").toString().toStdString();
    msg.client_msg_id_ = json.value("client_msg_id").toString().toStdString();
    msg.msg_setting_ = MessageSetting::FromJson(json);
    msg.local_res_path_ = json.value("local_res_path").toString().toStdString();
    msg.local_talk_id_ = json.value("talk_id").toString().toStdString();
    msg.local_res_id_ = json.value("res_id").toString().toStdString();
    msg.readonly_sender_nickname_ = json.value("from_nick").toString().toStdString();
    msg.readonly_server_id_ = WireInt64(json.value("server_msg_id"));
    return msg;
}

}  // namespace nim
