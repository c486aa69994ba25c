/*
 * Builds outgoing messages as JSON text, hands them to the TalkSender of the SDK thread and turns
 * message pushes into typed callbacks. The Create functions only format text; nim_talk_send_msg
 * parses that text again, checks it and posts the sending. The two receive callbacks are copied
 * into push handlers, while the ack callback waits in TalkAckSlot, where the sender looks it up
 * when a reply arrives.
 */
#include "nim_talk.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "callbackslot.h"
#include "nim_talk_sender.h"
#include "sdkcore.h"

namespace nim {

CallbackSlot<SendMsgAckCallback>& TalkAckSlot() {
    // Shared with the sender's source file, hence outside the unnamed namespace. It is never
    // deleted, so a reply that arrives during exit still finds a slot.
    static CallbackSlot<SendMsgAckCallback>* slot = new CallbackSlot<SendMsgAckCallback>;
    return *slot;
}

namespace {
const char* const kLibrary = "nim";
const char* const kReceivePush = "talk_receive";
const char* const kReceiveBatchPush = "talk_receive_msgs";

std::string Compact(const QJsonObject& json) {
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

// The keys common to both kinds of message. The receiver is written twice, since for an outgoing
// message it also names the conversation ("talk_id").
QJsonObject Envelope(const std::string& receiver_id, NIMSessionType session_type,
                     const std::string& client_msg_id, NIMMessageType type, int64_t timetag) {
    QJsonObject json{{"to_accid", QString::fromStdString(receiver_id)},
                     {"to_type", static_cast<int>(session_type)},
                     {"client_msg_id", QString::fromStdString(client_msg_id)},
                     {"msg_type", static_cast<int>(type)},
                     {"talk_id", QString::fromStdString(receiver_id)}};
    // The time lives only in this local text; TalkSender::Flush removes it before the request is
    // made.
    if (timetag != 0) json.insert("time", static_cast<double>(timetag));
    return json;
}
}  // namespace

void nim_talk_reg_ack_cb(const std::string&, const SendMsgAckCallback& cb) {
    if (SdkCore::Instance().Bind(kLibrary, "nim_talk_reg_ack_cb")) TalkAckSlot().Set(cb);
}

void nim_talk_reg_receive_cb(const std::string&, const ReceiveMsgCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_talk_reg_receive_cb")) return;
    // The handler below calls cb untested, so an empty one must be turned away first.
    if (!cb) {
        core.SetPushHandler(kReceivePush, nullptr);
        return;
    }
    core.SetPushHandler(kReceivePush, [cb](const QJsonObject& data) {
        const IMMessage msg = IMMessage::FromJson(data.value("msg").toObject());
        SdkCore::Instance().Deliver([&] { cb(msg); });
    });
}

void nim_talk_reg_receive_msgs_cb(const std::string&, const ReceiveMsgsCallback& cb) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_talk_reg_receive_msgs_cb")) return;
    if (!cb) {
        core.SetPushHandler(kReceiveBatchPush, nullptr);
        return;
    }
    core.SetPushHandler(kReceiveBatchPush, [cb](const QJsonObject& data) {
        // The whole batch goes to the callback in one call, in the order of the array. Entries
        // that are not objects are skipped, and the call is made even if nothing is left.
        std::list<IMMessage> msgs;
        for (const QJsonValue& entry : data.value("msgs").toArray())
            if (entry.isObject()) msgs.push_back(IMMessage::FromJson(entry.toObject()));
        SdkCore::Instance().Deliver([&] { cb(msgs); });
    });
}

void nim_talk_unreg_cb() {
    // The slot is read when a reply arrives, so clearing it also concerns messages already sent.
    TalkAckSlot().Clear();
    SdkCore::Instance().SetPushHandler(kReceivePush, nullptr);
    SdkCore::Instance().SetPushHandler(kReceiveBatchPush, nullptr);
}

bool nim_talk_send_msg(const std::string& json_msg, const std::string&) {
    SdkCore& core = SdkCore::Instance();
    if (!core.Bind(kLibrary, "nim_talk_send_msg")) return false;
    // Malformed text gives a null document whose object() is simply empty, so reading it before
    // the isObject test does no harm.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json_msg));
    const QJsonObject msg = doc.object();
    // Both ids are needed later: Flush copies them into the ack, and they are how the caller
    // recognises its message.
    if (!doc.isObject() || msg.value("to_accid").toString().isEmpty() ||
        msg.value("client_msg_id").toString().isEmpty())
        return false;
    // The message is captured by value because the posted work can outlive this call. True means
    // that the work was posted, not that the message was sent.
    return core.Post([msg] {
        if (TalkSender* sender = TalkSender::OnThread()) sender->Send(msg);
    });
}

std::string CreateTextMessage(const std::string& receiver_id, NIMSessionType session_type,
                              const std::string& client_msg_id, const std::string& content,
                              const MessageSetting& setting, int64_t timetag) {
    QJsonObject json = Envelope(receiver_id, session_type, client_msg_id, kNIMMessageTypeText, timetag);
    json.insert("msg_body", QString::fromStdString(content));
    // The settings are written beside the message's own keys, the flat form in which
    // IMMessage::FromJson reads them back.
    setting.ToJson(json);
    return Compact(json);
}

std::string CreateImageMessage(const std::string& receiver_id, NIMSessionType session_type,
                               const std::string& client_msg_id, const IMImage& image,
                               const std::string& file_path, const MessageSetting& setting, int64_t timetag) {
    QJsonObject json = Envelope(receiver_id, session_type, client_msg_id, kNIMMessageTypeImage, timetag);
    // The attachment is JSON text inside a string, not a nested object; TalkSender parses it as
    // such.
    json.insert("msg_attach", QString::fromStdString(image.ToJsonString()));
    // With an empty image.url_ this path tells the sender which file to upload first.
    json.insert("local_res_path", QString::fromStdString(file_path));
    json.insert("res_id", QString::fromStdString(client_msg_id));
    setting.ToJson(json);
    return Compact(json);
}

}  // namespace nim
