/*
 * Turns messages into "talk_send" requests through a queue whose entries each carry a ready flag.
 * Send appends an entry and either marks it ready or starts an upload; Uploaded marks it later.
 * Both end in Flush, which sends from the front and stops at the first entry that is not ready.
 * The queue has no lock, so all of this must stay on the thread whose instance OnThread returns.
 * Replies become acks for the callback in TalkAckSlot.
 */
#include "nim_talk_sender.h"

#include <QFileInfo>
#include <QJsonDocument>

#include "log.h"
#include "nim_nos.h"
#include "sdkcore.h"
#include "wirevalue.h"

namespace {
// True only for a picture with a local path and no address. One that already has a "url" goes out
// as it is; an attachment that does not parse counts as having none.
bool NeedsUpload(const QJsonObject& msg) {
    if (msg.value("msg_type").toInt() != nim::kNIMMessageTypeImage) return false;
    if (msg.value("local_res_path").toString().isEmpty()) return false;
    const QJsonObject attach = QJsonDocument::fromJson(msg.value("msg_attach").toString().toUtf8()).object();
    return attach.value("url").toString().isEmpty();
}
}  // namespace

TalkSender* TalkSender::OnThread() {
    // The cast is unchecked, so the key "talk" must stay reserved for TalkSender.
    return static_cast<TalkSender*>(SdkCore::Instance().ThreadObject("talk", [] { return new TalkSender; }));
}

void TalkSender::Send(const QJsonObject& msg) {
    auto pending = std::make_shared<Pending>();
    pending->msg = msg;
    // Queued before the upload starts, which fixes its place. With picture A followed by text B, B
    // is ready at once but waits behind A; when A's upload ends, one Flush sends A and then B.
    m_queue.push_back(pending);
    if (!NeedsUpload(msg)) {
        pending->ready = true;
    } else {
        // The callback shares ownership of the entry and looks the sender up again instead of
        // capturing this, so it holds no pointer to a sender that may be gone.
        const bool started = nim::nim_nos_upload(msg.value("local_res_path").toString().toStdString(),
                                                 [pending](int code, const std::string& url) {
                                                     if (TalkSender* sender = OnThread())
                                                         sender->Uploaded(pending, code, url);
                                                 });
        // Uploaded is not counted on after a failed start; left unready, the entry would block
        // everything behind it.
        if (!started) pending->ready = true;
    }
    Flush();
}

void TalkSender::Uploaded(const std::shared_ptr<Pending>& pending, int code, const std::string& url) {
    if (code == nim::kNIMResSuccess) {
        QJsonObject attach =
            QJsonDocument::fromJson(pending->msg.value("msg_attach").toString().toUtf8()).object();
        attach.insert("url", QString::fromStdString(url));
        // An extension set by the caller wins. Otherwise the part after the last dot is used:
        // "cat.png" gives "png", and a name without a dot gives empty text.
        if (attach.value("ext").toString().isEmpty())
            attach.insert("ext", QFileInfo(pending->msg.value("local_res_path").toString()).suffix());
        pending->msg.insert("msg_attach",
                            QString::fromUtf8(QJsonDocument(attach).toJson(QJsonDocument::Compact)));
    } else {
        LogWrite(LOG_WARMING, "IM SDK: picture upload failed (code %d), the message goes without its address",
                 code);
    }
    // Set after a failure as well, or the queue would stand still.
    pending->ready = true;
    Flush();
}

void TalkSender::Flush() {
    while (!m_queue.empty() && m_queue.front()->ready) {
        // Copied and taken off the queue before the request, so a nested Flush could not send the
        // same message twice.
        QJsonObject msg = m_queue.front()->msg;
        m_queue.pop_front();
        // Saved for the reply handler, which takes only the code and the time from the reply.
        const std::string talk_id = msg.value("to_accid").toString().toStdString();
        const std::string msg_id = msg.value("client_msg_id").toString().toStdString();
        // The file's path stays on this machine; the service stamps the time.
        msg.remove("local_res_path");
        msg.remove("time");
        SdkCore::Instance().Request("talk_send", QJsonObject{{"msg", msg}},
                                    [talk_id, msg_id](int code, const QJsonObject& data) {
                                        nim::SendMessageArc arc;
                                        arc.talk_id_ = talk_id;
                                        arc.msg_id_ = msg_id;
                                        arc.rescode_ = static_cast<nim::NIMResCode>(code);
                                        arc.msg_timetag_ = WireInt64(data.value("time"));
                                        // Read at reply time, so a callback registered after the
                                        // sending still gets the ack. The local copy keeps it
                                        // alive during the call.
                                        const nim::SendMsgAckCallback cb = nim::TalkAckSlot().Get();
                                        SdkCore::Instance().Deliver([&] {
                                            if (cb) cb(arc);
                                        });
                                    });
    }
}
